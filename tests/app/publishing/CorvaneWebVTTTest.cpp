// ctest-labels: upload-rules
#include "app/publishing/CorvaneWebVTT.h"
#include "PrompterCore/exports/SubtitleExporter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

namespace {

// One table row: the subtitle text and the exact answer expected for it. An empty problem means
// the text is accepted.
struct ProblemCase {
    const char* name;
    QString text;
    std::optional<QString> problem;
};

// Gives the accepted rows the same type as says(), so that both kinds can stand in one table.
std::optional<QString> none()
{
    return std::nullopt;
}

// The messages are plain ASCII, which reads the same as Latin-1.
std::optional<QString> says(const char* text)
{
    return QString::fromLatin1(text);
}

// Ends with one line end and no blank line. Whoever joins it to more text must add the separator:
// "WEBVTT\n" + cue is the row for a missing blank line, and cue + "\n" + cue makes two separate
// blocks.
const QString cue = QStringLiteral("00:01.000 --> 00:02.000\nHej\n");

} // namespace

// Compares full message texts, so rewording a message in the checker also means changing it here.
TEST(CorvaneWebVTT, namesTheFirstBrokenRuleOrNone)
{
    // The accepted texts come first, then the broken ones with the rule they break. The number in
    // a message counts the blocks after the header, including skipped ones: a NOTE followed by a
    // bad cue gives "cue 2", and NOTEX after STYLE and REGION is "block 3". A block without a
    // usable timing line is called a block, one whose timing line was recognised is called a cue.
    // Starts may be equal between cues, but a cue must end later than it starts.
    const ProblemCase cases[] = {
        { "plain cue", QStringLiteral("WEBVTT\n\n") + cue, none() },
        { "header with text and a cue with settings",
            QStringLiteral("WEBVTT - Kind: captions\n\n00:00:01.000 --> 00:00:02.500 align:start line:0\nHej\n"),
            none() },
        { "byte-order mark before the header", QStringLiteral("\uFEFFWEBVTT\n\n") + cue, none() },
        { "CRLF and lone CR line ends", QStringLiteral("WEBVTT\r\n\r00:01.000 --> 00:02.000\r\nHej\r"), none() },
        { "blank-looking lines of spaces and tabs separate blocks",
            QStringLiteral("WEBVTT\n \t\f\n00:01.000 --> 00:02.000\nHej\n\t\n00:03.000 --> 00:04.000\nDå\n"), none() },
        { "identifier then timing line", QStringLiteral("WEBVTT\n\nintro\n00:01.000 --> 00:02.000\nHej\n"), none() },
        { "equal starts", QStringLiteral("WEBVTT\n\n") + cue + QStringLiteral("\n") + cue, none() },
        { "empty text", QString(), says("subtitles must start with the line WEBVTT") },
        { "header followed by a letter", QStringLiteral("WEBVTTX\n\n") + cue,
            says("subtitles must start with the line WEBVTT") },
        { "header only", QStringLiteral("WEBVTT\n"), says("subtitles contain no cue") },
        { "only NOTE blocks", QStringLiteral("WEBVTT\n\nNOTE 00:01.000 --> 00:02.000\n"),
            says("subtitles contain no cue") },
        { "no blank line after the header", QStringLiteral("WEBVTT\n") + cue,
            says("a blank line must follow the WEBVTT header block") },
        { "NUL in a NOTE block", QStringLiteral("WEBVTT\n\nNOTE a") + QChar(0) + QStringLiteral("b\n\n") + cue,
            says("subtitles contain control characters") },
        { "vertical tab in the cue text", QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nH\vej\n"),
            says("subtitles contain control characters") },
        { "DEL in the header", QStringLiteral("WEBVTT \x7f\n\n") + cue, says("subtitles contain control characters") },
        { "arrow without blanks", QStringLiteral("WEBVTT\n\n00:01.000-->00:02.000\nHej\n"),
            says("block 1 is not a cue: it has no valid timing line") },
        { "identifier alone", QStringLiteral("WEBVTT\n\n") + cue + QStringLiteral("\nlonely\n"),
            says("block 2 is not a cue: it has no valid timing line") },
        { "one-digit hour", QStringLiteral("WEBVTT\n\n1:00:01.000 --> 1:00:02.000\nHej\n"),
            says("cue 1 has a malformed timestamp") },
        { "hour too large to read", QStringLiteral("WEBVTT\n\n00:01.000 --> 99999999999999999999999:00:02.000\nHej\n"),
            says("cue 1 has a malformed timestamp") },
        { "NOTE counted, then an end before the start",
            QStringLiteral("WEBVTT\n\nNOTE hello\n\n00:05.000 --> 00:04.000\nHej\n"),
            says("cue 2 ends before it starts") },
        { "equal start and end", QStringLiteral("WEBVTT\n\n00:05.000 --> 00:05.000\nHej\n"),
            says("cue 1 ends before it starts") },
        { "a cue starting before the one above",
            QStringLiteral("WEBVTT\n\n00:05.000 --> 00:06.000\nA\n\n00:04.999 --> 00:07.000\nB\n"),
            says("cue 2 starts before the cue above it") },
        { "a second arrow in the cue text", QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\nA --> B\n"),
            says("cue 1 has a second timing line") },
        { "STYLE and REGION skipped, NOTEX is not",
            QStringLiteral("WEBVTT\n\nSTYLE\n::cue {}\n\nREGION\tid:x\n\nNOTEX\n"),
            says("block 3 is not a cue: it has no valid timing line") },
    };
    // Compares the optionals themselves, so a message where none is expected fails just as a wrong
    // message does. The row's name tells which one failed.
    for (const ProblemCase& c : cases)
        EXPECT_EQ(CorvaneWebVTT::problem(c.text), c.problem) << c.name;
}

