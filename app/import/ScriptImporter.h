#pragma once

#include "app/import/ImportFailure.h"

#include "platform/concurrency/SerialQueue.h"
#include "platform/foundation/Result.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace velmora {

// What a file gives an imported script: its title and its body.
struct ImportedText {
    // The file name without its last extension ("a.b.txt" gives "a.b"), never a folder.
    QString title;
    // The file's text with its Markdown markers removed; not trimmed.
    QString body;

    friend bool operator==(const ImportedText&, const ImportedText&) = default;
};

// Reads the files that the user imports as scripts. The reader is chosen by the file name's
// extension in lower case: "docx" reads a Word document, "doc" one in the older format through
// a converter program, anything else is read as text in UTF-8 or the encoding ICU detects. Every
// text passes through MarkdownImport::stripMarkdown.
//
// A URL that is not a local file, a missing file and one that is not a regular file (a folder,
// a pipe, a device) fail as Inaccessible, without waiting on the file. A file larger than
// maxBytes, a Word document whose text part unpacks past it, binary data, an unknown format and
// a text that is blank fail as Unsupported.
class ScriptImporter {
public:
    // 50 MiB: far beyond any script.
    static constexpr qint64 defaultMaxBytes = qint64(50) * 1024 * 1024;

    struct Options {
        // The program that turns a .doc file into text, with antiword's command line.
        QString docConverter = QStringLiteral("antiword");
        std::chrono::milliseconds converterTimeLimit = std::chrono::seconds(10);
        // The largest file read, document part unpacked and converter output taken.
        qint64 maxBytes = defaultMaxBytes;
    };

    ScriptImporter();
    explicit ScriptImporter(Options options);

    // Reads the file on a worker thread of its own; files are read one at a time, and the
    // results come back in the order they were asked for.
    QCoro::Task<Result<ImportedText, ImportFailure>> read(QUrl url);

    // The same on the calling thread.
    static Result<ImportedText, ImportFailure> readNow(const QUrl& url, const Options& options);

    // The file name without its last extension.
    static QString title(const QString& fileName);

private:
    Options m_options;
    SerialQueue m_queue;
};

} // namespace velmora
