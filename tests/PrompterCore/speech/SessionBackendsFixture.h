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
    QCoro::Task<std::optional<QString>> prepare(QStringList, QStringList) override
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
// for as long as that back end keeps it open. With `refusal` set, opening it fails so.
struct MicrophoneLine {
    QAudioFormat format;
    AudioInput::BufferHandler handler;
    int opened = 0;
    std::optional<AudioInputFailure> refusal;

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
    StartResult start(BufferHandler handler) override
    {
        if (m_line->refusal)
            return StartResult::failure(*m_line->refusal, QStringLiteral("the line is not open to us"));
        m_line->handler = std::move(handler);
        ++m_line->opened;
        m_started = true;
        return StartResult();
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

// Hands every object what was posted to it so far, but not what that posts in turn: a back end
// takes its recogniser's results and puts the updates into its stream, and the session's pump,
// woken by them, has not read them yet.
inline void deliverPosted()
{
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

    // Recognisers for the locales of a model folder, whose tasks go to `tasks`.
    RecognizerRun::RecognizerFactory recognizers(const QString& models, std::shared_ptr<FakeTaskLog> tasks)
    {
        return [this, models, tasks](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
            if (!SpeechModelInventory({ models }).find(locale))
                return nullptr;
            auto recognizer = std::make_unique<SlowRecognizer>(tasks, clock, prepareDelay);
            recognizer->heard = heard;
            return recognizer;
        };
    }

    RecognizerRun::AudioInputFactory microphones()
    {
        return [this]() -> std::unique_ptr<AudioInput> { return std::make_unique<LineInput>(microphone); };
    }

    std::unique_ptr<TranscriberBackend> makeTranscriber()
    {
        return std::make_unique<TranscriberBackend>(
            TranscriberModelInventory(SpeechModelInventory({ transcriberModels })),
            recognizers(transcriberModels, transcriberTasks), microphones());
    }

    std::unique_ptr<SFSpeechBackend> makeClassic()
    {
        return std::make_unique<SFSpeechBackend>(clock, recognizers(classicModels, classicTasks), microphones());
    }

    SpeechSession::Backends backends()
    {
        return SpeechSession::Backends {
            TranscriberModelInventory(SpeechModelInventory({ sessionModels })),
            SpeechModelInventory({ classicModels }),
            recognizers(transcriberModels, transcriberTasks),
            recognizers(classicModels, classicTasks),
            microphones(),
        };
    }

    std::unique_ptr<SpeechSession> makeSession(const QString& text, const QLocale& locale)
    {
        return std::make_unique<SpeechSession>(TokenizedScript(text), locale, FollowConfig(), clock, backends());
    }

    FakeRecognitionTask& transcriberTask() { return *transcriberTasks->back(); }
    FakeRecognitionTask& classicTask() { return *classicTasks->back(); }

    const QLocale swedish { QLocale::Swedish, QLocale::Sweden };
    VirtualClock clock;
    TempDir folder;
    // The models as the session and its transcriber back end see them, as the transcriber's
    // recogniser finds them, and as the classic back end and its recogniser see them.
    QString sessionModels = folder.file(QStringLiteral("models"));
    QString transcriberModels = folder.file(QStringLiteral("transcriber-models"));
    QString classicModels = folder.file(QStringLiteral("classic-models"));
    Clock::Duration prepareDelay { 0 };
    std::shared_ptr<MicrophoneLine> microphone
        = std::make_shared<MicrophoneLine>(MicrophoneLine { audioFormat(16000, 1, QAudioFormat::Int16), {}, 0 });
    std::shared_ptr<FakeTaskLog> transcriberTasks = std::make_shared<FakeTaskLog>();
    std::shared_ptr<FakeTaskLog> classicTasks = std::make_shared<FakeTaskLog>();
    // What reached the recognisers.
    std::shared_ptr<HeardAudio> heard = std::make_shared<HeardAudio>();
};

} // namespace velmora::test
