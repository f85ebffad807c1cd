#include "PrompterCore/speech/TranscriberBackend.h"

#include "platform/audio/AudioConversion.h"
#include "platform/audio/MicrophoneInput.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/SpeechAudioLevel.h"
#include "platform/logging/Logging.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include <QPointer>
#include <QRegularExpression>

namespace velmora {

// What the microphone's thread works with: set up before the microphone starts and used only
// on that thread until it stops.
struct TranscriberBackend::Tap {
    LevelHandler level;
    MonoResampler resampler { recognizerSampleRate };
    std::shared_ptr<AudioFeed> feed;

    void take(const QAudioBuffer& buffer)
    {
        if (level)
            level(SpeechAudioLevel::normalized(AudioConversion::toFloat(buffer)));
        const std::vector<std::int16_t> converted
            = resampler.process(AudioConversion::toMonoInt16(buffer), buffer.format().sampleRate());
        if (!converted.empty())
            feed->append(
                AudioConversion::fromMonoInt16(converted.data(), qsizetype(converted.size()), recognizerSampleRate));
    }
};

TranscriberBackend::TranscriberBackend(
    TranscriberModelInventory models, RecognizerFactory recognizers, AudioInputFactory inputs, QObject* parent)
    : QObject(parent)
    , m_models(std::move(models))
    , m_recognizers(std::move(recognizers))
    , m_inputs(std::move(inputs))
{
    if (!m_recognizers)
        m_recognizers = [models = m_models.models()](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
            return PocketSphinxRecognizer::create(locale, models);
        };
    if (!m_inputs)
        m_inputs = [] { return std::make_unique<MicrophoneInput>(); };
}

TranscriberBackend::~TranscriberBackend()
{
    stop();
}

bool TranscriberBackend::supports(const QLocale& locale, const TranscriberModelInventory& models)
{
    return TranscriberModelInventory::anyMatches(models.supportedLocales(), locale);
}

std::optional<SpeechFailure> TranscriberBackend::ensureModel(const QLocale& locale) const
{
    // Nothing can be fetched, so a model that is not installed now stays missing.
    if (TranscriberModelInventory::anyMatches(m_models.installedLocales(), locale))
        return std::nullopt;
    qCInfo(lcSpeech) << "no transcriber model installed for" << locale.name();
    return SpeechError::modelUnavailable(locale.name());
}

QCoro::Task<TranscriberBackend::StartResult> TranscriberBackend::start(
    QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel)
{
    if (m_running)
        stop();
    if (std::optional<SpeechFailure> missing = ensureModel(locale))
        co_return StartResult { nullptr, missing };
    std::unique_ptr<SpeechRecognizer> recognizer = m_recognizers(locale);
    if (!recognizer)
        co_return StartResult { nullptr, SpeechError::modelUnavailable(locale.name()) };

    // The script's language model is built off this thread.
    const QStringList contextual = SFSpeechBackend::contextualStrings(vocabulary);
    const quint64 run = m_runToken;
    QPointer<TranscriberBackend> self(this);
    QCoro::Task<std::optional<QString>> preparing = recognizer->prepare(contextual);
    const std::optional<QString> error = co_await preparing;
    if (!self)
        co_return StartResult { nullptr,
            SpeechError::recognizer(QStringLiteral("the transcriber back end was closed")) };
    if (error)
        co_return StartResult { nullptr, SpeechError::recognizer(*error) };
    if (m_runToken != run) {
        // Stopped while getting ready: the run is over before it began, and no microphone opens.
        auto stream = std::make_shared<TranscriptStream>();
        stream->finish();
        co_return StartResult { stream, std::nullopt };
    }

    m_recognizer = std::move(recognizer);
    m_vocabulary = contextual;
    m_stream = std::make_shared<TranscriptStream>();
    m_running = true;
    startUtterance();

    m_input = m_inputs();
    const QAudioFormat format = m_input->format();
    if (format.sampleRate() <= 0 || format.channelCount() <= 0 || format.sampleFormat() == QAudioFormat::Unknown) {
        qCWarning(lcSpeech) << "the microphone's audio format cannot be converted:" << format;
        co_return StartResult { nullptr, SpeechError::audioFormat() };
    }
    auto tap = std::make_shared<Tap>();
    tap->level = std::move(onAudioLevel);
    tap->feed = m_feed;
    if (const std::optional<QString> inputError
        = m_input->start([tap](const QAudioBuffer& buffer) { tap->take(buffer); }))
        co_return StartResult { nullptr, SpeechError::recognizer(*inputError) };
    co_return StartResult { m_stream, std::nullopt };
}

void TranscriberBackend::startUtterance()
{
    if (!m_running || !m_recognizer)
        return;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    const qint64 utterance = ++m_utterance;
    SpeechRecognizer::Request request;
    request.contextualStrings = m_vocabulary;
    request.partialResults = true;
    // Results arrive on the recogniser's thread and hop here through the event loop. Stopping
    // cancels the task, after which no result is reported, so `this` outlives every call.
    m_task = m_recognizer->startTask(request, [this, utterance](const RecognitionTask::Result& result) {
        QMetaObject::invokeMethod(
            this, [this, utterance, result] { handle(result, utterance); }, Qt::QueuedConnection);
    });
    m_feed->setSink(m_task);
}

void TranscriberBackend::handle(const RecognitionTask::Result& result, qint64 utterance)
{
    if (!m_running || utterance != m_utterance)
        return;
    if (result.transcription) {
        static const QRegularExpression space(QStringLiteral("\\s+"));
        const QStringList words = result.transcription->split(space, Qt::SkipEmptyParts);
        if (result.isFinal) {
            if (!words.isEmpty())
                m_stream->yield({ words, {} });
            startUtterance();
            return;
        }
        if (!words.isEmpty())
            m_stream->yield({ {}, words });
    }
    if (result.error) {
        qCWarning(lcSpeech) << "the transcriber failed:" << *result.error;
        m_stream->finish(SpeechError::recognizer(*result.error));
        stop();
    }
}

void TranscriberBackend::stop()
{
    m_running = false;
    ++m_runToken;
    // The microphone first: no buffer arrives once it has stopped.
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    m_feed->setSink(nullptr);
    if (m_task) {
        m_task->endAudio();
        m_task->cancel();
        m_task.reset();
    }
    if (m_stream) {
        m_stream->finish();
        m_stream.reset();
    }
}

} // namespace velmora
