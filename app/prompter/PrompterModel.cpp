#include "app/prompter/PrompterModel.h"

#include "app/prompter/StoredPrompterPlayback.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/speech/SpeechEngineLabel.h"
#include "platform/clock/Clock.h"
#include "platform/logging/Logging.h"
#include "platform/settings/Settings.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Share of the view height up to which the end of the text may rise: playback stops scrolling
// when the end is 40 % of the view height below the top.
constexpr double endRise = 0.4;
// A frame this long or longer is a stall and moves nothing.
constexpr double stallSeconds = 0.5;
// Voice mode: catch-up gain (1/s), least forward cap (points/s), the overshoot beyond which the
// text runs back quickly (points) and the slow run-back share of the base speed.
constexpr double catchUpGain = 3;
constexpr double leastCap = 220;
constexpr double quickBackDistance = 120;
constexpr double slowBackShare = 0.8;
// A preview may lead the committed word by this many tokens, at this confidence or more, and
// holds the target this long without a new committed state.
constexpr qsizetype previewLead = 4;
constexpr double previewConfidence = 0.55;
constexpr double previewHoldSeconds = 0.45;
// Restart delays grow by this factor from 1 s up to the cap; this long without a failure
// brings them back to 1 s.
constexpr double recoveryGrowth = 1.7;
constexpr double recoveryCapSeconds = 8;
constexpr double stableSeconds = 20;
// liveWPM is published at most this often.
constexpr double pacePublishSeconds = 1;
// Steps of the remote commands.
constexpr double paceStep = 10;
constexpr double fontStep = 2;

// Assigns and notifies only on a real change; true when the value changed.
template<typename T> bool change(PrompterModel* model, T& field, const T& value, void (PrompterModel::*notify)())
{
    if (field == value)
        return false;
    field = value;
    emit(model->*notify)();
    return true;
}

// Awaited here so the session outlives the resync even when the prompter drops it meanwhile.
QCoro::Task<> resyncDetached(std::shared_ptr<ListeningSession> session)
{
    co_await session->resync();
}

} // namespace

PrompterModel::PrompterModel(const Script& script, Environment environment, QObject* parent)
    : QObject(parent)
    , m_script(script)
    , m_tokenized(script.body)
    , m_speech(std::move(environment.speech))
    , m_settings(environment.settings)
    , m_clock(environment.clock)
    , m_paceProfile(environment.paceProfile)
{
    m_followStatusLabel = followStatusLabel();
    loadAppearance();
    loadPlayback();
}

// Releases the session and the hooks; neither stops the session nor waits for the tasks, which
// end on their own once they find the model gone.
PrompterModel::~PrompterModel() = default;

// --- Observed properties --------------------------------------------------------------------

void PrompterModel::setMode(PromptMode mode)
{
    if (!change(this, m_mode, mode, &PrompterModel::modeChanged))
        return;
    persistPlayback();
    updateFollowStatusLabel();
}

void PrompterModel::setWpm(double wpm)
{
    if (change(this, m_wpm, wpm, &PrompterModel::wpmChanged))
        persistPlayback();
}

void PrompterModel::setFontSize(double size)
{
    change(this, m_appearance.fontSize, size, &PrompterModel::fontSizeChanged);
}

void PrompterModel::setTypeface(PrompterTypeface typeface)
{
    change(this, m_appearance.typeface, typeface, &PrompterModel::typefaceChanged);
}

void PrompterModel::setFontWeight(PrompterFontWeight weight)
{
    change(this, m_appearance.fontWeight, weight, &PrompterModel::fontWeightChanged);
}

void PrompterModel::setLineHeight(double multiple)
{
    change(this, m_appearance.lineHeight, multiple, &PrompterModel::lineHeightChanged);
}

void PrompterModel::setParagraphSpacing(double multiple)
{
    change(this, m_appearance.paragraphSpacing, multiple, &PrompterModel::paragraphSpacingChanged);
}

void PrompterModel::setTextWidth(double share)
{
    change(this, m_appearance.textWidth, share, &PrompterModel::textWidthChanged);
}

void PrompterModel::setTextAlignment(PrompterTextAlignment alignment)
{
    change(this, m_appearance.textAlignment, alignment, &PrompterModel::textAlignmentChanged);
}

