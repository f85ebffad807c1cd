/*
 * Turns the bytes of a .docx archive into plain text in two steps: documentPart() unpacks the main
 * part into memory with libzip, then plainText() walks its XML once, token by token, adding
 * characters as elements open and close. Either step stops at its first problem and returns an
 * Unsupported failure whose text says why, so partial text is not handed out. The helpers share
 * nothing but their arguments and results.
 */
#include "app/import/DocxImport.h"

#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace velmora {

namespace {

using Text = Result<QString, ImportFailure>;

Text notWord(const QString& why)
{
    return Text::failure(ImportFailure::Unsupported, why);
}

struct ZipDiscard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Copies the message, whose storage belongs to `error`, so it must run before zip_error_fini().
QString zipError(zip_error_t* error)
{
    return QString::fromUtf8(zip_error_strerror(error));
}

// The unpacked main document part, at most `maxBytes` of it.
Result<QByteArray, ImportFailure> documentPart(const QByteArray& archive, qint64 maxBytes)
{
    using Part = Result<QByteArray, ImportFailure>;
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the caller's bytes in place (the 0 tells libzip not to free them), so
    // `archive` must stay unchanged until `zip` is gone.
    zip_source_t* source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    if (!source) {
        const QString why = zipError(&error);
        zip_error_fini(&error);
        return Part::failure(ImportFailure::Unsupported, why);
    }
    std::unique_ptr<zip_t, ZipDiscard> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!zip) {
        // A successful open takes over the source, a failed one leaves it with the caller, so it
        // is freed on this path alone.
        zip_source_free(source);
        const QString why = QStringLiteral("not a zip archive: ") + zipError(&error);
        zip_error_fini(&error);
        return Part::failure(ImportFailure::Unsupported, why);
    }
    zip_error_fini(&error);
    // Part names compare without regard to case.
    const zip_int64_t index = zip_name_locate(zip.get(), "word/document.xml", ZIP_FL_NOCASE);
    if (index < 0)
        return Part::failure(ImportFailure::Unsupported, QStringLiteral("no word/document.xml in the archive"));
    zip_stat_t stat;
    zip_stat_init(&stat);
    const auto tooLarge = Part::failure(
        ImportFailure::Unsupported, QStringLiteral("word/document.xml unpacks to more than %1 bytes").arg(maxBytes));
    // A cheap early refusal when the archive records a size; without one the loop below does the
    // limiting.
    if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size > zip_uint64_t(maxBytes))
        return tooLarge;
    // Declared after `zip` so that it is destroyed first: the entry is closed before its archive
    // is discarded.
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip.get(), zip_uint64_t(index), 0));
    if (!file)
        return Part::failure(ImportFailure::Unsupported,
            QStringLiteral("word/document.xml cannot be opened: ") + QString::fromUtf8(zip_strerror(zip.get())));
    // The size in the archive may lie: count what really comes out.
    QByteArray part;
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0)
            return Part::failure(ImportFailure::Unsupported,
                QStringLiteral("word/document.xml cannot be unpacked: ")
                    + QString::fromUtf8(zip_file_strerror(file.get())));
        if (got == 0)
            break;
        // Exactly `maxBytes` still passes. With a limit of 100000, a first chunk of 65536 fits,
        // while a second of 34465 would make 100001 and is refused before it is appended.
        if (part.size() + got > maxBytes)
            return tooLarge;
        part.append(chunk, qsizetype(got));
    }
    return part;
}

bool isWordNamespace(QStringView uri)
{
    return uri == u"http://schemas.openxmlformats.org/wordprocessingml/2006/main"
        || uri == u"http://purl.oclc.org/ooxml/wordprocessingml/main";
}

Text plainText(const QByteArray& part)
{
    QXmlStreamReader xml(part);
    QString text;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD)
            return notWord(QStringLiteral("word/document.xml declares a document type"));
        const QStringView name = xml.name();
        // The line ends where the paragraph closes, so an empty paragraph gives an empty line:
        // "One" followed by an empty one yields "One\n\n", and the final chop leaves "One\n".
        if (token == QXmlStreamReader::EndElement && name == u"p" && isWordNamespace(xml.namespaceUri())) {
            text += u'\n';
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.namespaceUri() == u"http://schemas.openxmlformats.org/markup-compatibility/2006") {
            // The same content again, for readers that do not know the preferred choice.
            if (name == u"Fallback")
                xml.skipCurrentElement();
            continue;
        }
        // Passes over the element itself but not its content, so text nested inside a foreign
        // element is still reached.
        if (!isWordNamespace(xml.namespaceUri()))
            continue;
        // A child element inside the text makes readElementText() raise an error, which ends the
        // loop.
        if (name == u"t")
            text += xml.readElementText();
        else if (name == u"tab")
            text += u'\t';
        else if (name == u"br" || name == u"cr")
            text += u'\n';
        else if (name == u"noBreakHyphen")
            text += u'-';
        else if (name == u"pPr" || name == u"del" || name == u"moveFrom")
            xml.skipCurrentElement();
    }
    // An error also makes atEnd() true, so this check is what tells broken XML from a finished
    // document.
    if (xml.hasError())
        return notWord(QStringLiteral("word/document.xml is not well-formed: ") + xml.errorString());
    // Paragraphs are lines: the last one ends the text without a line end of its own.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace

Result<QString, ImportFailure> DocxImport::text(const QByteArray& archive, qint64 maxBytes)
{
    const Result<QByteArray, ImportFailure> part = documentPart(archive, maxBytes);
    if (!part)
        return part.forward<QString>();
    return plainText(*part);
}

} // namespace velmora
