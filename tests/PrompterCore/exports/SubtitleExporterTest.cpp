// ctest-labels: exporters
#include "PrompterCore/exports/SubtitleExporter.h"

#include "tests/PrompterCore/exports/ExportFixtures.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;
using namespace velmora::test;

namespace {

// Follows subtitles from timed samples to finished files: token times are worked out from anchors,
// tokens are grouped into runs, the text of each run is cut from the script and wrapped, and cues
// are written as SRT or WebVTT. Whole files are compared with stored text first, then the stages
// are tested one by one with small tables, and the conversion from SRT closes the round. A sample
// is a time and a token index, and a TokenRun holds its first and last index, both included.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using Times = SubtitleExporter::TokenTimes;
using TokenRun = SubtitleExporter::TokenRun;

} // namespace

TEST(SubtitleExporterTest, GoldenSubtitlesOfSmallTakes)
{
    const TokenizedScript longTake(longTakeText);
    // The fixture's sample indexes and the expected text depend on this count, so a change in how
    // words are split stops the test here with a clear cause.
    ASSERT_EQ(longTake.size(), 30);
    EXPECT_EQ(SubtitleExporter::srt(longTake, longTakeSamples, 42), longTakeSrt);
    EXPECT_EQ(SubtitleExporter::srt(TokenizedScript(crowdedTakeText), crowdedTakeSamples, 42), crowdedTakeSrt);
    EXPECT_EQ(SubtitleExporter::vtt(TokenizedScript(accentedTakeText()), accentedTakeSamples, 42), accentedTakeVtt());

    // SRT carries the script's text as it is; WebVTT escapes what it would read as markup.
    const TokenizedScript markup(markupTakeText);
    EXPECT_EQ(SubtitleExporter::srt(markup, markupTakeSamples, 42), markupTakeSrt);
    EXPECT_EQ(SubtitleExporter::vtt(markup, markupTakeSamples, 42), markupTakeVtt);
    EXPECT_EQ(SubtitleExporter::vttFromSrt(markupTakeSrt), markupTakeVtt.chopped(1));
}

TEST(SubtitleExporterTest, NoAnchorsNoCues)
{
    const TokenizedScript script(crowdedTakeText);
    // Three ways to have no usable anchor: no samples, only negative token indexes, and a valid
    // index whose time is not a number.
    const std::vector<AlignmentSample> none[] = {
        {},
        { { 1.0, -1 }, { 2.0, -5 } },
        { { notANumber, 3 } },
    };
    for (const auto& samples : none) {
        EXPECT_TRUE(SubtitleExporter::cues(script, samples, 42).empty());
        EXPECT_EQ(SubtitleExporter::srt(script, samples, 42), QString());
        // The direct WebVTT export still writes its header when there are no cues, while SRT is
        // empty.
        EXPECT_EQ(SubtitleExporter::vtt(script, samples, 42), QStringLiteral("WEBVTT\n\n"));
    }
    // The script has only punctuation and so no tokens, which leaves the sample's index 0 pointing
    // at nothing.
    EXPECT_TRUE(SubtitleExporter::cues(TokenizedScript(QStringLiteral(" ... ")), { { 1.0, 0 } }, 42).empty());
    EXPECT_EQ(SubtitleExporter::srt(std::vector<SubtitleExporter::Cue> {}), QString());
}

