/*
 * Drives one speech session through coroutines that hold tickets from four task slots. listen()
 * and both kinds of restart meet in bringUp(), which makes or reuses the session, starts it and
 * publishes its engine and audio feed. A failure reported by the running session goes to
 * handleFailure(), which schedules a delayed restart; a restart that fails schedules the next one,
 * for as long as the owner wants listening. Since signals and waits can end in a stop or a
 * deletion, a ticket is tested before members are used again.
 */
#include "app/prompter/ListeningController.h"

#include "app/prompter/ChangeAndNotify.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Awaited here so the session outlives the resync even when it is dropped meanwhile.
QCoro::Task<> resyncing(std::shared_ptr<ListeningSession> session)
{
    co_await session->resync();
}

} // namespace

ListeningController::ListeningController(
    const TokenizedScript& script, QString locale, SpeechServices speech, Clock& clock, Owner owner, QObject* parent)
    : QObject(parent)
    , m_script(script)
    , m_locale(std::move(locale))
    , m_speech(std::move(speech))
    , m_clock(clock)
    , m_owner(std::move(owner))
{
}

// Drops the session without stopping it; the pending tasks find their tickets void and end.
ListeningController::~ListeningController() = default;

// Leaves m_session alone: one that is still held is started again by the next bringUp(), with its
// cursor where it was.
void ListeningController::prepare(bool listen)
{
    setStatusMessage(std::nullopt);
    m_start.cancel();
    m_recovery.cancel();
    m_stability.cancel();
    m_preview.cancel();
    m_attempts = 0;
    resetMicrophone();
    setState(listen ? PrompterListeningState::Preparing : PrompterListeningState::Inactive);
}

QCoro::Task<SpeechResult> ListeningController::requestPermission()
{
    // Calling an empty std::function would throw, so absent speech services are reported as an
    // ordinary failure.
    if (!m_speech.requestPermissions)
        co_return SpeechError::noMicrophone(QStringLiteral("no speech services"));
    auto asking = m_speech.requestPermissions();
    co_return co_await std::move(asking);
}

void ListeningController::refuse(const SpeechFailure& failure)
{
    qCInfo(lcFollow).noquote() << "listening is not possible:" << failure.detail;
    setStatusMessage(failure.text());
    setState(PrompterListeningState::Failed);
}

QCoro::Task<ListeningController::Outcome> ListeningController::listen()
{
    auto bringing = bringUp(m_start.begin());
    co_return co_await std::move(bringing);
}

void ListeningController::failToListen(const SpeechFailure& failure)
{
    qCWarning(lcFollow).noquote() << "session kunde inte starta:" << failure.text();
    setStatusMessage(tr("Röstföljning kunde inte starta: ") + failure.text());
    // With the session gone, the next listen() makes a new one at the owner's resume point. A
    // failed restart, in contrast, keeps its session for the next try.
    m_session.reset();
    setState(PrompterListeningState::Failed);
}

QCoro::Task<> ListeningController::stop()
{
    // Taken first, so nothing the session still delivers arrives.
    std::shared_ptr<ListeningSession> session = std::move(m_session);
    m_start.cancel();
    m_recovery.cancel();
    m_stability.cancel();
    m_preview.cancel();
    m_attempts = 0;
    setEngineKind(std::nullopt);
    setState(PrompterListeningState::Inactive);
    resetMicrophone();
    m_audioFeed.reset();
    // A receiver may delete the prompter, and this with it: only the session is used afterwards.
    emit audioFeedChanged(nullptr);
    // The local pointer keeps the session alive in the coroutine frame until it has stopped,
    // though no member refers to it any more.
    if (session)
        co_await session->stop();
}

