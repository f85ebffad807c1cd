/*
 * Drives one prompter: it holds the tokenized script and the reading position and turns speech,
 * remote commands and seeks into scroll targets. Reports from the listening controller reach
 * applyFollow(), which moves the position, measures the pace and steers the scroller; tick() then
 * advances the scroller with a snapshot of the playback state. start(), stop() and mode changes
 * are coroutines guarded by tickets, because a receiver of a signal, or a later call, may stop or
 * delete the prompter while they wait. Setters notify only on a real change, and mode and speed
 * are saved as they change.
 */
#include "app/prompter/PrompterModel.h"

#include "app/prompter/ChangeAndNotify.h"
#include "app/prompter/FollowStatusLabel.h"
#include "app/prompter/StoredPrompterPlayback.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/speech/SpeechEngineLabel.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"
#include "platform/settings/Settings.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

namespace {

// A preview may lead the committed word by this many tokens, at this confidence or more.
constexpr qsizetype previewLead = 4;
constexpr double previewConfidence = 0.55;
// liveWPM is published at most this often.
constexpr double pacePublishSeconds = 1;
// Steps of the remote commands.
constexpr double paceStep = 10;
constexpr double fontStep = 2;

// Runs a task nobody awaits, unless the call that made it dropped `model` already (the task then
// runs on by itself).
void runOn(QCoro::Task<>&& task, const QPointer<PrompterModel>& model)
{
    if (model)
        detach(std::move(task), model.data());
}

} // namespace

// Makes an appearance of its own and fills it from the settings.
PrompterModel::PrompterModel(const Script& script, Environment environment, QObject* parent)
    : PrompterModel(script, std::move(environment), std::make_shared<PrompterAppearance>(), true, parent)
{
}

// Uses an appearance handed in and keeps its values as they are; the settings are not read into
// it.
PrompterModel::PrompterModel(
    const Script& script, Environment environment, std::shared_ptr<PrompterAppearance> appearance, QObject* parent)
    : PrompterModel(script, std::move(environment), std::move(appearance), false, parent)
{
}

// Both public constructors end here. The two lambdas let the listening controller ask at any time
// whether speech is wanted and which token was last committed, so it needs no copy of either that
// could go stale.
PrompterModel::PrompterModel(const Script& script, Environment environment,
    std::shared_ptr<PrompterAppearance> appearance, bool loadAppearance, QObject* parent)
    : QObject(parent)
    , m_script(script)
    , m_tokenized(script.body)
    , m_settings(environment.settings)
    , m_clock(environment.clock)
    , m_paceProfile(environment.paceProfile)
    , m_appearance(std::move(appearance))
    , m_scroller(environment.clock)
    , m_listening(m_tokenized, script.locale(), std::move(environment.speech), environment.clock,
          ListeningController::Owner {
              [this] { return m_running && usesVoice(m_mode); },
              [this] { return m_lastCommittedState.tokenIndex; },
          })
{
    // Set directly, so the first label is not announced as a change.
    m_followStatusLabel = followStatusLabel();
    if (loadAppearance)
        m_appearance->load(m_settings);
    // The appearance signals are not connected yet, so loading did not move the scroller's reading
    // line; it is handed over here once.
    m_scroller.setFocusFraction(m_appearance->focusFraction());
    connectParts();
    loadPlayback();
}

// Releases the session; neither stops it nor waits for the tasks, which end on their own once
// they find the prompter gone.
PrompterModel::~PrompterModel() = default;