TEST(CorvaneWebVTT, readsTimestamps)
{
    // Hours may be left out, or have two or more digits; minutes and seconds stop at 59, and
    // exactly three decimals follow a point. So 01:02:03.004 is 3600 + 120 + 3 + 0.004 = 3723.004,
    // and 100:00:00.000 is 360000. A trailing space or an hour too large to read gives no value
    // instead of a partial one.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        { "01:02:03.004", 3723.004 },
        { "100:00:00.000", 360000.0 },
        { "02:03.004", 123.004 },
        { "00:00.000", 0.0 },
        { "1:02:03.004", std::nullopt },
        { "00:60:00.000", std::nullopt },
        { "00:00:60.000", std::nullopt },
        { "00:01.00", std::nullopt },
        { "00:01,000", std::nullopt },
        { "00:01.000 ", std::nullopt },
        { "99999999999999999999:00:00.000", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<double> read = CorvaneWebVTT::seconds(QString::fromLatin1(c.text));
        // Must be an ASSERT: it leaves the test when just one side has a value, so both optionals
        // can be dereferenced below.
        ASSERT_EQ(read.has_value(), c.seconds.has_value()) << c.text;
        if (read) {
            EXPECT_DOUBLE_EQ(*read, *c.seconds) << c.text;
        }
    }
}

TEST(CorvaneWebVTT, acceptsTheProjectsOwnConversionFromSrt)
{
    // Holds what a conversion could trip on: an ampersand and angle brackets in the text, a cue of
    // two lines, a cue that starts exactly where the one before ends (2.5 s), and times that reach
    // a whole minute and a whole hour.
    const QString srt = QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\nHej & <välkommen>\n\n"
                                       "2\n00:00:02,500 --> 00:01:00,000\nTvå rader\nhär\n\n"
                                       "3\n01:00:00,000 --> 01:00:01,000\nSist\n");
    const QString vtt = SubtitleExporter::vttFromSrt(srt);
    // Stops on an empty conversion, which would otherwise be reported below as a missing WEBVTT
    // header.
    ASSERT_FALSE(vtt.isEmpty());
    EXPECT_EQ(CorvaneWebVTT::problem(vtt), std::nullopt) << vtt.toStdString();
}
