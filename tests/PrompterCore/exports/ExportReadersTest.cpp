// ctest-labels: exporters
// The export files as real readers see them: ffprobe and ffmpeg read the subtitle and chapter
// files, xmllint the FCPXML documents. The files stay under build/test-output/exports.
#include "PrompterCore/exports/ChapterExporter.h"
#include "PrompterCore/exports/SubtitleExporter.h"

#include "tests/PrompterCore/exports/ExportFixtures.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

// Saves exporter output under the test output folder and has ffprobe, ffmpeg and xmllint read it,
// so the checks rest on what other parsers see and not on the exporters' own code. Each test
// builds its text from fixtures, writes it with writeOutput and hands the path to helpers that
// start a tool through runTool and compare its output with the expected cues, titles or markers. A
// ToolRun keeps its defaults, finished false and exitCode -1, when the tool did not start or ran
// out of time, so callers look at finished together with the exit code. The fixture looks for the
// three tools before each test.
struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program from an argument list with a time limit.
ToolRun runTool(const QString& program, const QStringList& arguments)
{
    // The arguments go to the program as a list with no shell between, so paths and XPath
    // expressions need no quoting.
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // Waiting for the end also collects both output channels into QProcess buffers, so a tool that
    // prints a lot does not stall on a full pipe.
    if (!process.waitForStarted(10'000) || !process.waitForFinished(60'000)) {
        process.kill();
        // The killed process gets time to end, because destroying a QProcess that still runs
        // blocks and prints a warning.
        process.waitForFinished(5'000);
        run.err = process.errorString();
        return run;
    }
    // After a crash the exit code means nothing, which is why finished is true only for a normal
    // exit.
    run.finished = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Writes the text as UTF-8, replacing a file of the same name from an earlier run. The check is an
// EXPECT because ASSERT macros need a function that returns void. The QFile is closed, and so
// flushed, on return, before a tool opens the path.
QString writeOutput(const QString& name, const QString& text)
{
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/exports");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text.toUtf8());
    return path;
}

class ExportReadersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "ffprobe", "ffmpeg", "xmllint" }) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                VELMORA_SKIP_WITHOUT_SERVICE(std::string(tool) + " is not installed (scripts/bootstrap installs it)");
        }
    }

    // The subtitle packets that ffprobe counts in the file.
    static int probedCueCount(const QString& path)
    {
        // The option csv=p=0 leaves out the section name, so the output is a bare number. Output
        // that is not a number becomes 0 and shows up as a wrong count.
        const ToolRun run = runTool(QStringLiteral("ffprobe"),
            { "-v", "error", "-count_packets", "-select_streams", "s:0", "-show_entries", "stream=nb_read_packets",
                "-of", "csv=p=0", path });
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        return run.out.trimmed().toInt();
    }

    // Start and end of every subtitle packet as ffprobe reads them.
    static std::vector<std::pair<double, double>> probedCueTimes(const QString& path)
    {
        const ToolRun run = runTool(QStringLiteral("ffprobe"),
            { "-v", "error", "-select_streams", "s:0", "-show_entries", "packet=pts_time,duration_time", "-of",
                "csv=p=0", path });
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        std::vector<std::pair<double, double>> times;
        // ffprobe gives a start and a duration, so the end is their sum. A line with fewer than
        // two fields is passed over, and expectCueTimes then fails on the number of cues.
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u',');
            if (fields.size() >= 2) // a cue identifier adds a field of side data
                times.emplace_back(fields[0].toDouble(), fields[0].toDouble() + fields[1].toDouble());
        }
        return times;
    }

    // The file converted to SRT by ffmpeg: what a player shows, markup decoded.
    static QString asSrtByFfmpeg(const QString& path)
    {
        // The format is named because standard output has no file extension to tell it, and
        // -nostdin keeps ffmpeg from reading the test runner's input.
        const ToolRun run
            = runTool(QStringLiteral("ffmpeg"), { "-v", "error", "-nostdin", "-i", path, "-f", "srt", "-" });
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        // ffmpeg ends the lines inside a cue with CR LF.
        return QString(run.out).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // ASSERT_EQ leaves only this helper when the counts differ, which keeps the loop from reading
    // past the shorter list; the calling test goes on.
    static void expectCueTimes(const QString& path, const std::vector<std::pair<double, double>>& expected)
    {
        const auto times = probedCueTimes(path);
        ASSERT_EQ(times.size(), expected.size()) << path.toStdString();
        for (size_t i = 0; i < times.size(); ++i) {
            // The files hold whole milliseconds while the expected times may be finer, so a little
            // over one millisecond of difference is allowed.
            EXPECT_NEAR(times[i].first, expected[i].first, 0.0011) << path.toStdString() << " cue " << i;
            EXPECT_NEAR(times[i].second, expected[i].second, 0.0011) << path.toStdString() << " cue " << i;
        }
    }
};

// Brings cues into the start and end pairs that expectCueTimes compares.
std::vector<std::pair<double, double>> spans(const std::vector<SubtitleExporter::Cue>& cues)
{
    std::vector<std::pair<double, double>> result;
    for (const auto& cue : cues)
        result.emplace_back(cue.start, cue.end);
    return result;
}

} // namespace