TEST(SubtitleExporterTest, TokenTimesFromAnchors)
{
    // Samples are sorted by time, and one that does not move forward in the script is dropped.
    // Tokens before the first anchor take its time, those between two anchors are spread evenly,
    // and those after the last have no time. An anchor past the end still sets the pace: from
    // token 0 at 1.0 to token 10 at 3.0 is 0.2 a token, so the four real tokens get 1.0 to 1.6.
    const struct {
        const char* what;
        qsizetype tokens;
        std::vector<AlignmentSample> samples;
        Times expected;
    } cases[] = {
        { "every sample points back after the first", 4, { { 1.0, 2 }, { 2.0, 1 }, { 3.0, 2 } },
            { 1.0, 1.0, 1.0, {} } },
        // Sorted by time; at equal times the input order stands, so (3.0, 2) comes after
        // (3.0, 4) and is dropped. Sorted the other way, token 2 would be at 3.0.
        { "stable order at equal times", 5, { { 3.0, 4 }, { 1.0, 0 }, { 3.0, 2 } }, { 1.0, 1.5, 2.0, 2.5, 3.0 } },
        { "anchor past the last token", 4, { { 1.0, 0 }, { 3.0, 10 } }, { 1.0, 1.2, 1.4, 1.6 } },
        { "a time that is not a number is ignored", 4, { { notANumber, 3 }, { 1.0, 1 } }, { 1.0, 1.0, {}, {} } },
        { "huge times are held in range", 3, { { infinity, 1 }, { -1e300, 0 } }, { -1e9, 1e9, {} } },
    };
    // The times are compared exactly, so reordering the arithmetic can fail a case by the last
    // bit.
    for (const auto& c : cases)
        EXPECT_EQ(SubtitleExporter::tokenTimes(c.tokens, c.samples), c.expected) << c.what;
}

TEST(SubtitleExporterTest, SentenceBreaks)
{
    // The search covers the units from after up to but not including before. In "a. b" the full
    // stop is at 1, so a range from 1 finds it and one from 2 does not. A single line break is no
    // sentence end, but two are, even with spaces between them. A before of -1 means the end of
    // the text.
    const struct {
        QString text;
        qsizetype after;
        qsizetype before;
        bool expected;
    } cases[] = {
        { "a. b", 1, 3, true }, { "a! b", 1, 3, true }, { "a? b", 1, 3, true }, { "a\u2026 b", 1, 3, true },
        { "a, b", 1, 3, false }, { "a\n b", 1, 3, false }, { "a\n\nb", 1, 3, true }, { "a\n \n b", 1, 5, true },
        { "a. b", 2, 3, false }, // the break lies before the range
        { "a. b", 3, 3, false }, { "a b.", 1, -1, true }, // to the end of the text
        { "a b.", 1, 99, true }, // clamped to the text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubtitleExporter::hasSentenceBreak(c.text, c.after, c.before), c.expected)
            << c.text.toStdString() << " " << c.after << ".." << c.before;
    }
}

TEST(SubtitleExporterTest, ChunksCloseAtTheLimitOrAtSentencesLongEnough)
{
    // The limit is where a run closes, not a length it must stay under: the word that reaches it
    // still belongs to the run. Runs follow each other without gaps, and the last takes whatever
    // tokens are left.
    EXPECT_EQ(SubtitleExporter::chunkTokens(TokenizedScript(longTakeText), 84),
        (std::vector<TokenRun> { { 0, 6 }, { 7, 23 }, { 24, 29 } }));
    // Counted in UTF-16 units: ten accented words reach 90 units.
    EXPECT_EQ(SubtitleExporter::chunkTokens(TokenizedScript(accentedTakeText()), 84),
        (std::vector<TokenRun> { { 0, 9 }, { 10, 11 } }));
    // A third of 10 is 3: the sentence end after "a" (1 unit) does not close, the one after
    // "a. ab" (5 units) does; then "c d e f g h" closes at 11 units.
    EXPECT_EQ(SubtitleExporter::chunkTokens(TokenizedScript(QStringLiteral("a. ab. c d e f g h i j")), 10),
        (std::vector<TokenRun> { { 0, 1 }, { 2, 7 }, { 8, 9 } }));
    // No tokens give no runs, not one empty run.
    EXPECT_TRUE(SubtitleExporter::chunkTokens(TokenizedScript(QString()), 84).empty());
}

