#pragma once

#include "PrompterCore/documents/Slide.h"

#include "platform/foundation/Result.h"

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QUuid>

#include <optional>

class QPdfDocument;

namespace velmora {

class TalkStore;

// Why a file did not become a talk.
enum class TalkImportFailure {
    Unreadable, // missing, unreadable or not UTF-8 text
    TooLarge, // over maxFileBytes
    BrokenPdf, // a PDF that cannot be opened or has no page
    TooManyPages, // a PDF of more than maxPdfPages pages
    AssetsFolder, // the talk's assets folder cannot be made
    NoPageWritten, // no page picture could be rendered and written
};

// The blocking work of importing a talk from a file, for a worker thread: reading a text file
// as UTF-8, and rendering each page of a PDF into a picture in the talk's assets folder. The
// failures carry the Swedish text the user sees.
class TalkFileImport {
    Q_DECLARE_TR_FUNCTIONS(TalkFileImport)

public:
    static constexpr qint64 maxFileBytes = 200LL * 1024 * 1024;
    static constexpr int maxPdfPages = 500;
    // Every page picture: the page fitted in, centred on white.
    static constexpr QSize pagePictureSize { 1920, 1080 };

    // The pages of a PDF that were rendered and written, as image slides, in page order.
    struct PdfPages {
        QList<Slide> slides;
        int pageCount = 0;
        // Set when some pages could not be rendered or written: says how many made it.
        std::optional<QString> warning;
    };

    // A PDF by its extension, in any letter case.
    static bool isPdf(const QString& path);
    // "sida-001.png" for page 1.
    static QString pageFileName(int pageNumber);

    // The file's text; fails as Unreadable (also for bytes that are not UTF-8) or TooLarge.
    static Result<QString, TalkImportFailure> readText(const QString& path);
    // Renders every page of the PDF at `path` into `talkId`'s assets folder of `store` (made for
    // the user alone), each written atomically. Fails as TooLarge, BrokenPdf, TooManyPages,
    // AssetsFolder or NoPageWritten; succeeds with at least one page.
    static Result<PdfPages, TalkImportFailure> renderPdf(
        const QString& path, const QUuid& talkId, const TalkStore& store);
    // Page `index` fitted into pagePictureSize on white; a null image when it cannot be rendered.
    static QImage renderPage(QPdfDocument& document, int index);

private:
    static Result<void, TalkImportFailure> checkSize(const QString& path);
};

} // namespace velmora