// Passes the signals of the appearance and the listening controller on as the prompter's own. Qt
// calls slots in the order they were connected, so the order of the lines matters:
// listeningStateChanged, for example, goes out before the status label is worked out again.
void PrompterModel::connectParts()
{
    PrompterAppearance* look = m_appearance.get();
    const struct {
        void (PrompterAppearance::*from)();
        void (PrompterModel::*to)();
    } appearanceSignals[] = {
        { &PrompterAppearance::fontSizeChanged, &PrompterModel::fontSizeChanged },
        { &PrompterAppearance::typefaceChanged, &PrompterModel::typefaceChanged },
        { &PrompterAppearance::fontWeightChanged, &PrompterModel::fontWeightChanged },
        { &PrompterAppearance::lineHeightChanged, &PrompterModel::lineHeightChanged },
        { &PrompterAppearance::paragraphSpacingChanged, &PrompterModel::paragraphSpacingChanged },
        { &PrompterAppearance::textWidthChanged, &PrompterModel::textWidthChanged },
        { &PrompterAppearance::textAlignmentChanged, &PrompterModel::textAlignmentChanged },
        { &PrompterAppearance::focusFractionChanged, &PrompterModel::focusFractionChanged },
        { &PrompterAppearance::dimReadTextChanged, &PrompterModel::dimReadTextChanged },
        { &PrompterAppearance::highlightCurrentWordChanged, &PrompterModel::highlightCurrentWordChanged },
        { &PrompterAppearance::showFocusGuideChanged, &PrompterModel::showFocusGuideChanged },
    };
    // The scroller's reading line first, so a receiver of focusFractionChanged sees it moved.
    connect(look, &PrompterAppearance::focusFractionChanged, this,
        [this] { m_scroller.setFocusFraction(m_appearance->focusFraction()); });
    for (const auto& s : appearanceSignals)
        connect(look, s.from, this, s.to);

    ListeningController* listening = &m_listening;
    connect(listening, &ListeningController::stateChanged, this, &PrompterModel::listeningStateChanged);
    connect(listening, &ListeningController::stateChanged, this, &PrompterModel::updateFollowStatusLabel);
    connect(listening, &ListeningController::statusMessageChanged, this, &PrompterModel::statusMessageChanged);
    connect(listening, &ListeningController::engineKindChanged, this, &PrompterModel::engineKindChanged);
    connect(listening, &ListeningController::microphoneLevelChanged, this, &PrompterModel::microphoneLevelChanged);
    connect(listening, &ListeningController::microphoneCheckStateChanged, this,
        &PrompterModel::microphoneCheckStateChanged);
    connect(listening, &ListeningController::audioFeedChanged, this, &PrompterModel::audioFeedChanged);
    connect(listening, &ListeningController::wordsHeard, this, &PrompterModel::wordsHeard);
    connect(listening, &ListeningController::followReported, this, &PrompterModel::applyFollow);
    connect(listening, &ListeningController::commandHeard, this, &PrompterModel::handleVoiceCommand);
    connect(listening, &ListeningController::previewExpired, this, [this] { m_scroller.returnToCommitted(); });
}

// --- Observed properties --------------------------------------------------------------------

void PrompterModel::setMode(PromptMode mode)
{
    // Read before the change, since m_mode is overwritten by the next call. Only a switch between
    // a voice mode and a mode without voice starts or ends listening; one voice mode to another
    // leaves the session alone.
    const bool listened = usesVoice(m_mode);
    if (!changeAndNotify(this, m_mode, mode, &PrompterModel::modeChanged))
        return;
    persistPlayback();
    updateFollowStatusLabel();
    // Playing, the mode decides whether the prompter listens, whoever changed it.
    if (!m_running || listened == usesVoice(mode))
        return;
    // Made before the coroutine is called: a QCoro task runs at once up to its first suspension,
    // and a receiver of a signal sent on the way may delete the prompter. runOn() then finds the
    // pointer null.
    QPointer<PrompterModel> self(this);
    if (usesVoice(mode))
        runOn(listenWhilePlaying(), self);
    else
        runOn(stopListeningWhilePlaying(), self);
}

// Takes the value as given; the limits are applied by the caller, as handleRemote() does.
void PrompterModel::setWpm(double wpm)
{
    if (changeAndNotify(this, m_wpm, wpm, &PrompterModel::wpmChanged))
        persistPlayback();
}

void PrompterModel::setMirrored(bool mirrored)
{
    changeAndNotify(this, m_mirrored, mirrored, &PrompterModel::mirroredChanged);
}

