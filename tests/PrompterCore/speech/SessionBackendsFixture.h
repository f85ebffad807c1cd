#pragma once

#include "PrompterCore/speech/SpeechSession.h"
#include "platform/clock/VirtualClock.h"
#include "tests/PrompterCore/speech/FakeSpeechRecognizer.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// Speech sessions on fake recognisers and microphones, for the session's and the transcriber's
// tests: the test hands out the recognisers' results and the microphones' buffers, and every
// wait runs on virtual time.
namespace velmora::test {

// The audio that reached a recogniser's tasks: the format of the latest buffer and the frames
// of all of them.
struct HeardAudio {
    QAudioFormat format;
    qint64 frames = 0;
};

// A fake task that also notes the audio it is given.
class ListeningTask final : public RecognitionTask {
public:
    ListeningTask(std::shared_ptr<FakeRecognitionTask> task, std::shared_ptr<HeardAudio> heard)
        : m_task(std::move(task))
        , m_heard(std::move(heard))
    {
    }

    void append(const QAudioBuffer& buffer) override
    {
        m_heard->format = buffer.format();
        m_heard->frames += buffer.frameCount();
        m_task->append(buffer);
    }
    void endAudio() override { m_task->endAudio(); }
    void cancel() override { m_task->cancel(); }

private:
    std::shared_ptr<FakeRecognitionTask> m_task;
    std::shared_ptr<HeardAudio> m_heard;
};

// A recogniser whose preparation takes the time the test sets, on the virtual clock; its tasks
// go to a log the test keeps.
class SlowRecognizer final : public SpeechRecognizer {
public:
    SlowRecognizer(std::shared_ptr<FakeTaskLog> log, VirtualClock& clock, Clock::Duration delay)
        : m_log(std::move(log))
        , m_clock(clock)
        , m_delay(delay)
    {
    }

    QString engineName() const override { return QStringLiteral("Slow"); }
    bool supportsOnDeviceRecognition() const override { return false; }
    QCoro::Task<std::optional<QString>> prepare(QStringList) override
    {
        co_await m_clock.sleep(m_delay);
        co_return std::nullopt;
    }
    std::shared_ptr<RecognitionTask> startTask(const Request& request, ResultHandler handler) override
    {
        auto task = std::make_shared<FakeRecognitionTask>(request, std::move(handler));
        m_log->push_back(task);
        return std::make_shared<ListeningTask>(task, heard);
    }

    std::shared_ptr<HeardAudio> heard = std::make_shared<HeardAudio>();

private:
    std::shared_ptr<FakeTaskLog> m_log;
    VirtualClock& m_clock;
    Clock::Duration m_delay;
};

// The fixture's one microphone line: what the test pushes reaches the back end that opened it,
// for as long as that back end keeps it open.
struct MicrophoneLine {
    QAudioFormat format;
    AudioInput::BufferHandler handler;
    int opened = 0;

    bool isOpen() const { return bool(handler); }
    bool push(const QAudioBuffer& buffer)
    {
        if (!handler)
            return false;
        handler(buffer);
        return true;
    }
};

class LineInput final : public AudioInput {
public:
    explicit LineInput(std::shared_ptr<MicrophoneLine> line)
        : m_line(std::move(line))
    {
    }
    ~LineInput() override { stop(); }

    QAudioFormat format() const override { return m_line->format; }
    std::optional<QString> start(BufferHandler handler) override
    {
        m_line->handler = std::move(handler);
        ++m_line->opened;
        m_started = true;
        return std::nullopt;
    }
    void stop() override
    {
        if (m_started)
            m_line->handler = nullptr;
        m_started = false;
    }

private:
    std::shared_ptr<MicrophoneLine> m_line;
    bool m_started = false;
};

inline QAudioFormat audioFormat(int rate, int channels, QAudioFormat::SampleFormat sampleFormat)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Hands every object what was posted to it, including what that posts in turn.
inline void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

class SessionBackendsFixture : public testing::Test {
protected:
    SessionBackendsFixture()
    {
        for (const QString& root : { sessionModels, transcriberModels, classicModels })
            installModel(root, QStringLiteral("sv-SE"));
    }

    // A model folder the inventory lists: an acoustic model's "mdef" and a dictionary.
    static void installModel(const QString& root, const QString& locale)
    {
        QDir(root).mkpath(locale);
        writeAll(root + u'/' + locale + QStringLiteral("/mdef"), {});
        writeAll(root + u'/' + locale + QStringLiteral("/words.dict"), {});
    }

    std::unique_ptr<TranscriberBackend> makeTranscriber()
    {
        auto backend = std::make_unique<TranscriberBackend>(
            TranscriberModelInventory(SpeechModelInventory({ transcriberModels })),
            [this](const QLocale&) {
                auto recognizer = std::make_unique<SlowRecognizer>(transcriberTasks, clock, prepareDelay);
                recognizer->heard = heard;
                return recognizer;
            },
            [this]() -> std::unique_ptr<AudioInput> { return std::make_unique<LineInput>(microphone); });
        transcriber = backend.get();
        return backend;
    }

    std::unique_ptr<SFSpeechBackend> makeClassic()
    {
        return std::make_unique<SFSpeechBackend>(
            clock,
            [this](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
                if (!SpeechModelInventory({ classicModels }).find(locale))
                    return nullptr;
                return std::make_unique<SlowRecognizer>(classicTasks, clock, prepareDelay);
            },
            [this]() -> std::unique_ptr<AudioInput> { return std::make_unique<LineInput>(microphone); });
    }

    std::unique_ptr<SpeechSession> makeSession(const QString& text, const QLocale& locale)
    {
        SpeechSession::Backends backends;
        backends.transcriberModels = TranscriberModelInventory(SpeechModelInventory({ sessionModels }));
        backends.classicModels = SpeechModelInventory({ classicModels });
        backends.makeTranscriber = [this] { return makeTranscriber(); };
        backends.makeClassic = [this] { return makeClassic(); };
        return std::make_unique<SpeechSession>(TokenizedScript(text), locale, FollowConfig(), std::move(backends));
    }

    FakeRecognitionTask& transcriberTask() { return *transcriberTasks->back(); }
    FakeRecognitionTask& classicTask() { return *classicTasks->back(); }

    const QLocale swedish { QLocale::Swedish, QLocale::Sweden };
    VirtualClock clock;
    TempDir folder;
    // The models as the session sees them when it chooses the transcriber, as the transcriber
    // back end finds them when it starts, and as the classic back end sees them.
    QString sessionModels = folder.file(QStringLiteral("models"));
    QString transcriberModels = folder.file(QStringLiteral("transcriber-models"));
    QString classicModels = folder.file(QStringLiteral("classic-models"));
    Clock::Duration prepareDelay { 0 };
    std::shared_ptr<MicrophoneLine> microphone
        = std::make_shared<MicrophoneLine>(MicrophoneLine { audioFormat(16000, 1, QAudioFormat::Int16), {}, 0 });
    std::shared_ptr<FakeTaskLog> transcriberTasks = std::make_shared<FakeTaskLog>();
    std::shared_ptr<FakeTaskLog> classicTasks = std::make_shared<FakeTaskLog>();
    // What reached the transcriber's recogniser.
    std::shared_ptr<HeardAudio> heard = std::make_shared<HeardAudio>();
    TranscriberBackend* transcriber = nullptr;
};

} // namespace velmora::test
