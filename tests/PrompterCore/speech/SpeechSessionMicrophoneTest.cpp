// ctest-labels: e2e-mic
#include "PrompterCore/speech/SpeechSession.h"
#include "platform/clock/SystemClock.h"

#include "app/shell/SpeechWiring.h"

#include "support/Results.h"
#include "tests/PrompterCore/speech/FollowedReading.h"
#include "tests/platform/audio/VirtualMicrophone.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace velmora;
namespace speech = velmora::test::speech;

namespace {

// Plays 16 kHz mono 16-bit audio into the pipe at the pace of real time, 100 ms at a time, then
// silence until told to stop (or for at most `silenceSeconds`), on a thread of its own.
class Speaker {
public:
    Speaker(QString pipe, QByteArray audio, double silenceSeconds)
        : m_pipe(std::move(pipe))
        , m_audio(std::move(audio))
        , m_silenceChunks(int(silenceSeconds * 10))
    {
    }
    ~Speaker()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Calls `done` on the speaker's thread when it has finished.
    void play(std::function<void()> done)
    {
        m_thread = std::thread([this, done = std::move(done)] {
            speak();
            done();
        });
    }
    void stopSilence() { m_silent = true; }
    bool failed() const { return m_failed; }

private:
    void speak()
    {
        // Without a reader (the server gone) the pipe cannot be opened, rather than blocking.
        const int fd = ::open(m_pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0 || ::fcntl(fd, F_SETFL, 0) < 0) {
            m_failed = true;
            return;
        }
        constexpr qsizetype chunk = 1600 * 2;
        const QByteArray quiet(chunk, '\0');
        auto next = std::chrono::steady_clock::now();
        const auto write = [&](const char* data, qsizetype size) {
            next += std::chrono::milliseconds(100);
            m_failed = m_failed || ::write(fd, data, size_t(size)) != size;
            std::this_thread::sleep_until(next);
        };
        for (qsizetype pos = 0; pos < m_audio.size() && !m_failed && !m_quit; pos += chunk)
            write(m_audio.constData() + pos, std::min(chunk, m_audio.size() - pos));
        for (int i = 0; i < m_silenceChunks && !m_silent && !m_failed && !m_quit; ++i)
            write(quiet.constData(), quiet.size());
        ::close(fd);
    }

    QString m_pipe;
    QByteArray m_audio;
    int m_silenceChunks;
    std::atomic<bool> m_silent { false };
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_failed { false };
    std::thread m_thread;
};

} // namespace

// The spoken script is played into a virtual microphone at the pace of real time and followed
// through the session's own microphone handling: Qt's audio source, the transcriber back end's
// level meter and conversion, the real recogniser, the follow engine.
TEST(SpeechSessionMicrophoneTest, FollowsAScriptSpokenIntoTheMicrophone)
{
    velmora::test::VirtualMicrophone microphone;
    if (const std::optional<QString> problem = microphone.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no virtual microphone, PulseAudio could not start: " + problem->toStdString());

    const TokenizedScript script(speech::readingText());
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenReading(&error);
    ASSERT_TRUE(audio) << error.toStdString();

    ASSERT_TRUE(QCoro::waitFor(SpeechWiring::requestPermissions())) << "Qt sees no audio input";
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id(), QByteArray("vmic"));

    // Real time: the speaker talks at its own pace.
    SystemClock clock;
    PocketSphinxRecognizer* recognizer = nullptr;
    SpeechSession session(script, QLocale(QLocale::English, QLocale::UnitedStates), FollowConfig(), clock,
        speech::wiredBackends(recognizer));
    speech::FollowedReading reading;
    reading.listenTo(session);
    int levels = 0;
    float loudest = 0;
    QObject::connect(&session, &ListeningSession::audioLevel, [&](float level) {
        ++levels;
        loudest = std::max(loudest, level);
    });
    const std::optional<SpeechFailure> failure = failureOf(QCoro::waitFor(session.start(false)));
    ASSERT_FALSE(failure) << failure->text().toStdString();
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(session.engineKind(), SpeechEngineKind::transcriber);
    EXPECT_FALSE(session.audioFeed());

    // Speak, then stay quiet until the last words are in (a few seconds at most).
    QEventLoop loop;
    Speaker speaker(microphone.pipe(), QByteArray(audio->constData<char>(), audio->byteCount()), 5);
    reading.onCommitted = [&speaker, last = script.size() - 1](qsizetype index) {
        if (index >= last)
            speaker.stopSilence();
    };
    speaker.play([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
    ASSERT_FALSE(speaker.failed()) << "the pipe could not be written";
    speech::drain(*recognizer);
    QCoro::waitFor(session.stop());

    speech::printSummary(reading, script);
    EXPECT_GT(levels, 0);
    EXPECT_GT(loudest, 0.3f);
    EXPECT_TRUE(reading.errors.isEmpty()) << reading.errors.join(u'\n').toStdString();
    EXPECT_GE(double(reading.furthest() + 1), 0.9 * double(script.size()));
    EXPECT_LE(reading.largestFallBack(), 3);
}
