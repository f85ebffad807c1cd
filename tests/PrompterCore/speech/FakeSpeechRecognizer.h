#pragma once

#include "platform/audio/AudioInput.h"
#include "platform/speech/SpeechRecognizer.h"

#include <atomic>
#include <memory>
#include <vector>

namespace velmora::test {

// A recognition task whose results the test hands out; everything runs on the test's thread.
class FakeRecognitionTask final : public RecognitionTask {
public:
    FakeRecognitionTask(SpeechRecognizer::Request request, SpeechRecognizer::ResultHandler handler)
        : request(std::move(request))
        , m_handler(std::move(handler))
    {
    }

    void append(const QAudioBuffer&) override { ++appended; }
    void endAudio() override { audioEnded = true; }
    void cancel() override { cancelled = true; }

    // What the recogniser reports; a cancelled task reports nothing, like the real one.
    void partial(const QString& text, std::optional<int> settledWords = std::nullopt)
    {
        report({ text, false, std::nullopt, settledWords });
    }
    void final(const QString& text) { report({ text, true, std::nullopt }); }
    void error(const QString& message) { report({ std::nullopt, false, message }); }

    const SpeechRecognizer::Request request;
    std::atomic<int> appended { 0 };
    bool audioEnded = false;
    bool cancelled = false;

private:
    void report(const Result& result)
    {
        if (!cancelled)
            m_handler(result);
    }

    SpeechRecognizer::ResultHandler m_handler;
};

// The tasks a fake recogniser started, oldest first; shared so the test keeps them after the
// back end took the recogniser.
using FakeTaskLog = std::vector<std::shared_ptr<FakeRecognitionTask>>;

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    FakeSpeechRecognizer(
        std::shared_ptr<FakeTaskLog> log, bool onDevice, std::optional<QString> prepareError = std::nullopt)
        : m_log(std::move(log))
        , m_onDevice(onDevice)
        , m_prepareError(std::move(prepareError))
    {
    }

    QString engineName() const override { return QStringLiteral("Fake"); }
    bool supportsOnDeviceRecognition() const override { return m_onDevice; }
    QCoro::Task<std::optional<QString>> prepare(QStringList, QStringList) override { co_return m_prepareError; }
    std::shared_ptr<RecognitionTask> startTask(const Request& request, ResultHandler handler) override
    {
        auto task = std::make_shared<FakeRecognitionTask>(request, std::move(handler));
        m_log->push_back(task);
        return task;
    }

private:
    std::shared_ptr<FakeTaskLog> m_log;
    bool m_onDevice;
    std::optional<QString> m_prepareError;
};

// A microphone the test speaks into: `push` delivers a buffer as the input's thread would.
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(QAudioFormat format)
        : m_format(format)
    {
    }

    QAudioFormat format() const override { return m_format; }
    StartResult start(BufferHandler handler) override
    {
        m_handler = std::move(handler);
        return StartResult();
    }
    void stop() override { m_handler = nullptr; }

    bool push(const QAudioBuffer& buffer)
    {
        if (!m_handler)
            return false;
        m_handler(buffer);
        return true;
    }

private:
    QAudioFormat m_format;
    BufferHandler m_handler;
};

} // namespace velmora::test
