/*
 * Makes subtitle cues from a script and the times at which its tokens were reached, and writes
 * them as SRT or WebVTT. cues() lets chunkTokens() cut the script into runs, asks AnchorTimes for
 * the time of each run's first and last token, takes the text from cueText() and mends the timing
 * in assembleCues(). cuesFromTimes() shares that last part but reads a table such as tokenTimes()
 * returns. vttFromSrt() stands apart and works on finished SRT text alone.
 */
#include "PrompterCore/exports/SubtitleExporter.h"

#include "PrompterCore/exports/MediaTime.h"
#include "PrompterCore/exports/WebVttText.h"
#include "PrompterCore/text/TextUnits.h"

#include <QStringList>
#include <QStringTokenizer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmora {

namespace {

// All in seconds. A cue opens `leadIn` before its first token's time and stays `holdAfter` past
// its last one's; the others are used when cues collide or come out empty.
constexpr double leadIn = 0.15;
constexpr double holdAfter = 0.7;
constexpr double overlapGap = 0.05;
constexpr double shortestCut = 0.3;
constexpr double startAfterCut = 0.01;
constexpr double emptyCueLength = 0.5;

// Marks that cueText() adds to the end of a cue when they directly follow its last token.
bool isClosingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u'!':
    case u'?':
    case 0x2026: // …
    case u':':
    case u';':
    case u'"':
    case 0x201D: // ”
    case 0x00BB: // »
    case u')':
        return true;
    default:
        return false;
    }
}

// The anchors of a take: the samples in time order (stable) whose token index rises, times
// that are not numbers left out and the rest held within range. Answers the time of each
// token, asked for in rising order, with one cursor over the anchors.
class AnchorTimes {
public:
    explicit AnchorTimes(const std::vector<AlignmentSample>& samples)
    {
        std::vector<AlignmentSample> sorted;
        sorted.reserve(samples.size());
        for (AlignmentSample sample : samples) {
            // Left out before sorting, as NaN has no place in the order the sort needs.
            if (std::isnan(sample.time))
                continue;
            // An infinite time would turn the interpolation in at() into NaN.
            sample.time = std::clamp(sample.time, -MediaTime::maximumSeconds, MediaTime::maximumSeconds);
            sorted.push_back(sample);
        }
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const AlignmentSample& a, const AlignmentSample& b) { return a.time < b.time; });
        for (const AlignmentSample& sample : sorted) {
            // Strictly rising indices drop repeats and jumps back: tokens 0, 3, 2, 5 leave 0, 3,
            // 5. at() depends on this, since it divides by the difference between neighbouring
            // indices.
            if (sample.tokenIndex >= 0 && (m_anchors.empty() || sample.tokenIndex > m_anchors.back().tokenIndex))
                m_anchors.push_back(sample);
        }
    }

    // Whether token `i` has a time: it lies at or before the last anchor.
    bool reaches(qsizetype i) const { return !m_anchors.empty() && i >= 0 && i <= m_anchors.back().tokenIndex; }

    // The time of token `i` (reaches(i)); `i` never falls between calls.
    double at(qsizetype i)
    {
        // Stops at the first anchor at or after `i`. The cursor never moves back, which is why
        // callers must ask in rising order; asking for the same token twice is fine.
        while (m_next + 1 < m_anchors.size() && m_anchors[m_next].tokenIndex < i)
            ++m_next;
        const AlignmentSample& next = m_anchors[m_next];
        if (m_next == 0 || next.tokenIndex == i)
            return next.time;
        const AlignmentSample& previous = m_anchors[m_next - 1];
        // With token 2 at 1.0 s and token 6 at 3.0 s, token 3 lies a quarter of the way and gets
        // 1.5 s.
        const double fraction = double(i - previous.tokenIndex) / double(next.tokenIndex - previous.tokenIndex);
        return previous.time + (next.time - previous.time) * fraction;
    }

private:
    std::vector<AlignmentSample> m_anchors;
    size_t m_next = 0;
};

