// ctest-labels: capture
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include "support/Await.h"
#include "support/Ffmpeg.h"
#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace velmora::test {
namespace {

// Records takes from a synthetic camera and tone and inspects the files with ffprobe. Each take
// follows the same order: attach the sources, run the session, start recording, wait until
// recordedSeconds() has come far enough, stop, then wait for recordingFinished. The waits keep the
// event loop turning. For an interrupted take the test program starts itself again as a child
// process, follows the progress the child prints, and kills it in the middle of recording.
const QString camera = QString::fromLatin1(SyntheticCaptureDevices::cameraID);
const QString microphone = QString::fromLatin1(SyntheticCaptureDevices::microphoneID);

// The synthetic camera at a small size: what is checked here does not depend on it.
std::unique_ptr<FfmpegCaptureEngine> makeEngine()
{
    FfmpegCaptureEngine::Options options;
    options.highSize = QSize(320, 240);
    options.framesPerSecond = 30;
    options.x264Preset = QStringLiteral("ultrafast");
    return std::make_unique<FfmpegCaptureEngine>(std::make_unique<SyntheticCaptureDevices>(), options);
}

// Starts the session with both synthetic sources attached.
void attachAndRun(FfmpegCaptureEngine& engine)
{
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(failureOf(await(engine.setCamera(camera))), std::nullopt);
    ASSERT_EQ(failureOf(await(engine.setMicrophone(microphone))), std::nullopt);
    ASSERT_TRUE(await(engine.setRunning(true)));
}

// Lets the session run until the take has `seconds` of pictures, within a generous bound.
bool recordUntil(const FfmpegCaptureEngine& engine, double seconds)
{
    // At most 1200 waits of 50 ms, about a minute. The value is read again after the loop, so the
    // result tells a take that got there from one that ran out of time.
    for (int i = 0; i < 1200 && engine.recordedSeconds() < seconds; ++i)
        QTest::qWait(50);
    return engine.recordedSeconds() >= seconds;
}

double number(const QJsonValue& value)
{
    return value.toString().toDouble();
}

TEST(FfmpegCaptureEngineTest, RecordsATakeWithPicturesAndSoundWhileFeedingPreviewAndMeter)
{
    TempDir dir;
    auto engine = makeEngine();
    // Atomic, so that the counts hold whichever thread the engine calls the sink and the tap on.
    std::atomic<int> frames = 0;
    std::atomic<long long> samples = 0;
    engine->setFrameSink([&](const QImage& frame) {
        if (frame.size() == QSize(320, 240))
            ++frames;
    });
    // A block holds the samples of all channels, so 960 values in 2 channels count as 480.
    engine->setAudioTap(
        [&](std::span<const float> block, int channels) { samples += qsizetype(block.size()) / channels; });
    attachAndRun(*engine);
    EXPECT_EQ(engine->cameraFrameSize(), QSize(320, 240));

    const QString path = dir.file(QStringLiteral("tagning.mov"));
    ASSERT_EQ(failureOf(await(engine->startRecording(path))), std::nullopt);
    ASSERT_TRUE(recordUntil(*engine, 5.0));
    // The spy is connected before the stop, so the signal's arguments are there to be read
    // afterwards.
    QSignalSpy finished(engine.get(), &CaptureBackEnd::recordingFinished);
    engine->stopRecording();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.first().at(0).toString(), path);
    EXPECT_FALSE(finished.first().at(1).value<std::optional<CaptureFailure>>().has_value());
    EXPECT_EQ(engine->recordedSeconds(), 0);

    // Five seconds at 30 frames a second give about 150, which leaves room for a slow machine.
    EXPECT_GT(frames.load(), 100);
    EXPECT_GT(samples.load(), 4 * 48000);

    const QJsonObject probe = ffprobe(path);
    QStringList codecs;
    for (const QJsonValue& stream : probe.value("streams").toArray())
        codecs << stream.toObject().value("codec_name").toString();
    EXPECT_EQ(codecs, (QStringList { "h264", "aac" }));
    const double duration = number(probe.value("format").toObject().value("duration"));
    // The take had at least 5 s when it was stopped; the upper bound allows for the time the stop
    // itself takes.
    EXPECT_GT(duration, 4.8);
    EXPECT_LT(duration, 6.5);
    EXPECT_EQ(engine->lastTakeStatistics().droppedFrames, 0);