void PrompterModel::setFocusFraction(double share)
{
    change(this, m_appearance.focusFraction, share, &PrompterModel::focusFractionChanged);
}

void PrompterModel::setDimReadText(bool on)
{
    change(this, m_appearance.dimReadText, on, &PrompterModel::dimReadTextChanged);
}

void PrompterModel::setHighlightCurrentWord(bool on)
{
    change(this, m_appearance.highlightCurrentWord, on, &PrompterModel::highlightCurrentWordChanged);
}

void PrompterModel::setShowFocusGuide(bool on)
{
    change(this, m_appearance.showFocusGuide, on, &PrompterModel::showFocusGuideChanged);
}

void PrompterModel::setMirrored(bool mirrored)
{
    change(this, m_mirrored, mirrored, &PrompterModel::mirroredChanged);
}

void PrompterModel::setRunning(bool running)
{
    if (change(this, m_running, running, &PrompterModel::runningChanged))
        updateFollowStatusLabel();
}

void PrompterModel::setIsOffScript(bool offScript)
{
    if (change(this, m_isOffScript, offScript, &PrompterModel::isOffScriptChanged))
        updateFollowStatusLabel();
}

void PrompterModel::setEngineKind(std::optional<SpeechEngineKind> kind)
{
    change(this, m_engineKind, kind, &PrompterModel::engineKindChanged);
}

void PrompterModel::setListeningState(PrompterListeningState state)
{
    if (change(this, m_listeningState, state, &PrompterModel::listeningStateChanged))
        updateFollowStatusLabel();
}

void PrompterModel::setMicrophoneLevel(float level)
{
    change(this, m_microphoneLevel, level, &PrompterModel::microphoneLevelChanged);
}

void PrompterModel::setMicrophoneCheckState(MicrophoneCheckState state)
{
    change(this, m_microphoneCheckState, state, &PrompterModel::microphoneCheckStateChanged);
}

void PrompterModel::setStatusMessage(std::optional<QString> message)
{
    change(this, m_statusMessage, message, &PrompterModel::statusMessageChanged);
}

void PrompterModel::setLiveWPM(std::optional<int> wpm)
{
    change(this, m_liveWPM, wpm, &PrompterModel::liveWPMChanged);
}

QString PrompterModel::followStatusLabel() const
{
    switch (m_listeningState) {
    case PrompterListeningState::Preparing:
        return tr("Förbereder mikrofonen");
    case PrompterListeningState::Failed:
        return tr("Mikrofonen behöver hjälp");
    default:
        break;
    }
    if (!m_running)
        return tr("Pausad");
    const bool hybrid = m_mode == PromptMode::Hybrid;
    switch (m_listeningState) {
    case PrompterListeningState::Listening:
        if (m_isOffScript)
            return tr("Håller platsen");
        return hybrid ? tr("Följer mjukt") : tr("Lyssnar");
    case PrompterListeningState::Recovering:
        return hybrid ? tr("Fortsätter mjukt · ansluter igen") : tr("Ansluter igen");
    default:
        return usesVoice(m_mode) ? tr("Lyssnar") : label(m_mode);
    }
}

void PrompterModel::updateFollowStatusLabel()
{
    change(this, m_followStatusLabel, followStatusLabel(), &PrompterModel::followStatusLabelChanged);
}

std::optional<QString> PrompterModel::engineLabel() const
{
    if (!m_engineKind)
        return std::nullopt;
    return SpeechEngineLabel::forKind(*m_engineKind);
}

// --- Settings -------------------------------------------------------------------------------

void PrompterModel::applyAppearance(const StoredPrompterAppearance& appearance)
{
    setFontSize(appearance.fontSize);
    setTypeface(appearance.typeface);
    setFontWeight(appearance.fontWeight);
    setLineHeight(appearance.lineHeight);
    setParagraphSpacing(appearance.paragraphSpacing);
    setTextWidth(appearance.textWidth);
    setTextAlignment(appearance.textAlignment);
    setFocusFraction(appearance.focusFraction);
    setDimReadText(appearance.dimReadText);
    setHighlightCurrentWord(appearance.highlightCurrentWord);
    setShowFocusGuide(appearance.showFocusGuide);
}