TEST(SubtitleExporterTest, CueTextKeepsTheWordsAndClosingPunctuation)
{
    // White space of any kind in these cases, line breaks, tabs and no-break spaces included,
    // shrinks to one space. Punctuation directly after the last word is kept up to the next space,
    // as in the closing quote and comma after "Ja", but a hyphen leading into another word and a
    // straight single quote are left out.
    const struct {
        QString text;
        TokenRun run;
        QString expected;
    } cases[] = {
        // The opening quote before the first word stays out; the closing one follows "!".
        { QStringLiteral("\"Hello,  world!\" she said."), { 0, 1 }, QStringLiteral("Hello, world!\"") },
        { QStringLiteral("(Wait\u2026) now"), { 0, 0 }, QStringLiteral("Wait\u2026)") },
        { QStringLiteral("\u00ABJa\u00BB, sa hon; \u201Cnej\u201D: slut"), { 0, 0 }, QStringLiteral("Ja\u00BB,") },
        { QStringLiteral("one\n\n\ttwo\u00A0three!?"), { 0, 2 }, QStringLiteral("one two three!?") },
        { QStringLiteral("word-word word"), { 0, 0 }, QStringLiteral("word") },
        { QStringLiteral("end 'quoted'"), { 1, 1 }, QStringLiteral("quoted") },
    };
    for (const auto& c : cases) {
        // The texts are all shorter than 42 characters, so wrapping does not touch them.
        EXPECT_EQ(SubtitleExporter::cueText(TokenizedScript(c.text), c.run, 42), c.expected) << c.text.toStdString();
    }
}

TEST(SubtitleExporterTest, WrapFillsLineOneByCharacters)
{
    // Widths count characters as a reader sees them, so a letter with a combining accent is one,
    // and so is a family joined from three emoji.
    const QString accented = QStringLiteral("e\u0301").repeated(5); // 5 characters, 10 units
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    const QString longWord = QStringLiteral("x").repeated(45);
    // Text that fits is returned as it is. Six groups of five letters and a space, five more
    // letters and "x" make 42 characters and stay on one line; "xy" makes 43 and sends the last
    // word down. A word too long for a line is not cut, and there are at most two lines, so the
    // second takes all the rest.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        // 42 characters in 82 units: unchanged.
        { QString(accented + u' ').repeated(6) + accented + QStringLiteral("x"), QString() },
        { QString(accented + u' ').repeated(6) + accented + QStringLiteral("xy"),
            QString(accented + u' ').repeated(5) + accented + QStringLiteral("\n") + accented + QStringLiteral("xy") },
        { QString(family + u' ').repeated(21) + QStringLiteral("end"),
            QString(family + u' ').repeated(20) + family + QStringLiteral("\nend") },
        { longWord + QStringLiteral(" tail"), longWord + QStringLiteral("\ntail") },
        { QStringLiteral("a ") + longWord + QStringLiteral(" b c"),
            QStringLiteral("a\n") + longWord + QStringLiteral(" b c") },
        { QStringLiteral("    "), QStringLiteral("    ") },
        { QStringLiteral(" ").repeated(50), QStringLiteral("") },
    };
    for (const auto& c : cases) {
        // A null string means the text should come back unchanged. The case of fifty spaces
        // expects an empty result and so needs an empty string that is not null.
        const QString expected = c.expected.isNull() ? c.text : c.expected;
        EXPECT_EQ(SubtitleExporter::wrap(c.text, 42), expected) << c.text.toStdString();
    }
    // The second line may pass the limit: "two three" has nine characters against a limit of 3.
    EXPECT_EQ(SubtitleExporter::wrap(QStringLiteral("one two three"), 3), QStringLiteral("one\ntwo three"));
}