TEST_F(ExportReadersTest, SubtitleFilesReadWithTheirCuesTimesAndText)
{
    // The name becomes the file name, so it must be unique or one take would overwrite another's
    // files.
    const struct {
        const char* name;
        QString text;
        std::vector<AlignmentSample> samples;
    } takes[] = {
        { "long-take", longTakeText, longTakeSamples },
        { "crowded-take", crowdedTakeText, crowdedTakeSamples },
        { "accented-take", accentedTakeText(), accentedTakeSamples },
        { "markup-take", markupTakeText, markupTakeSamples },
    };
    for (const auto& take : takes) {
        SCOPED_TRACE(take.name);
        const TokenizedScript script(take.text);
        const auto cues = SubtitleExporter::cues(script, take.samples, 42);
        // Without this check an exporter that gave no cues could pass, since zero packets would
        // equal zero cues.
        ASSERT_FALSE(cues.empty());
        const QString srt = SubtitleExporter::srt(cues);
        const QString srtPath = writeOutput(QString::fromLatin1(take.name) + QStringLiteral(".srt"), srt);
        const QString vttPath = writeOutput(
            QString::fromLatin1(take.name) + QStringLiteral(".vtt"), SubtitleExporter::vtt(script, take.samples, 42));
        const QString convertedPath = writeOutput(
            QString::fromLatin1(take.name) + QStringLiteral("-from-srt.vtt"), SubtitleExporter::vttFromSrt(srt));

        // The three files come by different routes: SRT from the cues, WebVTT straight from the
        // script and samples, and WebVTT converted from the SRT text. They must agree on the
        // number and times of the cues.
        for (const QString& path : { srtPath, vttPath, convertedPath }) {
            EXPECT_EQ(probedCueCount(path), int(cues.size())) << path.toStdString();
            expectCueTimes(path, spans(cues));
        }
        // Read back, the WebVTT files show the script's own text: the escapes decode to it.
        EXPECT_EQ(asSrtByFfmpeg(vttPath), srt);
        // This compares the whole text, so numbering, timecodes and line breaks must also survive
        // the conversion and the way back.
        EXPECT_EQ(asSrtByFfmpeg(convertedPath), srt);
    }
}

TEST_F(ExportReadersTest, ChapterFileReadsWithItsTitles)
{
    const QString path = writeOutput(QStringLiteral("chapters.vtt"), ChapterExporter::webVTTChapters(sampleChapters()));
    EXPECT_EQ(probedCueCount(path), 2);
    expectCueTimes(path, { { 0, 12.5 }, { 12.5, 754.5 } });
    // The second title holds markup characters and an arrow, which must come back as plain text.
    // Its end, 754.5 s, is 12 minutes and 34.5 seconds.
    EXPECT_EQ(asSrtByFfmpeg(path),
        QStringLiteral("1\n00:00:00,000 --> 00:00:12,500\nWhy breathing\n\n"
                       "2\n00:00:12,500 --> 00:12:34,500\nSalt & <pepper> --> four six\n\n"));
}

TEST_F(ExportReadersTest, FcpxmlIsWellFormedWithTheTitleAndMarkers)
{
    // The title and readTitle differ only for the odd title: XML 1.0 has no way to hold character
    // 7, not even as a reference, so it must be gone, while the markup characters and quotes come
    // back unescaped. Its two marker times, not a number and 1e300, must still give two markers.
    const struct {
        const char* name;
        std::vector<double> markers;
        QString title;
        int markerCount;
        QString readTitle;
    } documents[] = {
        { "markers.fcpxml", sampleMarkers, sampleMarkersTitle, 3, sampleMarkersTitle },
        { "no-markers.fcpxml", {}, QStringLiteral("Intro"), 0, QStringLiteral("Intro") },
        { "odd-title.fcpxml", { std::nan(""), 1e300 }, QStringLiteral("Bell") + QChar(7) + QStringLiteral("<&>\"'"), 2,
            QStringLiteral("Bell<&>\"'") },
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        const QString path = writeOutput(QLatin1String(d.name), ChapterExporter::fcpxml(d.markers, 83.5, d.title));
        // With --noout the document is not printed, and the exit code tells whether it parsed.
        // This checks well-formed XML, not a schema.
        const ToolRun check = runTool(QStringLiteral("xmllint"), { "--noout", path });
        EXPECT_TRUE(check.finished && check.exitCode == 0) << check.err.toStdString();

        // The path counts only markers that are direct children of a clip, so a marker placed
        // elsewhere would be missed.
        const ToolRun count = runTool(QStringLiteral("xmllint"), { "--xpath", "count(//clip/marker)", path });
        EXPECT_EQ(count.out.trimmed(), QString::number(d.markerCount)) << count.err.toStdString();
        for (const char* xpath : { "string(/fcpxml/library/event/project/@name)", "string(//spine/clip/@name)" }) {
            const ToolRun name = runTool(QStringLiteral("xmllint"), { "--xpath", QLatin1String(xpath), path });
            // xmllint ends the string with a line feed.
            EXPECT_EQ(name.out.chopped(name.out.endsWith(u'\n') ? 1 : 0), d.readTitle)
                << xpath << " " << name.err.toStdString();
        }
    }
}