    // A second take never writes over the first.
    const auto again = await(engine->startRecording(path));
    // A call that wrongly succeeds has no failure, so value_or() supplies a default one to
    // compare.
    EXPECT_EQ(failureOf(again).value_or(CaptureFailure {}).kind, CaptureError::WriteFailed);
    EXPECT_EQ(ffprobe(path), probe);
}

TEST(FfmpegCaptureEngineTest, RefusesDevicesThatDiscoveryDoesNotList)
{
    auto engine = makeEngine();
    // Each case keeps a function, not a task, so the attempt begins inside the loop, under the
    // trace that names it.
    struct Case {
        const char* name;
        std::function<QCoro::Task<CaptureResult<void>>(FfmpegCaptureEngine&)> attach;
    };
    const Case cases[] = {
        { "a camera node nobody listed",
            [](FfmpegCaptureEngine& e) { return e.setCamera(QStringLiteral("/dev/video9")); } },
        { "a filter graph as camera",
            [](FfmpegCaptureEngine& e) { return e.setCamera(QStringLiteral("lavfi:movie=/etc/passwd")); } },
        { "the tone as camera", [](FfmpegCaptureEngine& e) { return e.setCamera(microphone); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            failureOf(await(c.attach(*engine))).value_or(CaptureFailure {}).kind, CaptureError::DeviceUnavailable);
        // The cases share one engine, so this also shows that no earlier refusal left a camera
        // behind.
        EXPECT_EQ(engine->cameraFrameSize(), std::nullopt);
    }
    // A failed change keeps the camera that was attached.
    ASSERT_EQ(failureOf(await(engine->setCamera(camera))), std::nullopt);
    EXPECT_TRUE(await(engine->setCamera(microphone)).failure().kind == CaptureError::DeviceUnavailable);
    EXPECT_EQ(engine->cameraFrameSize(), QSize(320, 240));
}

// The child of the next test: records into the file it is given and reports how far it got,
// until it is killed.
TEST(FfmpegCaptureEngineTest, ChildRecordsUntilKilled)
{
    // The variable is set only by the parent test; in an ordinary run of the whole suite this test
    // skips instead of recording forever.
    const QString path = qEnvironmentVariable("VELMORA_CAPTURE_CHILD_TAKE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of KilledTakeStillPlaysToWhereItGot";
    auto engine = makeEngine();
    attachAndRun(*engine);
    ASSERT_EQ(failureOf(await(engine->startRecording(path))), std::nullopt);
    while (true) {
        QTest::qWait(100);
        // std::endl flushes every line. Without that the output would sit in the buffer of the
        // pipe's writer and the parent would learn of the progress late.
        std::cout << "recorded " << engine->recordedSeconds() << std::endl;
    }
}

TEST(FfmpegCaptureEngineTest, KilledTakeStillPlaysToWhereItGot)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("avbruten.mov"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_CAPTURE_CHILD_TAKE"), path);
    child.setProcessEnvironment(environment);
    // The same executable, filtered down to the one test that records.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=FfmpegCaptureEngineTest.ChildRecordsUntilKilled") });
    ASSERT_TRUE(child.waitForStarted(10000));

    double reached = 0;
    for (int i = 0; i < 600 && reached < 3.5; ++i) {
        child.waitForReadyRead(100);
        // Only whole lines are parsed, so a number cut off by the pipe is not misread. "recorded "
        // has nine characters: from "recorded 3.6" mid(9) leaves 3.6.
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("recorded "))
                reached = line.mid(9).toDouble();
        }
    }
    ASSERT_GE(reached, 3.5) << child.readAllStandardError().toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    // QProcess reports an end by signal as CrashExit. A normal exit would mean that the child
    // stopped by itself and the file was not cut off.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // Every whole fragment (one a second) before the kill decodes. On a loaded machine the encoder
    // may lag the recording clock by a few seconds, so only a whole fragment is certain.
    const QJsonObject probe = ffprobe(path);
    ASSERT_EQ(probe.value("streams").toArray().size(), 2);
    const double duration = number(probe.value("format").toObject().value("duration"));
    EXPECT_GE(duration, 1.0);
    // The child goes on recording between its last line read here and the kill, so the file may be
    // longer than `reached`: with 3.6 reported, up to 5.1 passes.
    EXPECT_LE(duration, reached + 1.5);
}

} // namespace
} // namespace velmora::test