// Changes the flag and the label only; starting and ending the session is the work of start() and
// stop().
void PrompterModel::setRunning(bool running)
{
    if (changeAndNotify(this, m_running, running, &PrompterModel::runningChanged))
        updateFollowStatusLabel();
}

void PrompterModel::setIsOffScript(bool offScript)
{
    if (changeAndNotify(this, m_isOffScript, offScript, &PrompterModel::isOffScriptChanged))
        updateFollowStatusLabel();
}

void PrompterModel::setLiveWPM(std::optional<int> wpm)
{
    changeAndNotify(this, m_liveWPM, wpm, &PrompterModel::liveWPMChanged);
}

QString PrompterModel::followStatusLabel() const
{
    return velmora::followStatusLabel(m_running, listeningState(), m_mode, m_isOffScript);
}

// The label is computed afresh on each read; m_followStatusLabel only remembers the last one
// announced, so that a change of state that leaves the wording alone sends no signal.
void PrompterModel::updateFollowStatusLabel()
{
    changeAndNotify(this, m_followStatusLabel, followStatusLabel(), &PrompterModel::followStatusLabelChanged);
}

std::optional<QString> PrompterModel::engineLabel() const
{
    if (const std::optional<SpeechEngineKind> kind = engineKind())
        return SpeechEngineLabel::forKind(*kind);
    return std::nullopt;
}

// --- Settings -------------------------------------------------------------------------------

void PrompterModel::loadPlayback()
{
    // Both values are read before either setter runs. setMode() stores the loaded mode with the
    // old speed, and setWpm() then stores the loaded speed, so the settings end up as they were.
    if (const std::optional<StoredPrompterPlayback> stored = StoredPrompterPlayback::load(m_settings)) {
        setMode(stored->mode);
        setWpm(stored->wpm);
    }
}

void PrompterModel::persistAppearance()
{
    m_appearance->store(m_settings);
}

void PrompterModel::persistPlayback()
{
    StoredPrompterPlayback { m_mode, m_wpm }.store(m_settings);
}

// --- Appearance and geometry ----------------------------------------------------------------

void PrompterModel::copyAppearance(const PrompterModel& other)
{
    m_appearance->apply(other.appearance().values());
}

void PrompterModel::synchronizeAppearance(const PrompterModel& other)
{
    if (m_appearance->values() != other.appearance().values())
        copyAppearance(other);
}

void PrompterModel::resetAppearance()
{
    m_appearance->apply(StoredPrompterAppearance());
    persistAppearance();
}

// The scroller places the character just before a position, so the start plus 1 names the token's
// own first character: a token starting at 12 gives 13. The plain start would name the character
// before it, which may lie on the previous line. The index is not checked and must name a token.
std::optional<double> PrompterModel::offsetPlacingToken(qsizetype index) const
{
    return m_scroller.offsetPlacing(m_tokenized[index].utf16Range.begin + 1);
}

// Puts the word after the source's current one on the reading line: with 10 tokens, index 4 places
// token 5 and index 9 stays at 9. An empty script gives -1 and moves nothing. Without a reading
// position, or before positions can be placed, the text follows the source's share of the scroll
// instead.
void PrompterModel::mirrorReadingPosition(const PrompterModel& source)
{
    const qsizetype index = source.m_currentTokenIndex;
    m_currentTokenIndex = index;
    if (index >= 0 && m_scroller.canPlace()) {
        const qsizetype next = std::min(m_tokenized.size() - 1, index + 1);
        if (next >= 0)
            m_scroller.setOffset(*offsetPlacingToken(next));
        return;
    }
    m_scroller.followShare(source.m_scroller);
}

// --- Playback -------------------------------------------------------------------------------

