// ctest-labels: capture
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/capture/SystemCaptureDevices.h"

#include "platform/audio/VirtualMicrophone.h"
#include "support/Await.h"
#include "support/Ffmpeg.h"
#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace velmora::test {
namespace {

// Writes a steady sine tone of `amplitude` (full scale 1) into the microphone's pipe, 16 kHz mono
// 16-bit, in real time, until destroyed.
class Tone {
public:
    // The thread starts here and owns its copies of the pipe's path and the amplitude, so the
    // caller's string may go away. A pipe that cannot be opened ends the thread without a tone.
    Tone(const QString& pipe, double amplitude)
    {
        m_thread = std::thread([this, pipe, amplitude] {
            // O_NONBLOCK makes the open fail at once when nothing reads the pipe, where a plain
            // open would hang. Clearing the flags afterwards lets each write wait for room.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0 || ::fcntl(fd, F_SETFL, 0) < 0)
                return;
            std::vector<int16_t> chunk(1600);
            long long sample = 0;
            auto next = std::chrono::steady_clock::now();
            while (!m_quit) {
                // `sample` runs on across chunks, so the sine has no jump where one chunk meets
                // the next.
                for (int16_t& value : chunk)
                    value
                        = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * double(sample++) / 16000)));
                if (::write(fd, chunk.data(), chunk.size() * sizeof(int16_t)) < 0)
                    break;
                // The deadline moves by the length of a chunk (1600 samples at 16000 a second are
                // 100 ms) from the previous deadline, not from now, so the time spent computing
                // and writing does not add up to a drift.
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        });
    }
    ~Tone()
    {
        m_quit = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_quit = false;
    std::thread m_thread;
};

TEST(CaptureMicrophoneTest, RecordsASoundServerSourceAtTheLevelItHears)
{
    VirtualMicrophone microphone;
    if (const std::optional<QString> why = microphone.start())
        VELMORA_SKIP_WITHOUT_SERVICE(why->toStdString());
    // Declared after the microphone and so destroyed before it: the writing thread has ended by
    // the time the server is stopped.
    Tone tone(microphone.pipe(), 0.5);

    FfmpegCaptureEngine::Options options;
    options.highSize = QSize(320, 240);
    options.x264Preset = QStringLiteral("ultrafast");
    FfmpegCaptureEngine engine(std::make_unique<SystemCaptureDevices>(true), options);
    QStringList names;
    for (const CaptureDevice& device : engine.microphones())
        names << device.uniqueID;
    ASSERT_TRUE(names.contains(QStringLiteral("vmic"))) << names.join(' ').toStdString();
    EXPECT_EQ(engine.defaultMicrophoneID(), QStringLiteral("vmic"));

    std::atomic<long long> heard = 0;
    engine.setAudioTap([&](std::span<const float> samples, int) { heard += qsizetype(samples.size()); });
    ASSERT_EQ(failureOf(await(engine.setCamera(QString::fromLatin1(SyntheticCaptureDevices::cameraID)))), std::nullopt);
    ASSERT_EQ(failureOf(await(engine.setMicrophone(QStringLiteral("vmic")))), std::nullopt);
    ASSERT_TRUE(await(engine.setRunning(true)));

    TempDir dir;
    const QString path = dir.file(QStringLiteral("ton.mov"));
    ASSERT_EQ(failureOf(await(engine.startRecording(path))), std::nullopt);
    for (int i = 0; i < 600 && engine.recordedSeconds() < 4; ++i)
        QTest::qWait(50);
    // wait() counts only a signal that arrives while it runs, so the test relies on the take
    // ending through the event loop, not inside stopRecording().
    QSignalSpy finished(&engine, &CaptureBackEnd::recordingFinished);
    engine.stopRecording();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_GT(heard.load(), 0);

    // A sine of amplitude 0.5 has an RMS of 0.354: -9.0 dB of full scale.
    const std::optional<double> level = soundLevel(path, 1);
    ASSERT_TRUE(level.has_value());
    // With 1.5 dB either way a level of -10.5 to -7.5 passes; half the amplitude would give -15
    // and fail.
    EXPECT_NEAR(*level, 20 * std::log10(0.5 / std::sqrt(2.0)), 1.5);
}

} // namespace
} // namespace velmora::test
