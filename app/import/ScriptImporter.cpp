/*
 * Turns one local file into the title and body of a script. read() queues the work, readNow() runs
 * it, and readText() picks the reader by extension once readRegularFile() has opened and measured
 * the file. A failure from these steps is passed on with its own reason, so the caller learns
 * which step refused the file. The blank check comes before the Markdown is stripped, and the
 * title is made from the file name alone.
 */
#include "app/import/ScriptImporter.h"

#include "app/import/DocxImport.h"
#include "app/import/LegacyDocImport.h"
#include "app/import/PlainTextImport.h"

#include "PrompterCore/text/MarkdownImport.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

using Imported = Result<ImportedText, ImportFailure>;
using Bytes = Result<QByteArray, ImportFailure>;

// Where the last extension of a file name begins; -1 without one. A leading dot (".profile")
// starts no extension.
qsizetype extensionDot(const QString& fileName)
{
    // The result is an index into the name: "a.b.txt" gives 3. A name that ends in a dot, such as
    // "draft.", gives 5, so its extension is empty and the file is read as plain text.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? dot : -1;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens `path` for reading without waiting on it (a pipe would block) and checks that it is a
// regular file of at most `maxBytes`. Gives the whole content when `contents` is set.
Bytes readRegularFile(const QString& path, qint64 maxBytes, bool contents)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal before the type
    // check refuses it, and O_CLOEXEC keeps the descriptor out of programs started meanwhile, such
    // as the .doc converter.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Bytes::failure(ImportFailure::Inaccessible, systemError(errno));
    struct stat status { };
    // The open descriptor is examined rather than the path, so the file checked here is the one
    // read below even if the path is replaced in between.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Bytes::failure(ImportFailure::Inaccessible, QStringLiteral("not a regular file"));
    }
    if (status.st_size > maxBytes) {
        ::close(fd);
        return Bytes::failure(
            ImportFailure::Unsupported, QStringLiteral("%1 bytes, more than %2").arg(status.st_size).arg(maxBytes));
    }
    QFile file;
    // Once this succeeds, `file` owns the descriptor and closes it on every later return, which is
    // why ::close is called by hand only up to here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Bytes::failure(ImportFailure::Inaccessible, file.errorString());
    }
    // The empty array only reports that the checks passed; it says nothing about the file's
    // content.
    if (!contents)
        return QByteArray();
    // The file may have grown since it was measured.
    QByteArray data = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Bytes::failure(ImportFailure::Inaccessible, file.errorString());
    // The read asked for one byte beyond the limit: with a limit of 100, a result of 101 bytes is
    // refused and one of 100 is accepted.
    if (data.size() > maxBytes)
        return Bytes::failure(ImportFailure::Unsupported, QStringLiteral("more than %1 bytes").arg(maxBytes));
    return data;
}

Result<QString, ImportFailure> readText(const QString& path, const ScriptImporter::Options& options)
{
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = extensionDot(fileName);
    const QString extension = dot < 0 ? QString() : fileName.sliced(dot + 1).toLower();
    // A .doc file is only checked here, since its converter is given the path and not the bytes.
    const Bytes data = readRegularFile(path, options.maxBytes, extension != u"doc");
    if (!data)
        return data.forward<QString>();
    if (extension == u"docx")
        return DocxImport::text(*data, options.maxBytes);
    if (extension == u"doc")
        return LegacyDocImport::text(
            path, LegacyDocImport::Converter { options.docConverter, options.converterTimeLimit, options.maxBytes });
    return PlainTextImport::text(*data);
}

} // namespace

ScriptImporter::ScriptImporter()
    : ScriptImporter(Options {})
{
}

ScriptImporter::ScriptImporter(Options options)
    : m_options(std::move(options))
{
}

QCoro::Task<Result<ImportedText, ImportFailure>> ScriptImporter::read(QUrl url)
{
    // The job holds copies of the URL and the options, so on the worker thread it touches no
    // member of this importer.
    auto work = [url, options = m_options] { return readNow(url, options); };
    co_return co_await m_queue.run(std::move(work));
}

Result<ImportedText, ImportFailure> ScriptImporter::readNow(const QUrl& url, const Options& options)
{
    if (!url.isLocalFile())
        return Imported::failure(ImportFailure::Inaccessible, QStringLiteral("not a local file"));
    const QString path = url.toLocalFile();
    const Result<QString, ImportFailure> text = readText(path, options);
    if (!text)
        return text.forward<ImportedText>();
    // The trimmed copy serves this test only; the body keeps the white space around the text.
    if (text->trimmed().isEmpty())
        return Imported::failure(ImportFailure::Unsupported, QStringLiteral("no text"));
    return ImportedText { title(QFileInfo(path).fileName()), MarkdownImport::stripMarkdown(*text) };
}

QString ScriptImporter::title(const QString& fileName)
{
    const qsizetype dot = extensionDot(fileName);
    return dot < 0 ? fileName : fileName.left(dot);
}

} // namespace velmora
