/*
 * Checks subtitle text from coarse to fine and stops at the first failure, so later steps can rely
 * on earlier ones. The order is forbidden characters, lines, the header line, blocks between blank
 * lines, then the timing line of each cue block. splitTimingLine() cuts a timing line into two
 * time texts, and seconds() turns each into a number for the order checks. Lines and blocks are
 * views into the caller's string, so nothing kept from them may outlive the call.
 */
#include "app/publishing/CorvaneWebVTT.h"

#include <QList>

namespace velmora {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlankChar(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Tab (0x09), LF (0x0A), form feed (0x0C) and CR (0x0D) pass, because the line splitting in
// problem() deals with them.
bool isForbiddenControl(char16_t c)
{
    return (c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Two characters "[0-5][0-9]".
bool isSexagesimal(QStringView part)
{
    return part.size() == 2 && part[0] >= u'0' && part[0] <= u'5' && isAsciiDigit(part[1]);
}

// Both characters must already be known to be ASCII digits; nothing is tested here.
int twoDigits(QStringView part)
{
    return (part[0].unicode() - u'0') * 10 + (part[1].unicode() - u'0');
}

// "WEBVTT" alone or followed by a space or tab and any text.
bool isHeaderLine(QStringView line)
{
    static const QString word = QStringLiteral("WEBVTT");
    // The size comparison comes first so that the character after the word is read only when there
    // is one. "WEBVTT lesson" passes, "WEBVTTX" does not.
    return line.startsWith(word) && (line.size() == word.size() || isBlankChar(line[word.size()]));
}

// "NOTE", "STYLE" or "REGION" at the start, followed by a space, a tab or the end of the line.
bool isNonCueLine(QStringView line)
{
    for (const char16_t* word : { u"NOTE", u"STYLE", u"REGION" }) {
        const QStringView w(word);
        if (line.startsWith(w) && (line.size() == w.size() || isBlankChar(line[w.size()])))
            return true;
    }
    return false;
}

// "start [ \t]+ --> [ \t]+ end", optionally followed by blanks and cue settings. Both times are
// runs of characters that are not white space; returns false when the line has another shape.
bool splitTimingLine(QStringView line, QStringView& start, QStringView& end)
{
    // For "00:01.000 --> 00:02.000 align:start" the first run stops at i = 9, the arrow stands at
    // 10, and the end time covers 14 to 22.
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && !line[i].isSpace())
        ++i;
    if (i == 0)
        return false;
    start = line.first(i);
    const qsizetype blanksFrom = i;
    while (i < n && isBlankChar(line[i]))
        ++i;
    // "00:01.000-->00:02.000" fails here: the first run swallows the whole line, so no blank
    // follows it.
    if (i == blanksFrom || !line.sliced(i).startsWith(u"-->"))
        return false;
    i += 3;
    const qsizetype secondBlanksFrom = i;
    while (i < n && isBlankChar(line[i]))
        ++i;
    if (i == secondBlanksFrom)
        return false;
    const qsizetype endFrom = i;
    while (i < n && !line[i].isSpace())
        ++i;
    if (i == endFrom)
        return false;
    end = line.sliced(endFrom, i - endFrom);
    if (i == n)
        return true;
    // Cue settings follow after blanks; they are not read.
    return isBlankChar(line[i]);
}

QString numbered(const char* before, qsizetype number, const char* after)
{
    return QString::fromLatin1(before) + QString::number(number) + QString::fromLatin1(after);
}

} // namespace

std::optional<double> CorvaneWebVTT::seconds(QStringView text)
{
    // "01:02:03.500" gives 3600 + 120 + 3 + 0.5 = 3723.5; "02:03.500" has no hour part, keeps
    // hours at 0 and gives 123.5.
    const QList<QStringView> parts = text.split(u':');
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    qint64 hours = 0;
    if (parts.size() == 3) {
        const QStringView hourText = parts[0];
        // Hours need two digits or more, with no fixed upper length: "1:02:03.500" is refused,
        // "100:02:03.500" is read.
        if (hourText.size() < 2)
            return std::nullopt;
        for (const QChar c : hourText) {
            if (!isAsciiDigit(c))
                return std::nullopt;
        }
        bool ok = false;
        hours = hourText.toLongLong(&ok);
        // An hour too large to read is no timestamp rather than hour 0.
        if (!ok)
            return std::nullopt;
    }
    // Counting from the end finds minutes and seconds in both the two-part and the three-part
    // form.
    const QStringView minutes = parts[parts.size() - 2];
    const QStringView last = parts[parts.size() - 1];
    if (!isSexagesimal(minutes) || last.size() != 6 || last[2] != u'.')
        return std::nullopt;
    const QStringView secondsPart = last.first(2);
    const QStringView millis = last.sliced(3);
    if (!isSexagesimal(secondsPart) || !isAsciiDigit(millis[0]) || !isAsciiDigit(millis[1]) || !isAsciiDigit(millis[2]))
        return std::nullopt;
    const int milliseconds = (millis[0].unicode() - u'0') * 100 + twoDigits(millis.sliced(1));
    return static_cast<double>(hours) * 3600.0 + twoDigits(minutes) * 60.0 + twoDigits(secondsPart)
        + milliseconds / 1000.0;
}

std::optional<QString> CorvaneWebVTT::problem(const QString& original)
{
    for (const QChar c : original) {
        if (isForbiddenControl(c.unicode()))
            return QStringLiteral("subtitles contain control characters");
    }
    QStringView text(original);
    // A leading byte order mark would otherwise make the header test fail.
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);

    // Lines at LF, CRLF or a lone CR, with spaces, tabs and form feeds cut from their ends.
    QList<QStringView> lines;
    qsizetype from = 0;
    const qsizetype n = text.size();
    // Trimming the end makes a line of nothing but blanks empty, so it separates blocks like a
    // truly empty one. Leading blanks before text stay.
    const auto addLine = [&](qsizetype to) {
        qsizetype end = to;
        while (end > from && (text[end - 1] == u' ' || text[end - 1] == u'\t' || text[end - 1] == u'\f'))
            --end;
        lines.append(text.sliced(from, end - from));
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] == u'\n') {
            addLine(i);
            from = i + 1;
        } else if (text[i] == u'\r') {
            addLine(i);
            // CRLF must count as one line end; taking its LF separately would add an empty line
            // and break every block apart.
            if (i + 1 < n && text[i + 1] == u'\n')
                ++i;
            from = i + 1;
        }
    }
    // The rest after the last line end is added even when empty, so the list has at least one line
    // and lines.front() is valid for empty text.
    addLine(n);

    if (!isHeaderLine(lines.front()))
        return QStringLiteral("subtitles must start with the line WEBVTT");

    // Blocks: runs of non-blank lines, as [first, last) index ranges.
    qsizetype index = 0;
    const qsizetype lineCount = lines.size();
    const auto nextBlock = [&](qsizetype& first, qsizetype& last) {
        while (index < lineCount && lines[index].isEmpty())
            ++index;
        if (index == lineCount)
            return false;
        first = index;
        while (index < lineCount && !lines[index].isEmpty())
            ++index;
        last = index;
        return true;
    };

    qsizetype first = 0;
    qsizetype last = 0;
    nextBlock(first, last);
    for (qsizetype i = first; i < last; ++i) {
        if (lines[i].contains(u"-->"))
            return QStringLiteral("a blank line must follow the WEBVTT header block");
    }

    // Counts every block after the header, skipped notes and styles included. With one NOTE block
    // first, a fault in the first cue is reported as number 2.
    qsizetype number = 0;
    qsizetype cues = 0;
    double previousStart = 0;
    while (nextBlock(first, last)) {
        ++number;
        if (isNonCueLine(lines[first]))
            continue;
        qsizetype timingIndex = first;
        // A first line without an arrow is taken as the cue's identifier, and the timing line must
        // then be the next one.
        if (!lines[first].contains(u"-->"))
            timingIndex = first + 1;
        // A block of one identifier line has no next line; the empty view makes splitTimingLine()
        // fail instead of reading into the following block.
        const QStringView timing = timingIndex < last ? lines[timingIndex] : QStringView();
        QStringView startText;
        QStringView endText;
        if (!splitTimingLine(timing, startText, endText))
            return numbered("block ", number, " is not a cue: it has no valid timing line");
        const std::optional<double> start = seconds(startText);
        const std::optional<double> end = seconds(endText);
        if (!start || !end)
            return numbered("cue ", number, " has a malformed timestamp");
        // Equal times are refused too, so a cue must last longer than zero.
        if (!(*start < *end))
            return numbered("cue ", number, " ends before it starts");
        // Starts may be equal and cues may overlap; only a step backwards is refused. The initial
        // 0 lets the first cue start anywhere.
        if (*start < previousStart)
            return numbered("cue ", number, " starts before the cue above it");
        for (qsizetype i = timingIndex + 1; i < last; ++i) {
            // An arrow among the cue's text lines usually means that the blank line between two
            // cues is absent.
            if (lines[i].contains(u"-->"))
                return numbered("cue ", number, " has a second timing line");
        }
        ++cues;
        previousStart = *start;
    }
    if (cues == 0)
        return QStringLiteral("subtitles contain no cue");
    return std::nullopt;
}

} // namespace velmora
