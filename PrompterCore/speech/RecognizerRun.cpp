/*
 * Carries one recognition run from microphone to results. prepare() readies a recogniser and opens
 * the stream, openMicrophone() puts audio into the shared feed, and startTask() makes a
 * recognition task that feed's sink. Results are posted from the recogniser's thread to the
 * owner's, and send() puts updates on the stream. Separate tickets for the run and the task let
 * late work notice that it was cancelled. stop() ends whatever is active and may be called
 * repeatedly.
 */
#include "PrompterCore/speech/RecognizerRun.h"

#include "PrompterCore/speech/VoiceCommandDetector.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/audio/AudioConversion.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/SpeechAudioLevel.h"
#include "platform/logging/Logging.h"

#include <QRegularExpression>

namespace velmora {

// What the microphone's thread works with: set up before the microphone starts and used only
// on that thread until it stops.
struct RecognizerRun::Tap {
    // May be empty, in which case no level is computed.
    LevelHandler level;
    // Set only when the recogniser needs another rate; without it buffers pass to the feed
    // unchanged.
    std::optional<MonoResampler> resampler;
    int rate = 0;
    std::shared_ptr<AudioFeed> feed;

    void take(const QAudioBuffer& buffer)
    {
        if (level)
            level(SpeechAudioLevel::normalized(AudioConversion::toFloat(buffer)));
        if (!resampler) {
            feed->append(buffer);
            return;
        }
        const std::vector<std::int16_t> converted
            = resampler->process(AudioConversion::toMonoInt16(buffer), buffer.format().sampleRate());
        // The resampler may yield nothing for a buffer, and an empty one is not passed on.
        if (!converted.empty())
            feed->append(AudioConversion::fromMonoInt16(converted.data(), qsizetype(converted.size()), rate));
    }
};

RecognizerRun::RecognizerRun(
    QObject& owner, ResultHandler onResult, RecognizerFactory recognizers, AudioInputFactory microphones)
    : m_owner(owner)
    , m_onResult(std::move(onResult))
    , m_recognizers(std::move(recognizers))
    , m_microphones(std::move(microphones))
{
}

RecognizerRun::~RecognizerRun()
{
    stop();
}

QString RecognizerRun::engineName() const
{
    return m_recognizer ? m_recognizer->engineName() : QString();
}

// An empty result means the run is ready for startTask(). A value is the final outcome of the
// start: a failure, or an already finished stream when the run was stopped while getting ready.
QCoro::Task<std::optional<RecognizerRun::StartResult>> RecognizerRun::prepare(
    QLocale locale, QStringList vocabulary, SpeechFailure unsupported)
{
    stop();
    std::unique_ptr<SpeechRecognizer> recognizer = m_recognizers ? m_recognizers(locale) : nullptr;
    if (!recognizer)
        co_return StartResult { nullptr, std::move(unsupported) };

    // Build what the recogniser needs for the script before listening, off this thread.
    const QStringList contextual = contextualStrings(vocabulary);
    // Taken before the wait, so a stop(), another prepare() or the destructor in the meantime
    // cancels it. The recogniser stays local until the ticket is checked, and no member is touched
    // before that.
    const TaskSlot::Ticket run = m_runs.begin();
    // The spoken commands are heard besides the script.
    const QStringList commands = VoiceCommandDetector::phrases();
    QCoro::Task<std::optional<QString>> preparing = recognizer->prepare(contextual, commands);
    const std::optional<QString> error = co_await preparing;
    // Checked before the error, so a run that was stopped does not report a failure.
    if (!run) {
        // Stopped (or closed) while getting ready: the run is over before it began.
        auto stream = std::make_shared<TranscriptStream>();
        stream->finish();
        co_return StartResult { stream, std::nullopt };
    }
    if (error)
        co_return StartResult { nullptr, SpeechError::recognizer(*error) };

    m_recognizer = std::move(recognizer);
    m_vocabulary = contextual;
    m_commandPhrases = commands;
    m_stream = std::make_shared<TranscriptStream>();
    m_running = true;
    co_return std::nullopt;
}

void RecognizerRun::startTask(bool requiresOnDeviceRecognition)
{
    if (!m_running)
        return;
    // A task still going is ended first, so a restart within the run leaves one task at work.
    if (m_task) {
        m_task->endAudio();
        m_task->cancel();
        m_task.reset();
    }
    SpeechRecognizer::Request request;
    request.contextualStrings = m_vocabulary;
    request.commandPhrases = m_commandPhrases;
    request.partialResults = true;
    // Taken out as it is used, so the next task does not receive the same words again.
    request.spokenBefore = std::exchange(m_spokenBefore, std::nullopt);
    request.requiresOnDeviceRecognition = requiresOnDeviceRecognition;
    // Results arrive on the recogniser's thread. Stopping cancels the task, after which no
    // result is reported, so the owner outlives every call here; a hop that arrives after the
    // owner is gone is dropped with it.
    const TaskSlot::Ticket task = m_tasks.begin();
    m_task = m_recognizer->startTask(request, [this, task](const RecognitionTask::Result& result) {
        QMetaObject::invokeMethod(
            &m_owner,
            [this, task, result] {
                // Checked on the owner's thread, when the posted call runs: a result queued before
                // stop() is dropped here without touching this object, which may be gone by then.
                if (task)
                    m_onResult(result);
            },
            Qt::QueuedConnection);
    });
    m_feed->setSink(m_task);
}

bool RecognizerRun::useMicrophone()
{
    // Made on first need and then kept, so its format can be read before openMicrophone() starts
    // the same input.
    if (!m_microphone && m_microphones)
        m_microphone = m_microphones();
    return bool(m_microphone);
}

QAudioFormat RecognizerRun::microphoneFormat() const
{
    return m_microphone ? m_microphone->format() : QAudioFormat();
}

// The default format that microphoneFormat() returns without a microphone fails this test.
bool RecognizerRun::isUsable(const QAudioFormat& format)
{
    return format.sampleRate() > 0 && format.channelCount() > 0 && format.sampleFormat() != QAudioFormat::Unknown;
}

std::optional<SpeechFailure> RecognizerRun::openMicrophone(LevelHandler onAudioLevel, std::optional<int> convertToRate)
{
    if (!useMicrophone())
        return SpeechError::noMicrophone(QStringLiteral("no audio input was made for the run"));
    // Shared with the callback, which keeps it alive on the microphone's thread after this
    // function returns.
    auto tap = std::make_shared<Tap>();
    tap->level = std::move(onAudioLevel);
    // With a rate of 16000, buffers from a 48000 Hz microphone reach the feed as mono 16-bit audio
    // at 16000 Hz.
    if (convertToRate) {
        tap->resampler.emplace(*convertToRate);
        tap->rate = *convertToRate;
    }
    tap->feed = m_feed;
    const AudioInput::StartResult started
        = m_microphone->start([tap](const QAudioBuffer& buffer) { tap->take(buffer); });
    if (started)
        return std::nullopt;
    const QString detail = started.failure().detail;
    switch (started.failure().kind) {
    case AudioInputFailure::NoDevice:
        return SpeechError::noMicrophone(detail);
    case AudioInputFailure::Refused:
        return SpeechError::microphoneRefused(detail);
    }
    return SpeechError::recognizer(detail);
}

void RecognizerRun::send(const TranscriptUpdate& update)
{
    // After stop() there is no stream, so a late update is dropped.
    if (!update.isEmpty() && m_stream)
        m_stream->yield(update);
}

void RecognizerRun::fail(const SpeechFailure& failure)
{
    // The failure goes first, because stop() finishes the stream without one.
    if (m_stream)
        m_stream->finish(failure);
    stop();
}

void RecognizerRun::stop()
{
    m_running = false;
    // The tickets are cancelled before anything is torn down, so results already queued are
    // ignored.
    m_runs.cancel();
    m_tasks.cancel();
    // The microphone first: no buffer arrives once it has stopped.
    if (m_microphone) {
        m_microphone->stop();
        m_microphone.reset();
    }
    // Detached before the task ends, so the feed no longer hands audio to it.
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

QStringList RecognizerRun::contextualStrings(const QStringList& vocabulary)
{
    // The recogniser hears the script's words in the form the follow engine compares them in.
    QStringList out;
    // An entry may hold several words; they are joined again with single spaces, and an entry
    // without tokens is left out.
    for (const QString& entry : vocabulary) {
        QStringList words;
        const TokenizedScript script(entry);
        for (const ScriptToken& token : script.tokens())
            words.append(token.normalized);
        if (!words.isEmpty())
            out.append(words.join(u' '));
    }
    return out;
}

QStringList RecognizerRun::wordsOf(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // Skipping empty parts drops what leading or trailing space would give: " next  line " yields
    // "next" and "line", and blank text an empty list.
    return text.split(space, Qt::SkipEmptyParts);
}

} // namespace velmora