QCoro::Task<> PrompterModel::start()
{
    if (m_running || m_starting)
        co_return;
    // The ticket ends with a stop(), a later start() and the prompter itself.
    const TaskSlot::Ticket run = m_run.begin();
    // Holds off a second start() while permission or listening is awaited, when m_running may
    // still be false.
    m_starting = true;
    m_listening.prepare(usesVoice(m_mode));
    m_scroller.forgetCommittedTarget();
    m_paceMeter.reset();
    setLiveWPM(std::nullopt);
    m_lastCommittedSpeechTime.reset();
    if (!usesVoice(m_mode)) {
        setRunning(true);
        m_starting = false;
        co_return;
    }

    // A stop() meanwhile wins: this start ends without playing or listening.
    auto beginning = beginListening(run, true);
    // False means the ticket has ended. No member may be touched then: the prompter may be
    // deleted, or stop() has already cleared m_starting and a later start() may have set it again.
    if (co_await std::move(beginning))
        m_starting = false;
}

// Asks for permission and opens the session, for start() and for a mode change during play. The
// result tells whether the ticket still holds, not whether listening succeeded: a refusal or
// failure also gives true. The ticket lives in the coroutine and is tested after each wait before
// a member is used.
QCoro::Task<bool> PrompterModel::beginListening(TaskSlot::Ticket ticket, bool startsPlaying)
{
    auto asking = m_listening.requestPermission();
    const SpeechResult allowed = co_await std::move(asking);
    if (!ticket)
        co_return false;
    // With startsPlaying the prompter has not begun to play yet and stays stopped; after a mode
    // change it simply plays on.
    if (!allowed) {
        m_listening.refuse(allowed.failure());
        co_return true;
    }
    if (startsPlaying) {
        setRunning(true);
        if (!ticket)
            co_return false; // a receiver stopped the prompter
        if (!usesVoice(m_mode)) {
            // The mode changed while permission was asked: play without listening.
            m_listening.prepare(false);
            co_return true;
        }
    }

    auto listening = m_listening.listen();
    const ListeningController::Outcome outcome = co_await std::move(listening);
    if (!ticket)
        co_return false;
    switch (outcome.kind) {
    case ListeningController::Outcome::Kind::Listening:
        listeningBegan();
        break;
    case ListeningController::Outcome::Kind::Failed:
        // Takes back only the playing that this call began; a prompter that was already running
        // when its mode changed keeps scrolling.
        if (startsPlaying)
            setRunning(false);
        m_listening.failToListen(*outcome.failure);
        break;
    case ListeningController::Outcome::Kind::Cancelled:
        // The mode stopped listening meanwhile; playing goes on.
        break;
    }
    co_return true;
}

// start() forgets the scroller's target, but neither it nor stop() touches m_lastCommittedState,
// so the target can be worked out again from there. A state without a token, or off script, gives
// none and the text stays where it is.
void PrompterModel::listeningBegan()
{
    // A prompter restarted in the middle of the script steers back to where the speaker was.
    if (const std::optional<double> target = this->target(m_lastCommittedState))
        m_scroller.steerTo(*target);
    if (usesVoice(m_mode))
        m_listening.armStabilityReset();
}

// Uses a slot of its own, so that switching modes does not end the ticket of the run that
// applyFollow() checks. stop() cancels both slots.
QCoro::Task<> PrompterModel::listenWhilePlaying()
{
    const TaskSlot::Ticket ticket = m_modeListening.begin();
    m_listening.prepare(true);
    m_scroller.forgetCommittedTarget();
    m_lastCommittedSpeechTime.reset();
    // When listening cannot begin, the prompter says why and plays on.
    auto beginning = beginListening(ticket, false);
    co_await std::move(beginning);
}

QCoro::Task<> PrompterModel::stopListeningWhilePlaying()
{
    // Comes first, so that a beginListening() still waiting finds its ticket ended and does not go
    // on to listen.
    m_modeListening.cancel();
    setIsOffScript(false);
    clearTargets();
    // The measured pace stays: stop() records it.
    auto ending = m_listening.stop();
    co_await std::move(ending);
}