QCoro::Task<ListeningController::Outcome> ListeningController::bringUp(TaskSlot::Ticket wanted)
{
    // A void ticket does not tell whether this controller was deleted or merely stopped or
    // superseded; the guarded pointer does.
    QPointer<ListeningController> self(this);
    std::shared_ptr<ListeningSession> session = m_session;
    if (!session) {
        if (m_speech.makeSession)
            session = m_speech.makeSession(m_script, QLocale(m_locale), FollowConfig());
        if (!session)
            co_return failed(SpeechError::unsupportedLocale(m_locale));
        // Listening picks up where the prompter stands.
        if (const qsizetype resume = m_owner.resumePoint(); resume >= 0)
            session->moveCursor(resume);
        // Adopted before start(), so that whatever the session reports while starting is already
        // passed on.
        adopt(session);
    }

    auto starting = session->start(m_useExternalAudio);
    const SpeechResult started = co_await std::move(starting);
    // The ticket ends with this controller too, so `this` is used only while it holds.
    if (!wanted) {
        // Stopped or superseded meanwhile: end the run this attempt brought up.
        co_await session->stop();
        // Forgets the session only if it is still the current one: after stop() the member is
        // already empty, and a newer session must stay.
        if (self && m_session == session)
            m_session.reset();
        co_return cancelled();
    }
    // The session stays in m_session here; the caller decides whether to drop it, as
    // failToListen() does, or to try it again.
    if (!started)
        co_return failed(started.failure());

    setEngineKind(session->engineKind());
    m_audioFeed = session->audioFeed();
    emit audioFeedChanged(m_audioFeed);
    // A receiver of audioFeedChanged may just have stopped or deleted the prompter. The ticket
    // lies in the coroutine frame, so it can be tested even then, and Listening is not set after a
    // stop.
    if (!wanted)
        co_return cancelled();
    setState(PrompterListeningState::Listening);
    qCInfo(lcFollow).noquote() << "session igång: locale=" + session->locale().bcp47Name()
            + " engine=" + rawValue(session->engineKind());
    co_return listening();
}

void ListeningController::adopt(std::shared_ptr<ListeningSession> session)
{
    m_session = std::move(session);
    // A raw pointer for the connections below: a shared one, stored in the session's own
    // connections, would make the session keep itself alive.
    ListeningSession* adopted = m_session.get();
    // Deliveries count only while the session is still the current one.
    auto ours = [this, adopted] { return m_session.get() == adopted; };
    connect(adopted, &ListeningSession::stateReported, this, [this, ours](const FollowState& state, bool isPreview) {
        if (ours())
            emit followReported(state, isPreview);
    });
    connect(adopted, &ListeningSession::failed, this, [this, ours](const QString& message) {
        if (ours())
            handleFailure(message);
    });
    connect(adopted, &ListeningSession::commandHeard, this, [this, ours](VoiceCommand command) {
        if (ours())
            emit commandHeard(command);
    });
    connect(adopted, &ListeningSession::audioLevel, this, [this, ours](float level) {
        if (ours())
            receiveAudioLevel(level);
    });
    connect(adopted, &ListeningSession::wordsHeard, this, [this, ours](const QStringList& words) {
        if (ours())
            emit wordsHeard(words);
    });
}

void ListeningController::handleFailure(const QString& message)
{
    // Otherwise a count begun by the last restart could run out during the new failure and set the
    // delay back to one second too early.
    m_stability.cancel();
    setStatusMessage(message);
    if (m_owner.wantsListening()) {
        setMicrophoneLevel(0);
        setState(PrompterListeningState::Recovering);
        scheduleRecovery();
    } else {
        setState(PrompterListeningState::Failed);
    }
}

void ListeningController::scheduleRecovery()
{
    const TaskSlot::Ticket ticket = m_recovery.begin();
    setState(PrompterListeningState::Recovering);
    const int attempt = m_attempts++;
    // The first restart has attempt 0 and waits 1.7^0 = 1 second; attempt 4 would wait 8.35
    // seconds and is capped at 8.
    detach(recover(ticket, std::min(std::pow(recoveryGrowth, attempt), recoveryCapSeconds)), this);
}

QCoro::Task<> ListeningController::recover(TaskSlot::Ticket ticket, double delay)
{
    co_await m_clock.sleep(seconds(delay));
    if (!ticket || !m_owner.wantsListening())
        co_return;
    auto restarting = restart(ticket, tr("Ansluter mikrofonen igen …"));
    // No failure means either listening again or a void ticket. In the second case this controller
    // may be gone, so nothing is touched after the wait.
    if (const std::optional<SpeechFailure> failure = co_await std::move(restarting)) {
        setStatusMessage(interruptionMessage(*failure));
        scheduleRecovery();
    }
}

void ListeningController::refreshAfterInterruption()
{
    if (!m_owner.wantsListening())
        return;
    // Shares the slot of the delayed restarts, so one still waiting is superseded. The attempt
    // count is left as it is: if this restart fails, handleFailure() goes on with the delay that
    // was due next.
    const TaskSlot::Ticket ticket = m_recovery.begin();
    setState(PrompterListeningState::Preparing);
    detach(relisten(ticket), this);
}

