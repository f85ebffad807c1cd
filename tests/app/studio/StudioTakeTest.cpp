// ctest-labels: take
#include "StudioFixture.h"

#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/Ffmpeg.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace velmora::test {
namespace {

// Records takes with a studio that has no screen and checks what each one leaves behind: the list
// entry, the status text, the signals and the files in the take folder. One test records with the
// real FFmpeg engine on synthetic devices; the others drive the fake back end by setting its
// recorded time, speaking through the fake speech session and emitting recordingFinished
// themselves. Virtual time moves only when a test advances the clock, so the studio reads the
// engine's time at known moments. A studio must have been started, with its camera ready, before a
// take begins.
class StudioTakeTest : public StudioFixture {
protected:
    std::unique_ptr<StudioModel> readyStudio(const Script& script)
    {
        auto studio = makeStudio(script);
        // Voice mode lets the words committed by the fake speech session move the prompter, which
        // is what subtitles are made from.
        studio->prompter().setMode(PromptMode::Voice);
        await(studio->start());
        EXPECT_TRUE(studio->cameraReady());
        return studio;
    }

    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison of its contents.
    static QString read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The files of the take folder, by name.
    QStringList takeFiles(const StudioModel& studio) const
    {
        return QDir(studio.takesDirectory()).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(StudioTakeTest, ARecordedSyntheticTakeIsListedFirstWithPictureAndSound)
{
    FfmpegCaptureEngine::Options options;
    // A small picture and the fastest preset keep the real encoding cheap.
    options.highSize = QSize(320, 240);
    options.x264Preset = QStringLiteral("ultrafast");
    // readyStudio() is not used here because it makes its studio without passing an engine.
    auto studio = makeStudio(makeScript(6), nullptr,
        std::make_unique<FfmpegCaptureEngine>(std::make_unique<SyntheticCaptureDevices>(), options));
    await(studio->start());
    ASSERT_TRUE(studio->cameraReady()) << studio->statusMessage().value_or(QString()).toStdString();
    QSignalSpy saved(studio.get(), &StudioModel::takeSaved);

    studio->startRecording();
    ASSERT_TRUE(studio->isRecording());
    // The take's clock reads the engine every half second.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(seconds(0.5));
            return studio->elapsed() >= 3.0;
        },
        60000));
    studio->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studio->isRecording(); }, 30000));
    ASSERT_EQ(saved.count(), 1);

    const Take take = studio->takes().first();
    // The spy keeps signal arguments as variants, so the take is unpacked before it is compared
    // with the listed one.
    EXPECT_EQ(saved.first().first().value<Take>(), take);
    EXPECT_EQ(take.duration, studio->elapsed());
    // The virtual clock has stood still since the last poll, so the date can be compared exactly.
    EXPECT_EQ(take.date, clock.now());
    EXPECT_EQ(studio->statusMessage(), QStringLiteral("Tagning sparad ✓")) << "nobody was followed: no subtitles";
    EXPECT_EQ(take.srtURL, std::nullopt);
    ASSERT_TRUE(QFileInfo(take.url.toLocalFile()).dir() == QDir(studio->takesDirectory()));

    const QJsonObject probe = ffprobe(take.url.toLocalFile());
    QStringList kinds;
    for (const QJsonValue& stream : probe.value("streams").toArray())
        kinds << stream.toObject().value("codec_type").toString();
    // Sorting makes the check independent of the order in which the streams were written.
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList { "audio", "video" }));
    // ffprobe gives the duration as text. A missing value becomes 0 and fails the lower bound.
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    // The engine runs in real time beside the polled clock, so the file is not exactly as long as
    // the 3.0 s or more that were read; the range leaves room on both sides.
    EXPECT_GE(duration, 2.5);
    EXPECT_LE(duration, 4.5);
}