TEST(SubtitleExporterTest, Timecodes)
{
    // Seconds are rounded to milliseconds before they are split, so 3599.9996 carries through to a
    // full hour and not to 60 seconds. Hours grow past two digits when needed. Times are held at
    // 1e9 s, which is 277777 hours, 46 minutes and 40 seconds; negative times and not-a-number
    // become 0.
    const struct {
        double seconds;
        const char* srt;
    } cases[] = {
        { 83.5, "00:01:23,500" },
        { 3599.9996, "01:00:00,000" },
        { 360000.25, "100:00:00,250" },
        { 0.0004, "00:00:00,000" },
        { -5, "00:00:00,000" },
        { notANumber, "00:00:00,000" },
        { infinity, "277777:46:40,000" },
        { 1e300, "277777:46:40,000" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubtitleExporter::timecode(c.seconds, u","), QLatin1String(c.srt)) << c.seconds;
        // SRT puts a comma before the milliseconds and WebVTT a full stop; the rest must be
        // identical.
        EXPECT_EQ(SubtitleExporter::timecode(c.seconds, u"."), QString::fromLatin1(c.srt).replace(u',', u'.'));
    }
}

TEST(SubtitleExporterTest, TakesWithTimesOutOfRangeStillGiveValidFiles)
{
    const TokenizedScript script(markupTakeText);
    // With one anchor at 2.0 the cue runs from 1.85 to 2.7, so it starts 0.15 s early and stays
    // 0.7 s after. The same lead gives 39,850 in the huge case, where the end is held at the
    // largest time.
    const struct {
        std::vector<AlignmentSample> samples;
        const char* srt;
    } cases[] = {
        { { { -3.0, 0 }, { -2.0, 3 } }, "1\n00:00:00,000 --> 00:00:00,500\n" }, // ends before it starts: 0.5 s
        { { { 1e300, 3 } }, "1\n277777:46:39,850 --> 277777:46:40,000\n" },
        { { { notANumber, 0 }, { 2.0, 3 } }, "1\n00:00:01,850 --> 00:00:02,700\n" },
        { { { -infinity, 0 }, { infinity, 3 } }, "1\n00:00:00,000 --> 277777:46:40,000\n" },
    };
    for (const auto& c : cases) {
        const QString srt = SubtitleExporter::srt(script, c.samples, 42);
        // Only the number and timing line are compared, because the text of this take is covered
        // by the golden files.
        EXPECT_TRUE(srt.startsWith(QLatin1String(c.srt))) << srt.toStdString();
    }
}

TEST(SubtitleExporterTest, WebVttFromSrt)
{
    // The input mixes CR LF line ends, a block without timing, a cue with only spaces and surplus
    // blank lines. Cue numbers and the two useless blocks are dropped, and the arrow is escaped in
    // the text but not in the timing line.
    const QString srt = QStringLiteral("1\r\n00:00:01,000 --> 00:00:02,500\r\nFirst line\r\nsecond line\r\n\r\n"
                                       "Note without timing\r\n\r\n"
                                       "2\r\n00:00:03,000 --> 00:00:04,000\r\n   \r\n\r\n"
                                       "3\r\n00:00:05,000 --> 00:00:06,250\r\nA <b> & c --> d\r\n\r\n\r\n");
    EXPECT_EQ(SubtitleExporter::vttFromSrt(srt),
        QStringLiteral("WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nFirst line\nsecond line\n\n"
                       "00:00:05.000 --> 00:00:06.250\nA &lt;b&gt; &amp; c --&gt; d\n"));

    // Input without a single usable cue gives an empty string, not a lone header as the direct
    // export does.
    for (const QString& empty : { QString(), QStringLiteral(" \r\n\t\n"), QStringLiteral("1\nno timing\n\n2\n"),
             QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\n\n") })
        EXPECT_EQ(SubtitleExporter::vttFromSrt(empty), QString()) << empty.toStdString();

    // Our own SRT converts to the WebVTT made directly, minus the blank line at the end.
    const TokenizedScript script(longTakeText);
    EXPECT_EQ(SubtitleExporter::vttFromSrt(SubtitleExporter::srt(script, longTakeSamples, 42)),
        SubtitleExporter::vtt(script, longTakeSamples, 42).chopped(1));
}