// The coroutine owns the prompter through its parameter, which keeps it alive until stop() has
// finished and deletes it afterwards.
QCoro::Task<> PrompterModel::stopAndRelease(std::unique_ptr<PrompterModel> prompter)
{
    co_await prompter->stop();
}

QCoro::Task<> PrompterModel::stop()
{
    // A start() still waiting for permission or for listening abandons its work.
    m_run.cancel();
    m_modeListening.cancel();
    m_starting = false;
    // Pace, profile and language are taken now: the pace is cleared a few lines below, and the
    // members may be gone once the session has stopped.
    const std::optional<int> pace = m_liveWPM;
    PaceProfile& profile = m_paceProfile;
    const QString language = m_script.locale();

    setRunning(false);
    setIsOffScript(false);
    clearTargets();
    setLiveWPM(std::nullopt);
    m_paceMeter.reset();
    // Drops the session at once and says that the audio feed is gone, last: a receiver may drop
    // this prompter, so only the session and the profile are used afterwards.
    auto ending = m_listening.stop();
    co_await std::move(ending);
    // Without a measured pace, as when nothing was followed, nothing is recorded.
    if (pace) {
        auto recording = profile.record(*pace, language);
        co_await std::move(recording);
    }
}

// While a start waits for permission, m_running is still false, so a toggle calls start() again,
// which returns at once; it does not cancel the wait.
void PrompterModel::togglePlay()
{
    QPointer<PrompterModel> self(this);
    runOn(m_running ? stop() : start(), self);
}

// Drops what the scroller was steering towards and the time of the last followed word, but keeps
// the reading position and the offset.
void PrompterModel::clearTargets()
{
    m_scroller.clearTargets();
    m_lastCommittedSpeechTime.reset();
}

// Goes back to the top without stopping: a running prompter plays on from there. Clearing
// m_scriptEndFired lets the end of the script be announced again.
void PrompterModel::restart()
{
    m_scroller.setOffset(0);
    m_listening.cancelPreview();
    clearTargets();
    m_scriptEndFired = false;
    m_currentTokenIndex = -1;
    m_lastCommittedState = FollowState::initial();
    m_listening.moveCursor(-1);
    m_listening.resync();
}

// Built anew for each tick, so a change of speed, mode or position takes effect with the next
// frame. The last value tells whether there is a reading position.
PrompterScroller::Drive PrompterModel::drive() const
{
    return PrompterScroller::Drive { m_running, m_mode, m_wpm, m_liveWPM, m_lastCommittedSpeechTime, m_isOffScript,
        m_currentTokenIndex >= 0 };
}

double PrompterModel::tick(double dt)
{
    return m_scroller.tick(dt, drive());
}

// The frame carries a time stamp, so that several canvases can tick one prompter without advancing
// it twice.
double PrompterModel::tick(const PrompterScroller::Frame& frame)
{
    return m_scroller.tick(frame, drive());
}

// Moves the reading position but not the text; jump() does both. The binary search relies on
// tokens sorted by their start: with starts 0, 6 and 12, position 8 finds the token at 12 as the
// first one after it and so selects index 1.
void PrompterModel::seek(qsizetype utf16Position)
{
    m_listening.cancelPreview();
    clearTargets();
    const auto& tokens = m_tokenized.tokens();
    // The last token that starts at or before the position.
    const auto after = std::upper_bound(tokens.begin(), tokens.end(), utf16Position,
        [](qsizetype position, const ScriptToken& token) { return position < token.utf16Range.begin; });
    if (after != tokens.begin()) {
        const qsizetype index = qsizetype(after - tokens.begin()) - 1;
        m_currentTokenIndex = index;
        setIsOffScript(false);
        m_scriptEndFired = false;
        // When moveCursor() gives back no state, one is made up at the end of the token, on script
        // and with full confidence.
        m_lastCommittedState = m_listening.moveCursor(index).value_or(
            FollowState { index, tokens[size_t(index)].utf16Range.end, false, 1.0 });
        qCInfo(lcFollow) << "seek → token" << index;
    } else {
        // The position lies before the first token, or there are no tokens: nothing counts as
        // read.
        m_listening.moveCursor(-1);
        m_currentTokenIndex = -1;
        m_lastCommittedState = FollowState::initial();
    }
    m_listening.resync();
}

