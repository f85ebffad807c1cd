#include "app/import/PlainTextImport.h"

#include <QStringDecoder>

#include <unicode/uchar.h>
#include <unicode/ucsdet.h>

#include <optional>

namespace velmora {

namespace {

Result<QString, ImportFailure> notText(const QString& why)
{
    return Result<QString, ImportFailure>::failure(ImportFailure::Unsupported, why);
}

// The bytes as UTF-8 without a byte-order mark; none when they are not UTF-8, or hold a NUL
// byte (as UTF-16 text does), which the detector may read better.
std::optional<QString> strictUtf8(const QByteArray& data)
{
    if (data.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> detected(const QByteArray& data, QString* encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUCharsetDetectorPointer detector(ucsdet_open(&status));
    ucsdet_setText(detector.getAlias(), data.constData(), int32_t(data.size()), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.getAlias(), &status);
    if (U_FAILURE(status) || !match)
        return std::nullopt;
    *encoding = QString::fromLatin1(ucsdet_getName(match, &status));
    const int32_t length = ucsdet_getUChars(match, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    status = U_ZERO_ERROR;
    ucsdet_getUChars(match, reinterpret_cast<UChar*>(text.data()), length, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The converters of UTF-16 and UTF-32 in one byte order keep the byte-order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// A character that no text is made of: a control character other than tab, line ends and form
// feed, a character that could not be decoded, an unpaired surrogate, an unassigned code point or
// one for private use. Random bytes read in any encoding give many of them.
bool isStray(char32_t c)
{
    if (c == 0xFFFD)
        return true;
    switch (u_charType(UChar32(c))) {
    case U_CONTROL_CHAR:
        return !(c >= u'\t' && c <= u'\r');
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
        return true;
    default:
        return false;
    }
}

bool looksBinary(QStringView text)
{
    qsizetype stray = 0;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c == 0)
            return true;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        ++characters;
        stray += isStray(c) ? 1 : 0;
    }
    return stray * 20 > characters;
}

} // namespace

Result<QString, ImportFailure> PlainTextImport::text(const QByteArray& data)
{
    if (data.startsWith("%PDF-"))
        return notText(QStringLiteral("a PDF document"));
    std::optional<QString> text = strictUtf8(data);
    QString encoding = QStringLiteral("UTF-8");
    if (!text)
        text = detected(data, &encoding);
    if (!text)
        return notText(QStringLiteral("no text encoding fits"));
    if (looksBinary(*text))
        return notText(QStringLiteral("binary data, read as %1").arg(encoding));
    return *std::move(text);
}

} // namespace velmora