void PrompterModel::loadAppearance()
{
    if (const std::optional<StoredPrompterAppearance> stored = StoredPrompterAppearance::load(m_settings))
        applyAppearance(*stored);
}

void PrompterModel::loadPlayback()
{
    if (const std::optional<StoredPrompterPlayback> stored = StoredPrompterPlayback::load(m_settings)) {
        setMode(stored->mode);
        setWpm(stored->wpm);
    }
}

void PrompterModel::persistAppearance()
{
    m_appearance.store(m_settings);
}

void PrompterModel::persistPlayback()
{
    StoredPrompterPlayback { m_mode, m_wpm }.store(m_settings);
}

// --- Appearance and geometry ----------------------------------------------------------------

void PrompterModel::copyAppearance(const PrompterModel& other)
{
    applyAppearance(other.m_appearance);
}

void PrompterModel::synchronizeAppearance(const PrompterModel& other)
{
    if (m_appearance != other.m_appearance)
        copyAppearance(other);
}

void PrompterModel::resetAppearance()
{
    applyAppearance(StoredPrompterAppearance());
    persistAppearance();
}

double PrompterModel::focusInsetPixels() const
{
    return m_focusInsetOverride ? *m_focusInsetOverride : m_viewportHeight * m_appearance.focusFraction;
}

double PrompterModel::scrollLimit() const
{
    return std::max(0.0, m_contentHeight - endRise * m_viewportHeight);
}

std::optional<double> PrompterModel::offsetPlacing(qsizetype utf16Position) const
{
    if (!m_yProvider)
        return std::nullopt;
    return std::max(0.0, m_yProvider(utf16Position) - focusInsetPixels());
}

std::optional<double> PrompterModel::offsetPlacingToken(qsizetype index) const
{
    return offsetPlacing(m_tokenized[index].utf16Range.begin + 1);
}

void PrompterModel::mirrorReadingPosition(const PrompterModel& source)
{
    const qsizetype index = source.m_currentTokenIndex;
    m_currentTokenIndex = index;
    if (index >= 0 && m_yProvider) {
        const qsizetype next = std::min(m_tokenized.size() - 1, index + 1);
        if (next >= 0)
            m_offset = *offsetPlacingToken(next);
        return;
    }
    const double sourceRange = std::max(1.0, source.m_contentHeight - endRise * source.m_viewportHeight);
    double fraction = source.m_offset / sourceRange;
    fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    m_offset = fraction * scrollLimit();
}

// --- Playback -------------------------------------------------------------------------------

QCoro::Task<> PrompterModel::start()
{
    if (m_running || m_starting)
        co_return;
    QPointer<PrompterModel> self(this);
    const quint64 run = m_runGeneration;
    m_starting = true;
    setStatusMessage(std::nullopt);
    cancelRecovery();
    cancelStabilityReset();
    cancelPreviewReturn();
    m_committedTargetOffset.reset();
    m_speechRecoveryAttempts = 0;
    m_paceMeter.reset();
    setLiveWPM(std::nullopt);
    m_lastCommittedSpeechTime.reset();
    setMicrophoneLevel(0);
    setMicrophoneCheckState(MicrophoneCheckState::Waiting);
    m_microphonePreflight = MicrophonePreflight();

    if (!usesVoice(m_mode)) {
        setListeningState(PrompterListeningState::Inactive);
        setRunning(true);
        m_starting = false;
        co_return;
    }
    setListeningState(PrompterListeningState::Preparing);

    SpeechResult allowed = SpeechError::noMicrophone(QStringLiteral("no speech services"));
    if (m_speech.requestPermissions) {
        auto asking = m_speech.requestPermissions();
        allowed = co_await std::move(asking);
    }
    // A stop() meanwhile wins: this start ends without playing or listening.
    if (!self || m_runGeneration != run)
        co_return;
    if (!allowed) {
        qCInfo(lcFollow).noquote() << "listening is not possible:" << allowed.failure().detail;
        setStatusMessage(allowed.failure().text());
        setListeningState(PrompterListeningState::Failed);
        m_starting = false;
        co_return;
    }

    setRunning(true);
    auto listening = startListening([self, run] { return self && self->m_runGeneration == run; });
    const ListenResult result = co_await std::move(listening);
    if (!self || m_runGeneration != run)
        co_return;
    if (result.outcome == ListenResult::Outcome::Started) {
        // A prompter restarted in the middle of the script steers back to where the speaker was.
        if (const std::optional<double> target = this->target(m_lastCommittedState)) {
            m_targetOffset = target;
            m_committedTargetOffset = target;
        }
        if (usesVoice(m_mode))
            armSpeechStabilityReset();
    } else {
        const QString reason = result.failure ? result.failure->text() : QString();
        qCWarning(lcFollow).noquote() << "session kunde inte starta:" << reason;
        setStatusMessage(tr("Röstföljning kunde inte starta: ") + reason);
        m_session.reset();
        setRunning(false);
        setListeningState(PrompterListeningState::Failed);
    }
    m_starting = false;
}