QCoro::Task<> ListeningController::relisten(TaskSlot::Ticket ticket)
{
    auto restarting = restart(ticket, tr("Kontrollerar mikrofonen …"));
    if (const std::optional<SpeechFailure> failure = co_await std::move(restarting))
        handleFailure(interruptionMessage(*failure));
}

QCoro::Task<std::optional<SpeechFailure>> ListeningController::restart(TaskSlot::Ticket ticket, QString status)
{
    setStatusMessage(std::move(status));
    auto bringing = bringUp(ticket);
    const Outcome outcome = co_await std::move(bringing);
    // The ticket is tested even after a success, because the state change at the end of bringUp()
    // may have led a receiver to stop listening.
    if (!ticket || outcome.kind == Outcome::Kind::Cancelled)
        co_return std::nullopt;
    if (outcome.kind == Outcome::Kind::Failed)
        co_return outcome.failure;
    setStatusMessage(std::nullopt);
    setState(PrompterListeningState::Listening);
    // Success alone does not clear the attempts. A session that starts after the first 1-second
    // wait but breaks off 5 seconds later waits 1.7 seconds next, not 1.
    armStabilityReset();
    co_return std::nullopt;
}

QString ListeningController::interruptionMessage(const SpeechFailure& failure)
{
    return tr("Taligenkänningen avbröts: ") + failure.text();
}

void ListeningController::armStabilityReset()
{
    detach(resetAttemptsWhenStable(m_stability.begin()), this);
}

QCoro::Task<> ListeningController::resetAttemptsWhenStable(TaskSlot::Ticket ticket)
{
    co_await m_clock.sleep(seconds(stableSeconds));
    // The ticket is void if a failure, a stop or a newer count came during the wait; that newer
    // count then does the reset.
    if (!ticket || !m_owner.wantsListening())
        co_return;
    m_attempts = 0;
}

void ListeningController::holdPreview()
{
    // Each hold starts the time afresh: held at 0 and again at 0.3 seconds, the preview expires
    // once, at 0.75.
    detach(returnFromPreview(m_preview.begin()), this);
}

QCoro::Task<> ListeningController::returnFromPreview(TaskSlot::Ticket ticket)
{
    co_await m_clock.sleep(seconds(previewHoldSeconds));
    // The sleep knows nothing of the ticket, so a cancelled hold still wakes here and must end
    // silently.
    if (ticket)
        emit previewExpired();
}

std::optional<FollowState> ListeningController::moveCursor(qsizetype tokenIndex)
{
    if (!m_session)
        return std::nullopt;
    return m_session->moveCursor(tokenIndex);
}

std::optional<FollowState> ListeningController::heardPosition() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->followState();
}

void ListeningController::resync()
{
    if (m_session)
        detach(resyncing(m_session), this);
}

void ListeningController::receiveAudioLevel(float level)
{
    // With external audio the microphone check gets no levels either, so after a reset it stays at
    // Waiting.
    if (m_useExternalAudio)
        return;
    setMicrophoneLevel(level);
    setMicrophoneCheckState(m_microphonePreflight.update(level, m_clock.elapsedSeconds()));
}

void ListeningController::resetMicrophone()
{
    setMicrophoneLevel(0);
    setMicrophoneCheckState(MicrophoneCheckState::Waiting);
    // A fresh check goes with the Waiting state, so levels of the next run are not judged together
    // with those of the last.
    m_microphonePreflight = MicrophonePreflight();
}

void ListeningController::setState(PrompterListeningState state)
{
    changeAndNotify(this, m_state, state, &ListeningController::stateChanged);
}

void ListeningController::setStatusMessage(std::optional<QString> message)
{
    changeAndNotify(this, m_statusMessage, message, &ListeningController::statusMessageChanged);
}

void ListeningController::setEngineKind(std::optional<SpeechEngineKind> kind)
{
    changeAndNotify(this, m_engineKind, kind, &ListeningController::engineKindChanged);
}

void ListeningController::setMicrophoneLevel(float level)
{
    changeAndNotify(this, m_microphoneLevel, level, &ListeningController::microphoneLevelChanged);
}

void ListeningController::setMicrophoneCheckState(MicrophoneCheckState state)
{
    changeAndNotify(this, m_microphoneCheckState, state, &ListeningController::microphoneCheckStateChanged);
}

} // namespace velmora
