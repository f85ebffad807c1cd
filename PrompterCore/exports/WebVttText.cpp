/*
 * Makes plain text fit for WebVTT cues by replacing the characters that its markup reserves. Each
 * input character is looked at once, so the "&" of a written entity is not escaped again.
 */
#include "PrompterCore/exports/WebVttText.h"

namespace velmora {

QString WebVttText::escape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString WebVttText::escapeLine(const QString& text)
{
    QString line = text;
    // Replaced before the single characters, so that a CRLF pair becomes one space, not two.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const QChar lineBreak : { QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029) })
        line.replace(lineBreak, QLatin1Char(' '));
    return escape(line);
}

} // namespace velmora