QCoro::Task<> PrompterModel::stop()
{
    // A start() still waiting for permission or for listening abandons its work.
    ++m_runGeneration;
    m_starting = false;
    // Taken first, so nothing the session still delivers reaches a stopped prompter.
    std::shared_ptr<ListeningSession> session = std::move(m_session);
    const std::optional<int> pace = m_liveWPM;
    PaceProfile& profile = m_paceProfile;
    const QString language = scriptLocale();

    setRunning(false);
    cancelPreviewReturn();
    cancelRecovery();
    cancelStabilityReset();
    m_speechRecoveryAttempts = 0;
    setEngineKind(std::nullopt);
    setListeningState(PrompterListeningState::Inactive);
    setMicrophoneLevel(0);
    setMicrophoneCheckState(MicrophoneCheckState::Waiting);
    m_microphonePreflight = MicrophonePreflight();
    setIsOffScript(false);
    clearTargets();
    m_audioFeed.reset();
    setLiveWPM(std::nullopt);
    m_paceMeter.reset();
    if (m_onAudioFeedChanged)
        m_onAudioFeedChanged(nullptr);

    // The model may be gone from here on; only the session and the profile are used.
    if (session)
        co_await session->stop();
    if (pace) {
        auto recording = profile.record(*pace, language);
        co_await std::move(recording);
    }
}

void PrompterModel::togglePlay()
{
    if (m_running)
        stop();
    else
        start();
}

void PrompterModel::clearTargets()
{
    m_targetOffset.reset();
    m_committedTargetOffset.reset();
    m_lastCommittedSpeechTime.reset();
}

void PrompterModel::resyncSession()
{
    if (m_session)
        resyncDetached(m_session);
}

void PrompterModel::restart()
{
    m_offset = 0;
    cancelPreviewReturn();
    clearTargets();
    m_scriptEndFired = false;
    m_currentTokenIndex = -1;
    m_lastCommittedState = FollowState::initial();
    if (m_session)
        m_session->moveCursor(-1);
    resyncSession();
}

double PrompterModel::tick(double dt)
{
    if (!m_running || !(dt > 0) || !(dt < stallSeconds))
        return m_offset;
    // Hybrid follows the measured pace, else the whole words per minute of the set pace.
    double basePace = m_wpm;
    if (m_mode == PromptMode::Hybrid)
        basePace = m_liveWPM ? double(*m_liveWPM) : std::trunc(m_wpm);
    const double pps = basePace / 60.0 * m_pixelsPerWord;

    switch (m_mode) {
    case PromptMode::Manual:
        break;
    case PromptMode::Wpm:
        m_offset += dt * pps;
        break;
    case PromptMode::Voice:
        if (m_targetOffset) {
            const double distance = *m_targetOffset - m_offset;
            const double cap = std::max(leastCap, catchUpGain * pps);
            const double floor = distance < -quickBackDistance ? -cap : -slowBackShare * pps;
            m_offset += dt * std::max(std::min(catchUpGain * distance, cap), floor);
        }
        break;
    case PromptMode::Hybrid:
        if (m_targetOffset) {
            std::optional<double> sinceSpeech;
            if (m_lastCommittedSpeechTime)
                sinceSpeech = std::max(0.0, uptime() - *m_lastCommittedSpeechTime);
            m_offset += dt
                * m_hybridPacer.velocity(pps, *m_targetOffset - m_offset, sinceSpeech, m_isOffScript,
                    m_currentTokenIndex >= 0, m_pixelsPerWord);
        }
        break;
    }
    m_offset = std::max(0.0, std::min(m_offset, scrollLimit()));
    return m_offset;
}