void PrompterModel::jump(qsizetype tokenIndex)
{
    if (tokenIndex < 0 || tokenIndex >= m_tokenized.size())
        return;
    // One position before the token makes its predecessor the current word and the token itself
    // the next to say. For a token starting at 12, position 11 selects the one before it; for a
    // first token at 0, position -1 selects none.
    seek(m_tokenized[tokenIndex].utf16Range.begin - 1);
    if (const std::optional<double> placed = offsetPlacingToken(tokenIndex))
        m_scroller.setOffset(*placed);
}

void PrompterModel::handleRemote(RemoteCommand command)
{
    qCInfo(lcFollow).noquote() << "remote:" << rawValue(command);
    switch (command) {
    case RemoteCommand::Toggle:
        togglePlay();
        break;
    case RemoteCommand::Restart:
        restart();
        break;
    case RemoteCommand::Back:
        // Paging moves the text by hand and leaves the reading position alone. The targets are
        // dropped so that an old one does not pull the text back.
        m_listening.cancelPreview();
        m_scroller.pageBack();
        clearTargets();
        break;
    case RemoteCommand::Forward:
        m_listening.cancelPreview();
        m_scroller.pageForward();
        clearTargets();
        break;
    case RemoteCommand::Faster:
        // setWpm() saves by itself, and at the limit nothing changes, so nothing is stored or
        // announced. The font size below needs the explicit persistAppearance().
        setWpm(std::min(m_wpm + paceStep, StoredPrompterPlayback::maximumWPM));
        break;
    case RemoteCommand::Slower:
        setWpm(std::max(m_wpm - paceStep, StoredPrompterPlayback::minimumWPM));
        break;
    case RemoteCommand::Bigger:
        setFontSize(std::min(fontSize() + fontStep, StoredPrompterAppearance::maximumFontSize));
        persistAppearance();
        break;
    case RemoteCommand::Smaller:
        setFontSize(std::max(fontSize() - fontStep, StoredPrompterAppearance::minimumFontSize));
        persistAppearance();
        break;
    }
}

// --- Speech following -----------------------------------------------------------------------

void PrompterModel::applyFollow(const FollowState& state, bool isPreview)
{
    if (isPreview) {
        // A confident preview a few words ahead moves the target for a moment.
        const qsizetype committed = m_lastCommittedState.tokenIndex;
        // With token 10 committed, previews at 10 to 14 count from a confidence of 0.55 on; 9 and
        // 15 are ignored. Going backwards is left to committed results.
        if (state.isOffScript || state.confidence < previewConfidence || state.tokenIndex < committed
            || state.tokenIndex > committed + previewLead)
            return;
        const std::optional<double> target = this->target(state);
        if (!target)
            return;
        m_scroller.leadTo(*target);
        // The lead is temporary: previewExpired, connected in connectParts(), sends the scroller
        // back to the committed target.
        m_listening.holdPreview();
        return;
    }

    // Void once a receiver stops the prompter (or starts it anew) or deletes it.
    const TaskSlot::Ticket run = m_run.current();
    // A committed result replaces any preview, so its lead is withdrawn before the new target is
    // set.
    m_listening.cancelPreview();
    m_scroller.returnToCommitted();
    m_lastCommittedState = state;
    const bool anchored = !state.isOffScript && state.tokenIndex >= 0;
    if (anchored) {
        m_lastCommittedSpeechTime = m_clock.elapsedSeconds();
        // A word matched to the script shows that speech is getting through, so another state,
        // such as Recovering, ends here.
        if (m_running && listeningState() != PrompterListeningState::Listening)
            m_listening.confirmListening();
    }
    // Receivers already see the new committed state, but m_currentTokenIndex still holds the
    // previous word.
    emit followed(state);
    if (!run)
        return;
    if (state.isOffScript != m_isOffScript) {
        qCInfo(lcFollow).noquote() << QStringLiteral("follow: offScript=%1 token=%2 conf=%3")
                                          .arg(int(state.isOffScript))
                                          .arg(state.tokenIndex)
                                          .arg(state.confidence, 0, 'f', 2);
        setIsOffScript(state.isOffScript);
    }
    if (anchored) {
        m_currentTokenIndex = state.tokenIndex;
        updatePace(state.tokenIndex);
        // The last word but one is enough, so the end is reported even if the final word is never
        // matched: with 50 tokens, index 48 or 49. Scripts under three tokens never report it. It
        // fires once, until restart(), seek() or a retake clears the flag.
        if (!m_scriptEndFired && m_tokenized.size() >= 3 && state.tokenIndex >= m_tokenized.size() - 2) {
            m_scriptEndFired = true;
            emit scriptEndReached();
            if (!run)
                return;
        }
    }
    if (const std::optional<double> target = this->target(state))
        m_scroller.steerTo(*target);
}