// The cues of the runs whose first and last tokens have a time (timeOf is asked in rising
// token order), then overlaps and empty cues mended.
template<typename TimeOf>
std::vector<SubtitleExporter::Cue> assembleCues(const TokenizedScript& script, int maxLineLength, TimeOf&& timeOf)
{
    using Cue = SubtitleExporter::Cue;
    // Two lines' worth, measured in UTF-16 units, while wrap() counts graphemes, so the split into
    // lines is settled only there.
    const std::vector<SubtitleExporter::TokenRun> runs
        = SubtitleExporter::chunkTokens(script, 2 * qsizetype(maxLineLength));
    std::vector<Cue> result;
    result.reserve(runs.size());
    for (const auto& run : runs) {
        // First before last, to keep the rising order that the cursor of AnchorTimes needs.
        const std::optional<double> first = timeOf(run.first);
        const std::optional<double> last = timeOf(run.last);
        // A run whose last token was not reached is left out whole, even if its first one has a
        // time.
        if (!first || !last)
            continue;
        QString text = SubtitleExporter::cueText(script, run, maxLineLength);
        if (text.isEmpty())
            continue;
        result.push_back(Cue { std::max(*first - leadIn, 0.0), *last + holdAfter, std::move(text) });
    }
    // Runs front to back, so each pair sees the start already moved by the pair before. If one cue
    // spans 1.0 to 5.0 and the next starts at 4.0, the first ends at 3.95 and the second stays. If
    // the next starts at 1.1, the first keeps 0.3 s, ending at 1.3, and the second moves to 1.31.
    for (size_t k = 1; k < result.size(); ++k) {
        Cue& previous = result[k - 1];
        Cue& cue = result[k];
        if (previous.end > cue.start) {
            previous.end = std::max(previous.start + shortestCut, cue.start - overlapGap);
            cue.start = std::max(cue.start, previous.end + startAfterCut);
        }
    }
    // Must follow the overlap pass, because moving a start can put it at or past the cue's own
    // end.
    for (Cue& cue : result) {
        if (!(cue.start < cue.end))
            cue.end = cue.start + emptyCueLength;
    }
    return result;
}

// "start --> end" and a line feed.
void appendTiming(QString& out, const SubtitleExporter::Cue& cue, QStringView separator)
{
    out += MediaTime::timecode(cue.start, separator);
    out += u" --> ";
    out += MediaTime::timecode(cue.end, separator);
    out += u'\n';
}

qsizetype textLength(qsizetype sum, const SubtitleExporter::Cue& cue)
{
    return sum + cue.text.size();
}

} // namespace

SubtitleExporter::TokenTimes SubtitleExporter::tokenTimes(
    qsizetype tokenCount, const std::vector<AlignmentSample>& samples)
{
    // Every entry starts without a time, and a negative count gives an empty table.
    TokenTimes times(size_t(std::max<qsizetype>(tokenCount, 0)));
    AnchorTimes anchors(samples);
    // Once one token lies past the last anchor, all later ones do too, so the loop can stop there.
    for (qsizetype i = 0; i < tokenCount && anchors.reaches(i); ++i)
        times[size_t(i)] = anchors.at(i);
    return times;
}

bool SubtitleExporter::hasSentenceBreak(QStringView text, qsizetype after, qsizetype before)
{
    const qsizetype end = (before < 0 || before > text.size()) ? text.size() : before;
    const qsizetype begin = std::max<qsizetype>(after, 0);
    if (begin >= end)
        return false;
    // The line feeds need not be adjacent: a blank line that holds spaces still counts as a break.
    int lineFeeds = 0;
    for (const QChar c : text.sliced(begin, end - begin)) {
        switch (c.unicode()) {
        case u'.':
        case u'!':
        case u'?':
        case 0x2026:
            return true;
        case u'\n':
            if (++lineFeeds >= 2)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

std::vector<SubtitleExporter::TokenRun> SubtitleExporter::chunkTokens(const TokenizedScript& script, qsizetype maxChars)
{
    std::vector<TokenRun> runs;
    const qsizetype count = script.size();
    const qsizetype sentenceMinimum = maxChars / 3;
    qsizetype start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Measured from the start of the run's first token, so the spaces and punctuation between
        // tokens count as well.
        const qsizetype length = script[i].utf16Range.end - script[start].utf16Range.begin;
        // The test for the last token comes first and keeps script[i + 1] within the script. With
        // `maxChars` 84, a sentence ending after 30 units closes the run, while one ending after
        // 20 runs on. The token that reaches the limit is still included, so a run can be longer
        // than `maxChars`.
        const bool close = i == count - 1 || length >= maxChars
            || (length >= sentenceMinimum
                && hasSentenceBreak(script.text(), script[i].utf16Range.end, script[i + 1].utf16Range.begin));
        if (close) {
            runs.push_back(TokenRun { start, i });
            start = i + 1;
        }
    }
    return runs;
}

QString SubtitleExporter::cueText(const TokenizedScript& script, TokenRun run, int maxLineLength)
{
    const QString& text = script.text();
    const qsizetype size = text.size();
    // Token ranges are held within the text, and the end never before the start, so the length
    // below cannot be negative.
    const qsizetype start = std::clamp<qsizetype>(script[run.first].utf16Range.begin, 0, size);
    qsizetype end = std::clamp<qsizetype>(script[run.last].utf16Range.end, start, size);
    while (end < size && isClosingPunctuation(text[end]))
        ++end;

    // The words and what stands between them, every run of white space one space.
    QString joined(end - start, Qt::Uninitialized);
    QChar* out = joined.data();
    qsizetype length = 0;
    bool pendingSpace = false;
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            // A space is only noted here and written before the next visible character, so none
            // appears at either end.
            pendingSpace = length > 0;
            continue;
        }
        if (pendingSpace)
            out[length++] = QLatin1Char(' ');
        pendingSpace = false;
        out[length++] = c;
    }
    joined.truncate(length);
    return wrap(joined, maxLineLength);
}

