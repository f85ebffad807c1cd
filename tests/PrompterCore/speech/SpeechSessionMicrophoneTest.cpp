// ctest-labels: e2e-mic
#include "PrompterCore/speech/SpeechSession.h"

#include "support/Results.h"
#include "tests/PrompterCore/speech/FollowedReading.h"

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

// A PulseAudio server of the test's own whose default source is a pipe: what is written into
// the pipe is what a microphone hears. Private runtime and home folders, an anonymous socket
// in the test's folder, no autospawn; the server is stopped with the object.
class VirtualMicrophone {
public:
    ~VirtualMicrophone()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Starts the server and points this process's audio clients at it; the reason when it
    // cannot start.
    std::optional<QString> start()
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("run"));
        QDir(m_folder.path()).mkpath(QStringLiteral("home"));
        QFile::setPermissions(m_folder.file(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = m_folder.file(QStringLiteral("native"));
        velmora::test::writeAll(m_folder.file(QStringLiteral("server.pa")),
            QStringLiteral(
                "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                "load-module module-pipe-source source_name=vmic file=%2 format=s16le rate=16000 channels=1\n"
                "set-default-source vmic\n"
                "load-module module-null-sink\n")
                .arg(socket, pipe())
                .toUtf8());
        velmora::test::writeAll(m_folder.file(QStringLiteral("client.conf")), "autospawn = no\n");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.file(QStringLiteral("run")));
        environment.insert(QStringLiteral("HOME"), m_folder.file(QStringLiteral("home")));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--system=false"), QStringLiteral("--use-pid-file=false"),
                QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                m_folder.file(QStringLiteral("server.pa")) });
        if (!m_server.waitForStarted(10000))
            return QStringLiteral("pulseaudio could not be run: ") + m_server.errorString();

        qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
        qputenv("PULSE_CLIENTCONFIG", m_folder.file(QStringLiteral("client.conf")).toUtf8());
        // Ready once the pipe source is listed; a server that ends or never gets there failed.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_server.state() == QProcess::NotRunning)
                break;
            QProcess list;
            list.start(QStringLiteral("pactl"),
                { QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources") });
            if (list.waitForFinished(5000) && list.exitCode() == 0 && list.readAllStandardOutput().contains("vmic"))
                return std::nullopt;
            QThread::msleep(100);
        }
        return QStringLiteral("pulseaudio did not bring up the pipe source: ")
            + QString::fromUtf8(m_server.readAll()).trimmed();
    }

    QString pipe() const { return m_folder.file(QStringLiteral("mic.fifo")); }

private:
    velmora::test::TempDir m_folder;
    QProcess m_server;
};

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
    VirtualMicrophone microphone;
    if (const std::optional<QString> problem = microphone.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no virtual microphone, PulseAudio could not start: " + problem->toStdString());

    const TokenizedScript script(speech::readingText());
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenReading(&error);
    ASSERT_TRUE(audio) << error.toStdString();

    ASSERT_TRUE(QCoro::waitFor(SpeechSession::services().requestPermissions())) << "Qt sees no audio input";
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id(), QByteArray("vmic"));

    PocketSphinxRecognizer* recognizer = nullptr;
    SpeechSession::Backends backends;
    backends.makeTranscriber = [&recognizer] {
        return std::make_unique<TranscriberBackend>(TranscriberModelInventory(), [&recognizer](const QLocale& locale) {
            auto created = PocketSphinxRecognizer::create(locale);
            recognizer = created.get();
            return std::unique_ptr<SpeechRecognizer>(std::move(created));
        });
    };
    SpeechSession session(script, QLocale(QLocale::English, QLocale::UnitedStates), FollowConfig(), backends);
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