void PrompterModel::seek(qsizetype utf16Position)
{
    cancelPreviewReturn();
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
        m_lastCommittedState = m_session ? m_session->moveCursor(index)
                                         : FollowState { index, tokens[size_t(index)].utf16Range.end, false, 1.0 };
        qCInfo(lcFollow) << "seek → token" << index;
    } else {
        if (m_session)
            m_session->moveCursor(-1);
        m_currentTokenIndex = -1;
        m_lastCommittedState = FollowState::initial();
    }
    resyncSession();
}

void PrompterModel::jump(qsizetype tokenIndex)
{
    if (tokenIndex < 0 || tokenIndex >= m_tokenized.size())
        return;
    seek(m_tokenized[tokenIndex].utf16Range.begin - 1);
    if (const std::optional<double> placed = offsetPlacingToken(tokenIndex))
        m_offset = *placed;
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
        cancelPreviewReturn();
        m_offset = std::max(0.0, m_offset - 0.5 * m_viewportHeight);
        clearTargets();
        break;
    case RemoteCommand::Forward:
        cancelPreviewReturn();
        m_offset = std::min(m_offset + 0.5 * m_viewportHeight, scrollLimit());
        clearTargets();
        break;
    case RemoteCommand::Faster:
        setWpm(std::min(m_wpm + paceStep, StoredPrompterPlayback::maximumWPM));
        break;
    case RemoteCommand::Slower:
        setWpm(std::max(m_wpm - paceStep, StoredPrompterPlayback::minimumWPM));
        break;
    case RemoteCommand::Bigger:
        setFontSize(std::min(m_appearance.fontSize + fontStep, StoredPrompterAppearance::maximumFontSize));
        persistAppearance();
        break;
    case RemoteCommand::Smaller:
        setFontSize(std::max(m_appearance.fontSize - fontStep, StoredPrompterAppearance::minimumFontSize));
        persistAppearance();
        break;
    }
}

// --- Speech following -----------------------------------------------------------------------

QCoro::Task<PrompterModel::ListenResult> PrompterModel::startListening(StillWanted stillWanted)
{
    QPointer<PrompterModel> self(this);
    std::shared_ptr<ListeningSession> session = m_session;
    if (!session) {
        if (m_speech.makeSession)
            session = m_speech.makeSession(m_tokenized, QLocale(scriptLocale()), FollowConfig());
        if (!session) {
            co_return ListenResult { ListenResult::Outcome::Failed, SpeechError::unsupportedLocale(scriptLocale()) };
        }
        // Listening picks up where the prompter stood.
        if (m_lastCommittedState.tokenIndex >= 0)
            session->moveCursor(m_lastCommittedState.tokenIndex);
        m_session = session;
        connectSession(session.get());
    }

    auto starting = session->start(m_useExternalAudio);
    const SpeechResult started = co_await std::move(starting);
    if (!self || !stillWanted()) {
        // Stopped or superseded meanwhile: end the run this start brought up.
        co_await session->stop();
        if (self && m_session == session)
            m_session.reset();
        co_return ListenResult { ListenResult::Outcome::Cancelled, std::nullopt };
    }
    if (!started)
        co_return ListenResult { ListenResult::Outcome::Failed, started.failure() };

    setEngineKind(session->engineKind());
    m_audioFeed = session->audioFeed();
    if (m_onAudioFeedChanged)
        m_onAudioFeedChanged(m_audioFeed);
    if (!self)
        co_return ListenResult { ListenResult::Outcome::Cancelled, std::nullopt };
    setListeningState(PrompterListeningState::Listening);
    qCInfo(lcFollow).noquote() << "session igång: locale=" + session->locale().bcp47Name()
            + " engine=" + rawValue(session->engineKind());
    co_return ListenResult { ListenResult::Outcome::Started, std::nullopt };
}

