// ctest-labels: exporters
#include "PrompterCore/exports/ChapterExporter.h"

#include "tests/PrompterCore/exports/ExportFixtures.h"

#include "support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks the three texts ChapterExporter produces: an FCPXML document, a plain list of retakes and
// WebVTT chapters. Ordinary input is compared with whole documents from the shared fixtures, and
// tables then cover odd times and titles. Times that are NaN or negative come out as zero, and
// huge or infinite ones stop at 1,000,000,000 seconds in all three formats.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The lines of an FCPXML document from the clip on.
QStringList clipLines(const QString& document)
{
    const QStringList lines = document.split(u'\n');
    // Here indexOf matches the expression against a whole line, so the trailing ".*" is needed to
    // find the clip whatever its attributes are.
    return lines.mid(lines.indexOf(QRegularExpression(QStringLiteral("^ *<clip .*"))));
}

} // namespace

TEST(ChapterExporterTest, GoldenFcpxml)
{
    // The markers are given out of order and come out sorted, then numbered. Times are rounded to
    // the nearest of 30 frames a second: 10.016 * 30 = 300.48 gives 300, and 10.017 * 30 = 300.51
    // gives 301.
    EXPECT_EQ(ChapterExporter::fcpxml(sampleMarkers, 83.5, sampleMarkersTitle), sampleMarkersFcpxml);

    // Without markers the clip still closes on a line of its own.
    const QString empty = ChapterExporter::fcpxml({}, 2.0, QStringLiteral("Intro"));
    // A clip of 2.0 s is 60 frames. The list ends at the closing tag, so the document has no line
    // break after it; one would add an empty string here.
    EXPECT_EQ(clipLines(empty),
        (QStringList { "            <clip name=\"Intro\" duration=\"60/30s\" format=\"r1\">", "            </clip>",
            "          </spine>", "        </sequence>", "      </project>", "    </event>", "  </library>",
            "</fcpxml>" }));
    EXPECT_TRUE(empty.contains(QStringLiteral("<project name=\"Intro\">")));
}

TEST(ChapterExporterTest, FcpxmlTimesAndTitlesOutOfTheOrdinary)
{
    // The cap shows as 30000000000/30s, which is 1e9 s times 30 frames. NaN and -5 both become
    // frame 0 yet keep markers of their own. In the second title the bell character and the lone
    // surrogate vanish, while the spaces around them stay.
    const struct {
        std::vector<double> markers;
        double duration;
        QString title;
        QStringList expected; // lines that must be in the document
    } cases[] = {
        { { notANumber, -5, 1e300, infinity }, notANumber, QStringLiteral("T"),
            { "<sequence format=\"r1\" duration=\"0/30s\" tcStart=\"0s\" tcFormat=\"NDF\">",
                "<marker start=\"0/30s\" duration=\"0s\" value=\"Ta om 1\" note=\"Första omtagningen\" "
                "completed=\"0\"/>",
                "<marker start=\"0/30s\" duration=\"0s\" value=\"Ta om 2\" note=\"Omtagning 2\" completed=\"0\"/>",
                "<marker start=\"30000000000/30s\" duration=\"0s\" value=\"Ta om 4\" note=\"Omtagning 4\" "
                "completed=\"0\"/>" } },
        // Characters XML cannot carry are left out; a line break stays as a character reference.
        { {}, 1e300,
            QStringLiteral("Bell") + QChar(7) + QStringLiteral(" and\nbreak ") + QChar(0xD800) + QStringLiteral("lone"),
            { "<project name=\"Bell and&#10;break lone\">",
                "<clip name=\"Bell and&#10;break lone\" duration=\"30000000000/30s\" format=\"r1\">" } },
        { {}, 1, QStringLiteral("Ål \U0001F600 'ok'"), { "<project name=\"Ål \U0001F600 'ok'\">" } },
    };
    for (const auto& c : cases) {
        const QString document = ChapterExporter::fcpxml(c.markers, c.duration, c.title);
        // Looks for parts of lines, so the expected strings leave out the indentation.
        for (const QString& line : c.expected)
            EXPECT_TRUE(document.contains(line)) << line.toStdString() << "\n" << document.toStdString();
    }
}

TEST(ChapterExporterTest, ClipList)
{
    // Seconds are cut off and not rounded: 75.9 is 1:15 and 59.999 is 0:59. Minutes run on past an
    // hour, so 3725 s is 62:05. The cap of 1e9 s reads 16666666:40.
    const struct {
        std::vector<double> markers;
        const char* expected;
    } cases[] = {
        { { 75.9, 12.2 }, "0:12  ta om #1\n1:15  ta om #2\n" },
        { { 3725 }, "62:05  ta om #1\n" },
        { { 59.999 }, "0:59  ta om #1\n" },
        { {}, "" },
        { { notANumber, -1, 1e300 }, "0:00  ta om #1\n0:00  ta om #2\n16666666:40  ta om #3\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChapterExporter::clipList(c.markers), QString::fromUtf8(c.expected));
}

TEST(ChapterExporterTest, WebVttChapters)
{
    // The first chapter starts at -0.2 and is written as zero. In the second title each line break
    // becomes one space, "\r\n" included, since a break would end the title's line.
    EXPECT_EQ(ChapterExporter::webVTTChapters(sampleChapters()), sampleChaptersVtt);
    // Without chapters the header line is all that is left.
    EXPECT_EQ(ChapterExporter::webVTTChapters({}), QStringLiteral("WEBVTT\n"));

    // Hours take at least two digits and grow when needed: 360000 s is 100:00:00.000. Infinity
    // becomes 1e9 s, which is 277777 hours, 46 minutes and 40 seconds.
    const struct {
        double seconds;
        const char* expected;
    } times[] = {
        { 754.5, "00:12:34.500" },
        { -0.2, "00:00:00.000" },
        { notANumber, "00:00:00.000" },
        { infinity, "277777:46:40.000" },
        { 360000, "100:00:00.000" },
    };
    for (const auto& t : times)
        EXPECT_EQ(ChapterExporter::vttTime(t.seconds), QLatin1String(t.expected)) << t.seconds;
}