// Gives no target off script, so the caller leaves the text where it was heading. With token 4
// followed and token 5 starting at 20, position 21 is placed, which names the first character of
// token 5.
std::optional<double> PrompterModel::target(const FollowState& state) const
{
    if (state.tokenIndex < 0 || state.isOffScript)
        return std::nullopt;
    // The next word to say sits on the reading line; at the last word, the end of it.
    const qsizetype next = state.tokenIndex + 1;
    const qsizetype position = next < m_tokenized.size() ? m_tokenized[next].utf16Range.begin + 1 : state.utf16Offset;
    return m_scroller.offsetPlacing(position);
}

void PrompterModel::updatePace(qsizetype tokenIndex)
{
    // Monotonic time: a change of the wall clock neither stalls nor hurries the pace.
    const double now = m_clock.elapsedSeconds();
    // The meter gets every word, even when its result is not published. After a publication at
    // 10.0 s, results at 10.4 and 10.9 are held back and one at 11.0 goes out; an empty result is
    // published at once.
    const std::optional<int> pace = m_paceMeter.add(now, int(tokenIndex));
    if (!pace || !m_lastPacePublish || now - *m_lastPacePublish >= pacePublishSeconds) {
        m_lastPacePublish = now;
        setLiveWPM(pace);
    }
}

// Sends the speaker back to the start of the paragraph. If word 37 was heard and its paragraph
// starts at token 30, the cursor goes to 29 and token 30 is steered to the reading line. With no
// heard position, the paragraph of the first token is used.
void PrompterModel::retakeCurrentParagraph()
{
    m_listening.cancelPreview();
    m_lastCommittedSpeechTime.reset();
    // The word the speaker is at, as the session heard it with the command's words.
    const std::optional<FollowState> heard = m_listening.heardPosition();
    const qsizetype spoken = heard ? heard->tokenIndex : 0;
    const qsizetype first = m_tokenized.paragraphStartTokenIndex(std::max<qsizetype>(spoken, 0));
    m_currentTokenIndex = std::max<qsizetype>(first - 1, -1);
    m_lastCommittedState = m_listening.moveCursor(first - 1).value_or(FollowState::initial());
    if (first >= 0 && first < m_tokenized.size()) {
        if (const std::optional<double> placed = offsetPlacingToken(first))
            m_scroller.steerTo(*placed);
    }
    setIsOffScript(false);
    m_scriptEndFired = false;
    qCInfo(lcFollow) << "retake → token" << first;
    // Sent last, so that receivers find the position and flags already moved back.
    emit retakeHeard();
}

// A retake is carried out here; a record command is only passed on as a signal, for a receiver to
// act on.
void PrompterModel::handleVoiceCommand(VoiceCommand command)
{
    switch (command) {
    case VoiceCommand::record:
        emit voiceRecordRequested();
        break;
    case VoiceCommand::retake:
        retakeCurrentParagraph();
        break;
    }
}

} // namespace velmora