void PrompterModel::connectSession(ListeningSession* session)
{
    // Deliveries count only while the session is still this prompter's.
    auto ours = [this, session] { return m_session.get() == session; };
    connect(session, &ListeningSession::stateReported, this, [this, ours](const FollowState& state, bool isPreview) {
        if (ours())
            applyFollow(state, isPreview);
    });
    connect(session, &ListeningSession::failed, this, [this, ours](const QString& message) {
        if (ours())
            handleSpeechFailure(message);
    });
    connect(session, &ListeningSession::commandHeard, this, [this, ours](VoiceCommand command) {
        if (ours())
            handleVoiceCommand(command);
    });
    connect(session, &ListeningSession::audioLevel, this, [this, ours](float level) {
        if (ours())
            receiveAudioLevel(level);
    });
    connect(session, &ListeningSession::wordsHeard, this, [this, ours](const QStringList& words) {
        if (ours() && m_onHeardWords)
            m_onHeardWords(words);
    });
}

void PrompterModel::applyFollow(const FollowState& state, bool isPreview)
{
    if (isPreview) {
        // A confident preview a few words ahead moves the target for a moment.
        const qsizetype committed = m_lastCommittedState.tokenIndex;
        if (state.isOffScript || state.confidence < previewConfidence || state.tokenIndex < committed
            || state.tokenIndex > committed + previewLead)
            return;
        const std::optional<double> target = this->target(state);
        if (!target)
            return;
        m_targetOffset = target;
        cancelPreviewReturn();
        returnFromPreview(m_previewGeneration);
        return;
    }

    QPointer<PrompterModel> self(this);
    cancelPreviewReturn();
    m_targetOffset = m_committedTargetOffset;
    m_lastCommittedState = state;
    const bool anchored = !state.isOffScript && state.tokenIndex >= 0;
    if (anchored) {
        m_lastCommittedSpeechTime = uptime();
        if (m_running && m_listeningState != PrompterListeningState::Listening)
            setListeningState(PrompterListeningState::Listening);
    }
    if (m_onFollow) {
        m_onFollow(state);
        if (!self)
            return;
    }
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
        if (!m_scriptEndFired && m_tokenized.size() >= 3 && state.tokenIndex >= m_tokenized.size() - 2) {
            m_scriptEndFired = true;
            if (m_onScriptEnd) {
                m_onScriptEnd();
                if (!self)
                    return;
            }
        }
    }
    if (const std::optional<double> target = this->target(state)) {
        m_targetOffset = target;
        m_committedTargetOffset = target;
    }
}

std::optional<double> PrompterModel::target(const FollowState& state) const
{
    if (state.tokenIndex < 0 || state.isOffScript || !m_yProvider)
        return std::nullopt;
    // The next word to say sits on the reading line; at the last word, the end of it.
    const qsizetype next = state.tokenIndex + 1;
    const qsizetype position = next < m_tokenized.size() ? m_tokenized[next].utf16Range.begin + 1 : state.utf16Offset;
    return offsetPlacing(position);
}

void PrompterModel::updatePace(qsizetype tokenIndex)
{
    const double now = wallClockSeconds();
    const std::optional<int> pace = m_paceMeter.add(now, int(tokenIndex));
    if (!pace || now - m_lastPacePublish >= pacePublishSeconds) {
        m_lastPacePublish = now;
        setLiveWPM(pace);
    }
}

void PrompterModel::handleSpeechFailure(const QString& message)
{
    cancelStabilityReset();
    setStatusMessage(message);
    if (m_running && usesVoice(m_mode)) {
        setMicrophoneLevel(0);
        setListeningState(PrompterListeningState::Recovering);
        scheduleSpeechRecovery();
    } else {
        setListeningState(PrompterListeningState::Failed);
    }
}

void PrompterModel::scheduleSpeechRecovery()
{
    cancelRecovery();
    setListeningState(PrompterListeningState::Recovering);
    const int attempt = m_speechRecoveryAttempts++;
    recoverSpeech(m_recoveryGeneration, std::min(std::pow(recoveryGrowth, attempt), recoveryCapSeconds));
}

PrompterModel::StillWanted PrompterModel::recoveryStillWanted(quint64 generation)
{
    QPointer<PrompterModel> self(this);
    return [self, generation] { return self && self->m_recoveryGeneration == generation; };
}

