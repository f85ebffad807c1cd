/*
 * Reads files for import into a talk: a text file becomes a string, and a PDF becomes one image
 * slide per page, its picture stored in the talk's assets directory. Both readers start with
 * checkSize() and report failures through failed(), which logs the detail and returns it beside
 * the text for the user. renderPdf() refuses a whole document before it makes the folder; after
 * that a page that fails is left out, and the import fails only when no page is left.
 */
#include "app/talks/TalkFileImport.h"

#include "PrompterCore/stores/TalkStore.h"

#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QStringDecoder>

namespace velmora {

namespace {

// failure() takes the detail before the user's text, the reverse of the order here. Both are
// strings, so the compiler would not notice them swapped.
template<typename T>
Result<T, TalkImportFailure> failed(TalkImportFailure kind, const QString& userText, const QString& detail)
{
    qCWarning(lcFiles).noquote() << "import failed:" << detail;
    return Result<T, TalkImportFailure>::failure(kind, detail, userText);
}

} // namespace

// Goes by the suffix alone, in any case: "a.PDF" counts, and the content is not looked at.
bool TalkFileImport::isPdf(const QString& path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("pdf");
}

// Page 7 becomes sida-007.png; three digits keep the names in page order up to 999.
QString TalkFileImport::pageFileName(int pageNumber)
{
    return QStringLiteral("sida-%1.png").arg(pageNumber, 3, 10, QLatin1Char('0'));
}

Result<void, TalkImportFailure> TalkFileImport::checkSize(const QString& path)
{
    const QFileInfo info(path);
    // A path that is no file passes, and the reader that opens it reports the failure. The limit
    // is also written out in the message, so the two have to change together.
    if (info.isFile() && info.size() > maxFileBytes) {
        return failed<void>(TalkImportFailure::TooLarge,
            tr("%1 är för stor: en fil får vara högst 200 MB.").arg(info.fileName()),
            QStringLiteral("%1 has %2 bytes").arg(path).arg(info.size()));
    }
    return Result<void, TalkImportFailure>::success();
}

Result<QString, TalkImportFailure> TalkFileImport::readText(const QString& path)
{
    if (const auto size = checkSize(path); !size)
        return size.forward<QString>();
    const QString unreadable = tr("Kunde inte läsa %1.").arg(QFileInfo(path).fileName());
    const FileResult<QByteArray> bytes = SafeFile::read(path);
    if (!bytes)
        return failed<QString>(TalkImportFailure::Unreadable, unreadable, bytes.detail());
    // Stateless makes a character cut off at the end of the file an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Decoding happens as the result becomes a QString, so hasError() can be asked only after
    // this.
    QString text = decoder.decode(bytes.value());
    if (decoder.hasError())
        return failed<QString>(TalkImportFailure::Unreadable, unreadable, path + QStringLiteral(" is not UTF-8"));
    return text;
}

// Returns a null image when the page has no size or cannot be rendered; otherwise the picture has
// the same size for every page.
QImage TalkFileImport::renderPage(QPdfDocument& document, int index)
{
    const QSizeF points = document.pagePointSize(index);
    if (points.isEmpty())
        return QImage();
    const QSize fitted = points.scaled(QSizeF(pagePictureSize), Qt::KeepAspectRatio).toSize();
    // Pages are rendered with a transparent background.
    const QImage page = document.render(index, fitted);
    if (page.isNull())
        return QImage();
    // A new QImage holds undefined pixels, so white is filled in first; it shows through the page
    // and in the margins. A page fitted 400 pixels narrower than the picture starts 200 pixels in.
    QImage picture(pagePictureSize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.drawImage(
        QPoint((pagePictureSize.width() - fitted.width()) / 2, (pagePictureSize.height() - fitted.height()) / 2), page);
    painter.end();
    return picture;
}

Result<TalkFileImport::PdfPages, TalkImportFailure> TalkFileImport::renderPdf(
    const QString& path, const QUuid& talkId, const TalkStore& store)
{
    if (const auto size = checkSize(path); !size)
        return size.forward<PdfPages>();
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(path);
    // A document that loads without error but has no pages is refused as well.
    if (error != QPdfDocument::Error::None || document.pageCount() < 1) {
        return failed<PdfPages>(TalkImportFailure::BrokenPdf, tr("Kunde inte öppna PDF:en."),
            QStringLiteral("%1: error %2, %3 pages").arg(path).arg(int(error)).arg(document.pageCount()));
    }
    PdfPages pages;
    pages.pageCount = document.pageCount();
    if (pages.pageCount > maxPdfPages) {
        return failed<PdfPages>(TalkImportFailure::TooManyPages,
            tr("PDF:en har %1 sidor: högst 500 sidor kan läsas in.").arg(pages.pageCount),
            QStringLiteral("%1 has %2 pages").arg(path).arg(pages.pageCount));
    }
    // Made only after the checks, so a refused PDF leaves no folder behind.
    const FileResult<QString> folder = store.makeAssetsDirectory(talkId);
    if (!folder) {
        return failed<PdfPages>(
            TalkImportFailure::AssetsFolder, tr("Kunde inte spara sidorna i föredragets mapp."), folder.detail());
    }

    for (int index = 0; index < pages.pageCount; ++index) {
        // The name follows the page's number in the PDF, not the count of slides: if page 2 fails,
        // sida-001.png is followed by sida-003.png.
        const QString name = pageFileName(index + 1);
        const QImage picture = renderPage(document, index);
        if (picture.isNull()) {
            qCWarning(lcFiles) << "page" << index + 1 << "of" << path << "cannot be rendered";
            continue;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG")) {
            qCWarning(lcFiles) << "page" << index + 1 << "of" << path << "cannot be encoded";
            continue;
        }
        // The slide is added only once its file is written, so no slide names a picture that
        // failed to be saved.
        const std::optional<QString> file = store.imagePath(talkId, name);
        if (!file || !SafeFile::write(*file, png))
            continue;
        Slide slide;
        slide.id = QUuid::createUuid();
        slide.layout = SlideLayout::Image;
        // Only the file name is kept; the store finds its path from the talk's id.
        slide.image = name;
        slide.prompt = SlidePrompt::free();
        pages.slides.append(slide);
    }
    if (pages.slides.isEmpty()) {
        return failed<PdfPages>(TalkImportFailure::NoPageWritten, tr("Kunde inte läsa in PDF:ens sidor."),
            QStringLiteral("no page of %1 was written to %2").arg(path, folder.value()));
    }
    // A partial import is still a success, with a warning: 10 slides from 12 pages tell the user
    // that only 10 of 12 were read.
    if (pages.slides.size() < pages.pageCount) {
        pages.warning = tr("Bara %1 av PDF:ens %2 sidor kunde läsas in.").arg(pages.slides.size()).arg(pages.pageCount);
    }
    return pages;
}

} // namespace velmora
