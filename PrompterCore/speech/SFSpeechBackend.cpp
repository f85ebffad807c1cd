#include "PrompterCore/speech/SFSpeechBackend.h"

#include "PrompterCore/text/TokenizedScript.h"
#include "platform/audio/AudioConversion.h"
#include "platform/audio/MicrophoneInput.h"
#include "platform/audio/SpeechAudioLevel.h"
#include "platform/logging/Logging.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include <QRegularExpression>

namespace velmora {

namespace {

// Long enough ago that every "time since" test passes.
constexpr Clock::Duration distantPast = -std::chrono::hours(24 * 365 * 100);

} // namespace

SFSpeechBackend::SFSpeechBackend(Clock& clock, RecognizerFactory recognizers, AudioInputFactory inputs, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_recognizers(std::move(recognizers))
    , m_inputs(std::move(inputs))
    , m_lastSegmentStart(distantPast)
    , m_lastResultAt(distantPast)
{
    if (!m_recognizers)
        m_recognizers = [](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
            return PocketSphinxRecognizer::create(locale);
        };
    if (!m_inputs)
        m_inputs = [] { return std::make_unique<MicrophoneInput>(); };
}

SFSpeechBackend::~SFSpeechBackend()
{
    stop();
}

bool SFSpeechBackend::supports(const QLocale& locale)
{
    return SpeechModelInventory().find(locale).has_value();
}

QString SFSpeechBackend::engineName() const
{
    return m_recognizer ? m_recognizer->engineName() : QString();
}

QCoro::Task<SFSpeechBackend::StartResult> SFSpeechBackend::start(
    QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel)
{
    return begin(std::move(locale), std::move(vocabulary), std::move(onAudioLevel), false);
}

QCoro::Task<SFSpeechBackend::StartResult> SFSpeechBackend::startWithExternalAudio(
    QLocale locale, QStringList vocabulary)
{
    return begin(std::move(locale), std::move(vocabulary), {}, true);
}

QCoro::Task<SFSpeechBackend::StartResult> SFSpeechBackend::begin(
    QLocale locale, QStringList vocabulary, LevelHandler onAudioLevel, bool external)
{
    if (m_running)
        stop();
    std::unique_ptr<SpeechRecognizer> recognizer = m_recognizers(locale);
    if (!recognizer)
        co_return StartResult { nullptr, SpeechError::unsupportedLocale(locale.name()) };

    // Build what the recogniser needs for the script before listening, off this thread.
    const QStringList contextual = contextualStrings(vocabulary);
    const quint64 run = m_runToken;
    QPointer<SFSpeechBackend> self(this);
    const std::optional<QString> error = co_await recognizer->prepare(contextual);
    if (!self)
        co_return StartResult { nullptr,
            SpeechError::recognizer(QStringLiteral("the recogniser back end was closed")) };
    if (error)
        co_return StartResult { nullptr, SpeechError::recognizer(*error) };
    if (m_runToken != run) {
        // Stopped while getting ready: the run is over before it began.
        auto stream = std::make_shared<TranscriptStream>();
        stream->finish();
        co_return StartResult { stream, std::nullopt };
    }

    m_recognizer = std::move(recognizer);
    m_vocabulary = contextual;
    m_running = true;
    m_rapidRestarts = 0;
    m_externalAudio = external;
    {
        QMutexLocker lock(&m_tap->lock);
        m_tap->level = std::move(onAudioLevel);
    }
    m_onDeviceActive = m_recognizer->supportsOnDeviceRecognition();
    m_onDeviceProvenGood = false;
    if (!external)
        m_input = m_inputs();
    m_stream = std::make_shared<TranscriptStream>();
    const std::shared_ptr<TranscriptStream> stream = m_stream;

    startSegment();

    if (m_running && !external) {
        const std::shared_ptr<Tap> tap = m_tap;
        const std::optional<QString> inputError = m_input->start([tap](const QAudioBuffer& buffer) {
            std::shared_ptr<AudioSink> sink;
            LevelHandler level;
            {
                QMutexLocker lock(&tap->lock);
                sink = tap->sink;
                ++tap->count;
                level = tap->level;
            }
            if (sink)
                sink->append(buffer);
            if (level)
                level(SpeechAudioLevel::normalized(AudioConversion::toFloat(buffer)));
        });
        if (inputError)
            co_return StartResult { stream, SpeechError::recognizer(*inputError) };
    }
    co_return StartResult { stream, std::nullopt };
}

void SFSpeechBackend::startSegment()
{
    if (!m_running || !m_recognizer || (!m_externalAudio && !m_input))
        return;

    if (m_task) {
        m_task->endAudio();
        m_task->cancel();
        m_task.reset();
    }
    const qint64 generation = ++m_generation;

    if (!m_externalAudio) {
        {
            QMutexLocker lock(&m_tap->lock);
            m_tap->sink.reset();
        }
        const QAudioFormat format = m_input->format();
        if (format.sampleRate() <= 0 || format.channelCount() <= 0) {
            qCWarning(lcSpeech) << "the audio input has no usable format";
            fail(SpeechError::noAudio());
            return;
        }
    }

    SpeechRecognizer::Request request;
    request.contextualStrings = m_vocabulary;
    request.partialResults = true;
    request.requiresOnDeviceRecognition = m_onDeviceActive;
    QPointer<SFSpeechBackend> self(this);
    // Results arrive on the recogniser's thread and hop here through the event loop. Stopping
    // cancels the task, after which no result is reported, so `this` outlives every call.
    m_task = m_recognizer->startTask(request, [this, generation](const RecognitionTask::Result& result) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, result] {
                std::optional<QStringList> words;
                if (result.transcription)
                    words = wordsOf(*result.transcription);
                handle(words, result.isFinal, result.error, generation);
            },
            Qt::QueuedConnection);
    });
    if (m_externalAudio) {
        m_feed->setSink(m_task);
    } else {
        QMutexLocker lock(&m_tap->lock);
        m_tap->sink = m_task;
    }

    m_tracker = HypothesisTracker(3);
    m_segmentGotResult = false;
    m_lastSegmentStart = m_clock.elapsed();
    qCDebug(lcSpeech) << "segment" << generation << "started; on-device:" << m_onDeviceActive
                      << "external audio:" << m_externalAudio;
    armWatchdog();
}