QCoro::Task<> PrompterModel::recoverSpeech(quint64 generation, double delay)
{
    const StillWanted current = recoveryStillWanted(generation);
    co_await m_clock.sleep(seconds(delay));
    if (!current() || !m_running || !usesVoice(m_mode))
        co_return;
    setStatusMessage(tr("Ansluter mikrofonen igen …"));
    auto listening = startListening(current);
    const ListenResult result = co_await std::move(listening);
    if (!current() || resumeListening(result))
        co_return;
    setStatusMessage(interruptionMessage(result));
    scheduleSpeechRecovery();
}

void PrompterModel::refreshListeningAfterInterruption()
{
    if (!m_running || !usesVoice(m_mode))
        return;
    cancelRecovery();
    setListeningState(PrompterListeningState::Preparing);
    relisten(m_recoveryGeneration);
}

QCoro::Task<> PrompterModel::relisten(quint64 generation)
{
    const StillWanted current = recoveryStillWanted(generation);
    setStatusMessage(tr("Kontrollerar mikrofonen …"));
    auto listening = startListening(current);
    const ListenResult result = co_await std::move(listening);
    if (!current() || resumeListening(result))
        co_return;
    handleSpeechFailure(interruptionMessage(result));
}

bool PrompterModel::resumeListening(const ListenResult& result)
{
    if (result.outcome == ListenResult::Outcome::Cancelled)
        return true;
    if (result.outcome == ListenResult::Outcome::Failed)
        return false;
    setStatusMessage(std::nullopt);
    setListeningState(PrompterListeningState::Listening);
    armSpeechStabilityReset();
    return true;
}

QString PrompterModel::interruptionMessage(const ListenResult& result)
{
    return tr("Taligenkänningen avbröts: ") + (result.failure ? result.failure->text() : QString());
}

void PrompterModel::armSpeechStabilityReset()
{
    cancelStabilityReset();
    resetRecoveryWhenStable(m_stabilityGeneration);
}

QCoro::Task<> PrompterModel::resetRecoveryWhenStable(quint64 generation)
{
    QPointer<PrompterModel> self(this);
    co_await m_clock.sleep(seconds(stableSeconds));
    if (!self || m_stabilityGeneration != generation || !m_running || !usesVoice(m_mode))
        co_return;
    m_speechRecoveryAttempts = 0;
}

QCoro::Task<> PrompterModel::returnFromPreview(quint64 generation)
{
    QPointer<PrompterModel> self(this);
    co_await m_clock.sleep(seconds(previewHoldSeconds));
    if (!self || m_previewGeneration != generation)
        co_return;
    m_targetOffset = m_committedTargetOffset;
}

void PrompterModel::retakeCurrentParagraph()
{
    cancelPreviewReturn();
    m_lastCommittedSpeechTime.reset();
    const qsizetype spoken = m_session ? m_session->followState().tokenIndex : 0;
    const qsizetype first = m_tokenized.paragraphStartTokenIndex(std::max<qsizetype>(spoken, 0));
    m_currentTokenIndex = std::max<qsizetype>(first - 1, -1);
    m_lastCommittedState = m_session ? m_session->moveCursor(first - 1) : FollowState::initial();
    if (first >= 0 && first < m_tokenized.size()) {
        if (const std::optional<double> placed = offsetPlacingToken(first)) {
            m_targetOffset = placed;
            m_committedTargetOffset = placed;
        }
    }
    setIsOffScript(false);
    m_scriptEndFired = false;
    qCInfo(lcFollow) << "retake → token" << first;
    if (m_onRetake)
        m_onRetake();
}

void PrompterModel::handleVoiceCommand(VoiceCommand command)
{
    switch (command) {
    case VoiceCommand::record:
        if (m_onVoiceRecord)
            m_onVoiceRecord();
        break;
    case VoiceCommand::retake:
        retakeCurrentParagraph();
        break;
    }
}

void PrompterModel::receiveAudioLevel(float level)
{
    if (m_useExternalAudio)
        return;
    setMicrophoneLevel(level);
    setMicrophoneCheckState(m_microphonePreflight.update(level, uptime()));
}

double PrompterModel::uptime() const
{
    return m_clock.elapsedSeconds();
}

double PrompterModel::wallClockSeconds() const
{
    return double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

} // namespace velmora