TEST_F(StudioTakeTest, AFollowedTakeWritesSubtitlesAndItsRetakeMarkersBesideTheMovie)
{
    auto studio = readyStudio(Script { QUuid::createUuid(), QStringLiteral("Välkommen"),
        QStringLiteral("Hello and welcome to the course. Today we start."), QStringLiteral("en-US"), {}, {} });
    // Both signals write to one list, because two separate spies could not tell which came first.
    QStringList order;
    QObject::connect(studio.get(), &StudioModel::takeSaved, [&] { order << QStringLiteral("saved"); });
    QObject::connect(studio.get(), &StudioModel::takeFinalized, [&] { order << QStringLiteral("finalized"); });

    studio->startRecording();
    for (qsizetype word = 0; word < 9; ++word) {
        // The engine's time is set before each commit so that the word gets that time: word 0 is
        // spoken at 0.4 s and word 8, the last of the nine, at 3.6 s.
        capture->recorded = 0.4 * double(word + 1);
        speech.session().commit(at(word));
    }
    // The retake asked for after the elapsed time was last read: the clip still covers it.
    capture->recorded = 3.5;
    // Advancing the clock makes the studio read 3.5 s. The later change to 3.9 s is followed by no
    // advance, so the take's duration stays 3.5 while the retake is marked at 3.9.
    clock.advance(seconds(3.5));
    capture->recorded = 3.9;
    speech.session().command(VoiceCommand::retake);
    studio->stopRecording();
    const QString movie = studio->takesDirectory() + QStringLiteral("/tagning-20260101-120003.mov");
    emit capture->recordingFinished(movie, std::nullopt);

    // The back end's signal is handled before emit returns, so the results can be checked without
    // waiting.
    EXPECT_EQ(order, (QStringList { "saved", "finalized" }));
    EXPECT_FALSE(studio->isRecording());
    EXPECT_EQ(studio->statusMessage(), QStringLiteral("Tagning sparad med undertexter ✓"));
    const Take take = studio->takes().first();
    EXPECT_EQ(take.url, QUrl::fromLocalFile(movie));
    const QString stem = studio->takesDirectory() + QStringLiteral("/tagning-20260101-120003");
    EXPECT_EQ(take.srtURL, QUrl::fromLocalFile(stem + QStringLiteral(".srt")));
    EXPECT_DOUBLE_EQ(take.duration, 3.5);

    const QString srt = read(stem + QStringLiteral(".srt"));
    // The first cue must begin within the first second, as its first word was spoken at 0.4 s.
    EXPECT_TRUE(srt.startsWith(QStringLiteral("1\n00:00:00,"))) << srt.toStdString();
    EXPECT_TRUE(srt.contains(QStringLiteral("Hello and welcome"))) << srt.toStdString();
    EXPECT_TRUE(srt.contains(QStringLiteral("Today we start."))) << srt.toStdString();
    // The marker list shows whole seconds, rounded down: 3.9 s becomes 0:03.
    EXPECT_EQ(read(stem + QStringLiteral(".markörer.txt")), QStringLiteral("0:03  ta om #1\n"));
    // 3.9 s is frame 117 of 30; the clip runs a frame past it, not to the 3.5 s last read.
    const QString fcpxml = read(stem + QStringLiteral(".fcpxml"));
    EXPECT_TRUE(fcpxml.contains(QStringLiteral("start=\"117/30s\""))) << fcpxml.toStdString();
    EXPECT_TRUE(fcpxml.contains(QStringLiteral("duration=\"118/30s\""))) << fcpxml.toStdString();
    EXPECT_TRUE(fcpxml.contains(QStringLiteral("Välkommen")));
}

TEST_F(StudioTakeTest, AFailedTakeIsNotListedAndWritesNothing)
{
    auto studio = readyStudio(makeScript(6));
    QSignalSpy finalized(studio.get(), &StudioModel::takeFinalized);
    studio->startRecording();
    capture->recorded = 1;
    // A word is followed first, so there is material for subtitles that the failure must keep from
    // being written.
    speech.session().commit(at(1));
    emit capture->recordingFinished(studio->takesDirectory() + QStringLiteral("/tagning.mov"),
        captureFailure(CaptureError::WriteFailed, QStringLiteral("disk full")));
    EXPECT_FALSE(studio->isRecording());
    EXPECT_TRUE(studio->takes().isEmpty());
    EXPECT_TRUE(studio->statusMessage()->startsWith(QStringLiteral("Inspelningen misslyckades: ")));
    // A failed take is finalized too, so code waiting for the end of a take is released.
    EXPECT_EQ(finalized.count(), 1);
    EXPECT_EQ(takeFiles(*studio), QStringList {});
}

TEST_F(StudioTakeTest, WaitingForTheTakeEndsWhenItIsFinalizedOrAtTheTimeLimit)
{
    auto studio = readyStudio(makeScript(6));

    // The take's work ends: the wait is over at once.
    studio->startRecording();
    // The task runs up to its first suspension during the call, so the stop has been requested
    // before the next line.
    QCoro::Task<> finished = studio->stopAndAwaitFinalize(seconds(8));
    EXPECT_FALSE(finished.isReady());
    emit capture->recordingFinished(studio->takesDirectory() + QStringLiteral("/a.mov"), std::nullopt);
    // No time has to pass: the wait is not a look at the clock now and then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.isReady(); }, 10000));

    // The engine never reports: the wait ends after the limit, not before.
    studio->startRecording();
    QCoro::Task<> stuck = studio->stopAndAwaitFinalize(seconds(8));
    clock.advance(seconds(7.9));
    // Pending events are handled first, so a wait that had ended too early would be noticed here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stuck.isReady());
    clock.advance(seconds(0.1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stuck.isReady(); }, 10000));
    EXPECT_TRUE(studio->isRecording()) << "the take finishes by itself later";
}

} // namespace
} // namespace velmora::test
