/*
 * Keeps recognition going as a chain of short tasks on one audio feed. begin() gets the run ready,
 * starts the first segment and, unless the audio is external, then opens the microphone. From
 * there results enter through handle(), which passes words through the tracker to the stream and
 * decides when a final result or an error starts the next segment. Beside it runs a timed
 * coroutine, renewed with each segment, that looks for missing audio and stalled results. Both
 * paths meet in startSegment() and fail(), and share the on-device flags and m_segmentGotResult.
 */
#include "PrompterCore/speech/SFSpeechBackend.h"

#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

#include <algorithm>

namespace velmora {

namespace {

// Long enough ago that every "time since" test passes.
constexpr Clock::Duration distantPast = -std::chrono::hours(24 * 365 * 100);

} // namespace

SFSpeechBackend::SFSpeechBackend(
    Clock& clock, RecognizerFactory recognizers, AudioInputFactory microphones, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_lastSegmentStart(distantPast)
    , m_lastResultAt(distantPast)
    , m_run(
          *this, [this](const RecognitionTask::Result& result) { handle(result); }, std::move(recognizers),
          std::move(microphones))
{
}

SFSpeechBackend::~SFSpeechBackend()
{
    // Ends the watchdog's ticket and the run while all members still exist.
    stop();
}

bool SFSpeechBackend::supports(const QLocale& locale, const SpeechModelInventory& models)
{
    return models.find(locale).has_value();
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
    stop();
    // Built before the call below moves `locale` away.
    const SpeechFailure unsupported = SpeechError::unsupportedLocale(locale.name());
    QCoro::Task<std::optional<StartResult>> preparing
        = m_run.prepare(std::move(locale), std::move(vocabulary), unsupported);
    // An early answer may come from a back end that is gone: nothing of it is touched then.
    if (std::optional<StartResult> early = co_await preparing)
        co_return std::move(*early);

    // startSegment() reads these flags and the microphone's format, so all of it must be in place
    // before the first segment.
    m_rapidRestarts = 0;
    m_externalAudio = external;
    m_onDeviceActive = m_run.supportsOnDeviceRecognition();
    m_onDeviceProvenGood = false;
    if (!external)
        m_run.useMicrophone();
    // Taken now because a stopped run has no stream: if startSegment() fails, the caller still
    // gets the stream that carries the failure.
    const std::shared_ptr<TranscriptStream> stream = m_run.stream();

    startSegment();

    // The first segment may have ended the run for lack of a usable microphone.
    if (m_run.isRunning() && !external) {
        // A failure here leaves the run going. If nothing else ends it, the watchdog does, with
        // noAudio: after 4 s, or after 8 s when the first 4 s went to dropping the on-device
        // demand.
        if (std::optional<SpeechFailure> failure = m_run.openMicrophone(std::move(onAudioLevel), std::nullopt))
            co_return StartResult { stream, failure };
    }
    co_return StartResult { stream, std::nullopt };
}

void SFSpeechBackend::startSegment()
{
    if (!m_run.isRunning())
        return;
    if (!m_externalAudio && !RecognizerRun::isUsable(m_run.microphoneFormat())) {
        qCWarning(lcSpeech) << "the audio input has no usable format";
        fail(SpeechError::noAudio());
        return;
    }
    // Superseding the old task comes first, so its late results cannot reach the new tracker.
    // m_lastResultAt keeps its old value, which stallCheck() ignores until this segment has a
    // result.
    m_run.startTask(m_onDeviceActive);
    m_tracker = HypothesisTracker(3);
    m_segmentGotResult = false;
    m_lastSegmentStart = m_clock.elapsed();
    qCDebug(lcSpeech) << "segment started; on-device:" << m_onDeviceActive << "external audio:" << m_externalAudio;
    armWatchdog();
}

void SFSpeechBackend::handle(const RecognitionTask::Result& result)
{
    if (result.transcription) {
        const QStringList words = RecognizerRun::wordsOf(*result.transcription);
        if (!m_segmentGotResult)
            qCDebug(lcSpeech) << "first result of the segment:" << words.size() << "words";
        m_lastResultAt = m_clock.elapsed();
        m_segmentGotResult = true;
        if (m_onDeviceActive)
            m_onDeviceProvenGood = true;
        // Any transcription, even a partial one, breaks a row of rapid failures.
        m_rapidRestarts = 0;
        if (result.isFinal) {
            m_run.send(m_tracker.finalize(words));
            // The next segment is already started here; going on to the error handling below could
            // start another.
            startSegment();
            return;
        }
        // Settling works on the words the recogniser stands by, when it says which: the guess it
        // is still revising would otherwise become final after a few results and commit its
        // slips. The rest of the guess is still shown.
        if (!result.settledWords) {
            m_run.send(m_tracker.partial(words));
        } else {
            // The count may exceed the words at hand, so it is capped. With 6 words and 4 settled,
            // the tracker sees the first 4 and the last 2 are only appended as volatile; with 3
            // words and 5 settled, it sees all 3.
            const qsizetype settled = std::min<qsizetype>(*result.settledWords, words.size());
            TranscriptUpdate update = m_tracker.partial(words.first(settled));
            update.volatileWords += words.mid(settled);
            m_run.send(update);
        }
    }
    if (!result.error || result.isFinal)
        return;

    // Dropping the on-device demand is tried once per run and does not count as a rapid restart,
    // as the flag is never set again before the next begin().
    if (m_onDeviceActive && !m_onDeviceProvenGood) {
        qCInfo(lcSpeech) << "on-device recognition failed before delivering; no longer demanded:" << *result.error;
        m_onDeviceActive = false;
    } else if (m_clock.elapsed() - m_lastSegmentStart < seconds(rapidErrorSeconds)) {
        // Errors that each come 0.1 s after their segment's start lead to eight restarts; the
        // ninth makes the count 9 > 8 and fails the run.
        if (++m_rapidRestarts > maximumRapidRestarts) {
            qCWarning(lcSpeech) << "recognition keeps failing at once; giving up:" << *result.error;
            fail(SpeechError::recognizer(*result.error));
            return;
        }
    } else {
        m_rapidRestarts = 0;
    }
    startSegment();
}

void SFSpeechBackend::fail(const SpeechFailure& failure)
{
    // Also ends the coroutine when the failure comes from watchdogFired(): watch() finds its
    // ticket ended and returns.
    m_watchdog.cancel();
    m_run.fail(failure);
}

// The buffer count is taken at arming, so only audio that arrives after this segment's start
// counts as flowing.
void SFSpeechBackend::armWatchdog()
{
    // Runs on its own; a newer segment's watchdog or the back end's end makes it stop.
    detach(watch(m_watchdog.begin(), audioBufferCount()), this);
}

QCoro::Task<> SFSpeechBackend::watch(TaskSlot::Ticket ticket, qint64 baseline)
{
    // The back end exists exactly while the ticket is current.
    Clock& clock = m_clock;
    co_await clock.sleep(seconds(watchdogSeconds));
    if (!ticket)
        co_return;
    // May start a new segment or fail the run; either ends this ticket, hence the test at the top
    // of the loop before sleeping again.
    watchdogFired(baseline);
    for (;;) {
        if (!ticket)
            co_return;
        co_await clock.sleep(seconds(watchdogSeconds));
        if (!ticket)
            co_return;
        // Runs every 4 s from 8 s into the segment, so a stall is noticed with some delay: after a
        // last result at 5 s, the check at 12 s sees 7 s and passes, the one at 16 s sees 11 s and
        // restarts.
        stallCheck();
    }
}

void SFSpeechBackend::watchdogFired(qint64 baseline)
{
    if (!m_run.isRunning() || m_segmentGotResult)
        return;
    const bool audioFlowing = baseline < audioBufferCount();
    // Tested before the audio, so an unproven on-device segment gets a second chance even when no
    // buffer has arrived.
    if (m_onDeviceActive && !m_onDeviceProvenGood) {
        qCInfo(lcSpeech) << "on-device recognition silent for" << watchdogSeconds << "s; no longer demanded";
        m_onDeviceActive = false;
        startSegment();
        return;
    }
    // Audio without words is no failure, since the speaker may be silent. The segment then stays
    // open, and stallCheck() does nothing until a first result.
    if (audioFlowing) {
        qCDebug(lcSpeech) << "no result yet, but audio is arriving";
        return;
    }
    qCWarning(lcSpeech) << "no audio reached the recogniser for" << watchdogSeconds << "s";
    fail(SpeechError::noAudio());
}

void SFSpeechBackend::stallCheck()
{
    if (m_run.isRunning() && m_segmentGotResult && m_clock.elapsed() - m_lastResultAt > seconds(stallSeconds)) {
        qCDebug(lcSpeech) << "results stopped coming; new segment";
        startSegment();
    }
}

void SFSpeechBackend::resync()
{
    if (m_run.isRunning())
        startSegment();
}

void SFSpeechBackend::stop()
{
    // begin() and the destructor call this in any state, so both calls must also work when no run
    // was ever started.
    m_watchdog.cancel();
    m_run.stop();
}

} // namespace velmora
