#include "PrompterCore/text/MarkdownImport.h"

#include <unicode/uchar.h>

namespace velmora {

namespace {

// The markers are read as the regular expressions of the table below would read them, each
// applied to the whole line, every match replaced, each step to the result of the one before:
//
//     ^#{1,6}\s+                  ->  (nothing)
//     ^\s*[-*+]\s+                ->  (nothing)
//     ^\s*\d+\.\s+                ->  (nothing)
//     \*\*([^*]+)\*\*             ->  $1
//     \*([^*]+)\*                 ->  $1
//     !\[([^\]]*)\]\([^)]*\)      ->  $1
//     \[([^\]]+)\]\([^)]*\)       ->  $1
//
// "\s" is a white-space character and "\d" a decimal digit of any script. The scanners below
// give the same result without backtracking, so a long line of brackets or stars costs no more
// than any other line.

bool isLineEnd(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The code point at `i` and its length in code units.
char32_t codePointAt(QStringView line, qsizetype i, qsizetype* length)
{
    const char16_t c = line[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < line.size() && QChar::isLowSurrogate(line[i + 1].unicode())) {
        *length = 2;
        return QChar::surrogateToUcs4(c, line[i + 1].unicode());
    }
    *length = 1;
    return c;
}

// Every white space character is in the basic plane.
bool isSpace(QChar c)
{
    return u_isUWhiteSpace(c.unicode());
}

qsizetype skipSpaces(QStringView line, qsizetype i)
{
    while (i < line.size() && isSpace(line[i]))
        ++i;
    return i;
}

// "^#{1,6}\s+": the length of the heading mark, 0 when there is none.
qsizetype headingMark(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6 || hashes == line.size() || !isSpace(line[hashes]))
        return 0;
    return skipSpaces(line, hashes);
}

// "^\s*[-*+]\s+".
qsizetype bulletMark(QStringView line)
{
    const qsizetype mark = skipSpaces(line, 0);
    if (mark == line.size() || (line[mark] != u'-' && line[mark] != u'*' && line[mark] != u'+'))
        return 0;
    if (mark + 1 == line.size() || !isSpace(line[mark + 1]))
        return 0;
    return skipSpaces(line, mark + 1);
}

// "^\s*\d+\.\s+".
qsizetype numberMark(QStringView line)
{
    qsizetype i = skipSpaces(line, 0);
    const qsizetype digits = i;
    while (i < line.size()) {
        qsizetype length = 0;
        if (!u_isdigit(UChar32(codePointAt(line, i, &length))))
            break;
        i += length;
    }
    if (i == digits || i == line.size() || line[i] != u'.')
        return 0;
    if (i + 1 == line.size() || !isSpace(line[i + 1]))
        return 0;
    return skipSpaces(line, i + 1);
}

qsizetype indexOf(QStringView line, char16_t c, qsizetype from)
{
    const qsizetype found = from < line.size() ? line.indexOf(QChar(c), from) : -1;
    return found < 0 ? line.size() : found;
}

// "\*\*([^*]+)\*\*" and "\*([^*]+)\*": stars around text without stars, `stars` on each side.
QString replaceStarred(QStringView line, qsizetype stars)
{
    QString out;
    out.reserve(line.size());
    qsizetype p = 0;
    while (p < line.size()) {
        const qsizetype open = indexOf(line, u'*', p);
        out += line.sliced(p, open - p);
        if (open == line.size())
            break;
        const qsizetype inner = open + stars;
        // Each opening star must be a star, and the text after them must not start with one.
        bool opens = inner < line.size() && line[inner] != u'*';
        for (qsizetype k = open + 1; opens && k < inner; ++k)
            opens = line[k] == u'*';
        if (!opens) {
            out += line[open];
            p = open + 1;
            continue;
        }
        const qsizetype close = indexOf(line, u'*', inner);
        if (close == line.size()) {
            out += line.sliced(open);
            break;
        }
        bool closes = close + stars <= line.size();
        for (qsizetype k = close + 1; closes && k < close + stars; ++k)
            closes = line[k] == u'*';
        if (closes) {
            out += line.sliced(inner, close - inner);
            p = close + stars;
        } else {
            // No match can begin before `close`: every position up to it is the opening star,
            // a star followed by text, or text.
            out += line.sliced(open, close - open);
            p = close;
        }
    }
    return out;
}

// "!\[([^\]]*)\]\([^)]*\)" (image, `image` true) and "\[([^\]]+)\]\([^)]*\)" (link): the
// bracketed text stays.
QString replaceReferences(QStringView line, bool image)
{
    const qsizetype lead = image ? 2 : 1;
    QString out;
    out.reserve(line.size());
    qsizetype p = 0;
    while (p < line.size()) {
        const qsizetype open = indexOf(line, image ? u'!' : u'[', p);
        out += line.sliced(p, open - p);
        if (open == line.size())
            break;
        if (image && (open + 1 == line.size() || line[open + 1] != u'[')) {
            out += line[open];
            p = open + 1;
            continue;
        }
        const qsizetype textStart = open + lead;
        const qsizetype textEnd = indexOf(line, u']', textStart);
        if (textEnd == line.size()) {
            // Without a closing bracket no later reference can match either.
            out += line.sliced(open);
            break;
        }
        if (!image && textEnd == textStart) {
            out += line[open];
            p = open + 1;
            continue;
        }
        if (textEnd + 1 == line.size() || line[textEnd + 1] != u'(') {
            // Every reference that begins before the bracket ends at this bracket too.
            out += line.sliced(open, textEnd - open);
            p = textEnd;
            continue;
        }
        const qsizetype targetEnd = indexOf(line, u')', textEnd + 2);
        if (targetEnd == line.size()) {
            // Every later reference needs a ")" after this one's "(".
            out += line.sliced(open);
            break;
        }
        out += line.sliced(textStart, textEnd - textStart);
        p = targetEnd + 1;
    }
    return out;
}

QString stripLine(QStringView line)
{
    line = line.sliced(headingMark(line));
    line = line.sliced(bulletMark(line));
    line = line.sliced(numberMark(line));
    QString text = replaceStarred(line, 2);
    text = replaceStarred(text, 1);
    text = replaceReferences(text, true);
    return replaceReferences(text, false);
}

} // namespace

QString MarkdownImport::stripMarkdown(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineEnd(c))
            continue;
        out += stripLine(text.sliced(start, i - start));
        out += u'\n';
        // A carriage return and a line feed end one line together.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    out += stripLine(text.sliced(start));
    return out;
}

} // namespace velmora