QString SubtitleExporter::wrap(const QString& text, int maxLineLength)
{
    if (TextUnits::graphemeCount(text) <= maxLineLength)
        return text;
    QString first;
    QString second;
    qsizetype firstCount = 0;
    for (const QStringView word : QStringTokenizer(text, u' ', Qt::SkipEmptyParts)) {
        // The first word goes on line one even when it alone is longer than the limit.
        if (first.isEmpty()) {
            first = word.toString();
            firstCount = TextUnits::graphemeCount(word);
            continue;
        }
        // Once line two has begun, all remaining words go there, whatever its length. With a limit
        // of 10, "one two three four" gives "one two" and "three four", as adding "three" would
        // make 13.
        if (second.isEmpty()) {
            const qsizetype wordCount = TextUnits::graphemeCount(word);
            if (firstCount + 1 + wordCount <= maxLineLength) {
                first += u' ';
                first += word;
                firstCount += 1 + wordCount;
            } else {
                second = word.toString();
            }
            continue;
        }
        second += u' ';
        second += word;
    }
    return second.isEmpty() ? first : first + u'\n' + second;
}

std::vector<SubtitleExporter::Cue> SubtitleExporter::cuesFromTimes(
    const TokenizedScript& script, const TokenTimes& times, int maxLineLength)
{
    // `times` needs an entry for every token of the script, as it is indexed without a check.
    return assembleCues(script, maxLineLength, [&times](qsizetype i) { return times[size_t(i)]; });
}

std::vector<SubtitleExporter::Cue> SubtitleExporter::cues(
    const TokenizedScript& script, const std::vector<AlignmentSample>& samples, int maxLineLength)
{
    if (samples.empty() || script.isEmpty())
        return {};
    // Only the first and last token of each run need a time, so they are asked of the anchors
    // directly rather than kept for every token.
    AnchorTimes anchors(samples);
    // at() may only be asked about tokens that reaches() accepts; the others make their run drop
    // out.
    return assembleCues(script, maxLineLength,
        [&anchors](qsizetype i) { return anchors.reaches(i) ? std::optional<double>(anchors.at(i)) : std::nullopt; });
}

QString SubtitleExporter::timecode(double seconds, QStringView separator)
{
    return MediaTime::timecode(seconds, separator);
}

QString SubtitleExporter::srt(const std::vector<Cue>& cues)
{
    QString out;
    // A timing line takes 30 units with two-digit hours; the rest of the 48 is for the number and
    // line feeds.
    out.reserve(qsizetype(cues.size()) * 48 + std::accumulate(cues.begin(), cues.end(), qsizetype(0), textLength));
    int number = 0;
    for (const Cue& cue : cues) {
        out += QString::number(++number);
        out += u'\n';
        appendTiming(out, cue, u",");
        out += cue.text;
        out += u"\n\n";
    }
    return out;
}

QString SubtitleExporter::srt(
    const TokenizedScript& script, const std::vector<AlignmentSample>& samples, int maxLineLength)
{
    return srt(cues(script, samples, maxLineLength));
}

QString SubtitleExporter::vtt(
    const TokenizedScript& script, const std::vector<AlignmentSample>& samples, int maxLineLength)
{
    const std::vector<Cue> list = cues(script, samples, maxLineLength);
    QString out = QStringLiteral("WEBVTT\n\n");
    out.reserve(
        out.size() + qsizetype(list.size()) * 40 + std::accumulate(list.begin(), list.end(), qsizetype(0), textLength));
    for (const Cue& cue : list) {
        appendTiming(out, cue, u".");
        out += WebVttText::escape(cue.text);
        out += u"\n\n";
    }
    return out;
}

QString SubtitleExporter::vttFromSrt(const QString& srt)
{
    QString text = srt;
    // Done first, because blocks are split at two adjacent line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text = text.trimmed();
    if (text.isEmpty())
        return QString();
    QStringList blocks;
    for (const QString& block : text.split(QStringLiteral("\n\n"))) {
        const QStringList lines = block.split(QLatin1Char('\n'));
        // Whatever precedes the timing line, such as the cue number, is left behind.
        const auto timing = std::find_if(
            lines.begin(), lines.end(), [](const QString& line) { return line.contains(QStringLiteral("-->")); });
        if (timing == lines.end())
            continue;
        const QString body = QStringList(timing + 1, lines.end()).join(QLatin1Char('\n')).trimmed();
        if (body.isEmpty())
            continue;
        QString timingLine = *timing;
        timingLine.replace(QLatin1Char(','), QLatin1Char('.'));
        // Only the body is escaped; the timing line must keep the ">" of its arrow.
        blocks.append(timingLine + QLatin1Char('\n') + WebVttText::escape(body));
    }
    if (blocks.isEmpty())
        return QString();
    return QStringLiteral("WEBVTT\n\n") + blocks.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

} // namespace velmora