void SFSpeechBackend::handle(
    const std::optional<QStringList>& words, bool isFinal, const std::optional<QString>& error, qint64 generation)
{
    if (!m_running || generation != m_generation)
        return;
    if (words) {
        if (!m_segmentGotResult)
            qCDebug(lcSpeech) << "segment" << generation << "first result:" << words->size() << "words";
        m_lastResultAt = m_clock.elapsed();
        m_segmentGotResult = true;
        if (m_onDeviceActive)
            m_onDeviceProvenGood = true;
        m_rapidRestarts = 0;
        if (isFinal) {
            send(m_tracker.finalize(*words));
            startSegment();
            return;
        }
        send(m_tracker.partial(*words));
    }
    if (!error || isFinal)
        return;

    if (m_onDeviceActive && !m_onDeviceProvenGood) {
        qCInfo(lcSpeech) << "on-device recognition failed before delivering; no longer demanded:" << *error;
        m_onDeviceActive = false;
    } else if (m_clock.elapsed() - m_lastSegmentStart < seconds(rapidErrorSeconds)) {
        if (++m_rapidRestarts > maximumRapidRestarts) {
            qCWarning(lcSpeech) << "recognition keeps failing at once; giving up:" << *error;
            fail(SpeechError::recognizer(*error));
            return;
        }
    } else {
        m_rapidRestarts = 0;
    }
    startSegment();
}

void SFSpeechBackend::send(const TranscriptUpdate& update)
{
    if (!update.isEmpty() && m_stream)
        m_stream->yield(update);
}

void SFSpeechBackend::fail(const SpeechFailure& failure)
{
    if (m_stream)
        m_stream->finish(failure);
    stop();
}

void SFSpeechBackend::armWatchdog()
{
    const quint64 token = ++m_watchdogToken;
    // The watchdog runs detached; a newer token or the back end's end makes it stop.
    watch(QPointer<SFSpeechBackend>(this), m_clock, token, audioBufferCount());
}

QCoro::Task<> SFSpeechBackend::watch(QPointer<SFSpeechBackend> self, Clock& clock, quint64 token, qint64 baseline)
{
    co_await clock.sleep(seconds(watchdogSeconds));
    if (!self || self->m_watchdogToken != token)
        co_return;
    self->watchdogFired(baseline);
    for (;;) {
        if (!self || self->m_watchdogToken != token)
            co_return;
        co_await clock.sleep(seconds(watchdogSeconds));
        if (!self || self->m_watchdogToken != token)
            co_return;
        self->stallCheck();
    }
}

void SFSpeechBackend::watchdogFired(qint64 baseline)
{
    if (!m_running || m_segmentGotResult)
        return;
    const bool audioFlowing = baseline < audioBufferCount();
    if (m_onDeviceActive && !m_onDeviceProvenGood) {
        qCInfo(lcSpeech) << "on-device recognition silent for" << watchdogSeconds << "s; no longer demanded";
        m_onDeviceActive = false;
        startSegment();
        return;
    }
    if (audioFlowing) {
        qCDebug(lcSpeech) << "no result yet, but audio is arriving";
        return;
    }
    qCWarning(lcSpeech) << "no audio reached the recogniser for" << watchdogSeconds << "s";
    fail(SpeechError::noAudio());
}

void SFSpeechBackend::stallCheck()
{
    if (m_running && m_segmentGotResult && m_clock.elapsed() - m_lastResultAt > seconds(stallSeconds)) {
        qCDebug(lcSpeech) << "results stopped coming; new segment";
        startSegment();
    }
}

qint64 SFSpeechBackend::audioBufferCount() const
{
    if (m_externalAudio)
        return m_feed->appended();
    QMutexLocker lock(&m_tap->lock);
    return m_tap->count;
}

void SFSpeechBackend::resync()
{
    if (m_running)
        startSegment();
}

void SFSpeechBackend::stop()
{
    m_running = false;
    ++m_watchdogToken;
    ++m_runToken;
    m_feed->setSink(nullptr);
    if (m_task) {
        m_task->endAudio();
        m_task->cancel();
        m_task.reset();
    }
    {
        QMutexLocker lock(&m_tap->lock);
        m_tap->sink.reset();
        m_tap->level = nullptr;
    }
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
    if (m_stream) {
        m_stream->finish();
        m_stream.reset();
    }
}

QStringList SFSpeechBackend::wordsOf(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

QStringList SFSpeechBackend::contextualStrings(const QStringList& vocabulary)
{
    // The recogniser hears the script's words in the form the follow engine compares them in.
    QStringList out;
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

} // namespace velmora
