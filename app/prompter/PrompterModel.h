#pragma once

#include "app/prompter/MicrophonePreflight.h"
#include "app/prompter/PromptMode.h"
#include "app/prompter/PrompterFontWeight.h"
#include "app/prompter/PrompterListeningState.h"
#include "app/prompter/PrompterTextAlignment.h"
#include "app/prompter/PrompterTypeface.h"
#include "app/prompter/StoredPrompterAppearance.h"
#include "app/theme/MicrophoneCheckState.h"

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/pace/HybridPacer.h"
#include "PrompterCore/pace/PaceMeter.h"
#include "PrompterCore/remote/RemoteCommand.h"
#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/speech/SpeechEngineKind.h"
#include "PrompterCore/text/TokenizedScript.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class AudioFeed;
class Clock;
class PaceProfile;
class Settings;

// One running teleprompter: the script and its words, the reading appearance, the mode and pace,
// the scroll position that the canvas advances every frame (tick), speech following in the
// voice modes with restarts when recognition breaks off, and the hooks through which the studio
// and the talk stage learn what the speaker does.
//
// Geometry shared with the canvas: `offset` is the number of points of text scrolled off above
// the top of the view; the reading line lies focusInsetPixels() below the top; a word is placed on
// the reading line by the offset yProvider(start + 1) - focusInsetPixels(), never below 0.
// Playback scrolls at most to max(0, contentHeight - 0.4 x viewportHeight).
//
// Main thread only. Observed properties notify only on a real change. Every wait runs on the
// injected Clock; the model's tasks hold it weakly and end when it is gone or their work was
// superseded. Stop a prompter before dropping it.
class PrompterModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(PromptMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(double wpm READ wpm WRITE setWpm NOTIFY wpmChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(PrompterTypeface typeface READ typeface WRITE setTypeface NOTIFY typefaceChanged)
    Q_PROPERTY(PrompterFontWeight fontWeight READ fontWeight WRITE setFontWeight NOTIFY fontWeightChanged)
    Q_PROPERTY(double lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(double paragraphSpacing READ paragraphSpacing WRITE setParagraphSpacing NOTIFY paragraphSpacingChanged)
    Q_PROPERTY(double textWidth READ textWidth WRITE setTextWidth NOTIFY textWidthChanged)
    Q_PROPERTY(
        PrompterTextAlignment textAlignment READ textAlignment WRITE setTextAlignment NOTIFY textAlignmentChanged)
    Q_PROPERTY(bool dimReadText READ dimReadText WRITE setDimReadText NOTIFY dimReadTextChanged)
    Q_PROPERTY(bool highlightCurrentWord READ highlightCurrentWord WRITE setHighlightCurrentWord NOTIFY
            highlightCurrentWordChanged)
    Q_PROPERTY(bool showFocusGuide READ showFocusGuide WRITE setShowFocusGuide NOTIFY showFocusGuideChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
    Q_PROPERTY(double focusFraction READ focusFraction WRITE setFocusFraction NOTIFY focusFractionChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool isOffScript READ isOffScript NOTIFY isOffScriptChanged)
    Q_PROPERTY(std::optional<SpeechEngineKind> engineKind READ engineKind NOTIFY engineKindChanged)
    Q_PROPERTY(PrompterListeningState listeningState READ listeningState NOTIFY listeningStateChanged)
    Q_PROPERTY(float microphoneLevel READ microphoneLevel NOTIFY microphoneLevelChanged)
    Q_PROPERTY(MicrophoneCheckState microphoneCheckState READ microphoneCheckState NOTIFY microphoneCheckStateChanged)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(std::optional<int> liveWPM READ liveWPM NOTIFY liveWPMChanged)
    Q_PROPERTY(QString followStatusLabel READ followStatusLabel NOTIFY followStatusLabelChanged)
    Q_PROPERTY(std::optional<QString> engineLabel READ engineLabel NOTIFY engineKindChanged)

public:
    // What a prompter works with besides its script.
    struct Environment {
        // Permission to listen and a speech session for the script.
        SpeechServices speech;
        // The user defaults that hold the appearance and playback records.
        Settings& settings;
        Clock& clock;
        // The learned paces, where stop() records the measured pace.
        PaceProfile& paceProfile;
    };

    // A stopped prompter for `script`, with the stored appearance and then the stored mode and pace
    // (a stored value that differs from the default is written back through the setters).
    PrompterModel(const Script& script, Environment environment, QObject* parent = nullptr);
    ~PrompterModel() override;

    const Script& script() const { return m_script; }
    const TokenizedScript& tokenized() const { return m_tokenized; }

    // --- Observed properties ---------------------------------------------------------------
    // A change of mode or pace is stored at once; appearance is stored by persistAppearance().
    PromptMode mode() const { return m_mode; }
    void setMode(PromptMode mode);
    double wpm() const { return m_wpm; }
    void setWpm(double wpm);

    double fontSize() const { return m_appearance.fontSize; }
    void setFontSize(double size);
    PrompterTypeface typeface() const { return m_appearance.typeface; }
    void setTypeface(PrompterTypeface typeface);
    PrompterFontWeight fontWeight() const { return m_appearance.fontWeight; }
    void setFontWeight(PrompterFontWeight weight);
    double lineHeight() const { return m_appearance.lineHeight; }
    void setLineHeight(double multiple);
    double paragraphSpacing() const { return m_appearance.paragraphSpacing; }
    void setParagraphSpacing(double multiple);
    double textWidth() const { return m_appearance.textWidth; }
    void setTextWidth(double share);
    PrompterTextAlignment textAlignment() const { return m_appearance.textAlignment; }
    void setTextAlignment(PrompterTextAlignment alignment);
    double focusFraction() const { return m_appearance.focusFraction; }
    void setFocusFraction(double share);
    bool dimReadText() const { return m_appearance.dimReadText; }
    void setDimReadText(bool on);
    bool highlightCurrentWord() const { return m_appearance.highlightCurrentWord; }
    void setHighlightCurrentWord(bool on);
    bool showFocusGuide() const { return m_appearance.showFocusGuide; }
    void setShowFocusGuide(bool on);
    // The eleven appearance values at once.
    const StoredPrompterAppearance& appearance() const { return m_appearance; }

    // Drawn mirrored for a beam-splitter glass; not stored.
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    bool running() const { return m_running; }
    bool isOffScript() const { return m_isOffScript; }
    // The recogniser in use; none when not listening.
    std::optional<SpeechEngineKind> engineKind() const { return m_engineKind; }
    PrompterListeningState listeningState() const { return m_listeningState; }
    float microphoneLevel() const { return m_microphoneLevel; }
    MicrophoneCheckState microphoneCheckState() const { return m_microphoneCheckState; }
    // One line of status or error text for the user.
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    // The measured speaking pace, published at most once a second.
    std::optional<int> liveWPM() const { return m_liveWPM; }
    // Short status for the user ("Lyssnar", "Pausad", ...), from running, listening, mode and
    // whether the speaker is off script.
    QString followStatusLabel() const;
    // The name of the recogniser in use; none when not listening.
    std::optional<QString> engineLabel() const;

    // --- Geometry, written by the canvas ---------------------------------------------------
    double offset() const { return m_offset; }
    void setOffset(double offset) { m_offset = offset; }
    // Where speech following wants the offset to be.
    std::optional<double> targetOffset() const { return m_targetOffset; }
    double contentHeight() const { return m_contentHeight; }
    void setContentHeight(double height) { m_contentHeight = height; }
    double viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(double height) { m_viewportHeight = height; }
    double pixelsPerWord() const { return m_pixelsPerWord; }
    void setPixelsPerWord(double points) { m_pixelsPerWord = points; }
    // The vertical centre, in content coordinates, of the text line holding the character just
    // before a UTF-16 position of the script text.
    using YProvider = std::function<double(qsizetype utf16Position)>;
    void setYProvider(YProvider provider) { m_yProvider = std::move(provider); }
    // A fixed reading-line height in points that replaces focusFraction when set.
    std::optional<double> focusInsetOverride() const { return m_focusInsetOverride; }
    void setFocusInsetOverride(std::optional<double> points) { m_focusInsetOverride = points; }
    // The reading line's height below the top of the view.
    double focusInsetPixels() const;
    // Index of the word the speaker is at; -1 before the first word.
    qsizetype currentTokenIndex() const { return m_currentTokenIndex; }

    // --- Appearance ------------------------------------------------------------------------
    // Takes the other prompter's eleven appearance values; stores nothing.
    void copyAppearance(const PrompterModel& other);
    // copyAppearance() only when some appearance value differs (cheap enough for every frame).
    void synchronizeAppearance(const PrompterModel& other);
    // The default appearance, stored at once; mirroring, mode and pace stay.
    void resetAppearance();
    // Puts the word after the source's current word on this prompter's reading line, or keeps
    // the source's scrolled share of its range when no word can be placed.
    void mirrorReadingPosition(const PrompterModel& source);
    // Stores the appearance record.
    void persistAppearance();

    // --- Playback --------------------------------------------------------------------------
    // Starts playing, listening in the voice modes; a start while starting or running does
    // nothing. A stop() while it still waits wins: it then neither plays nor listens.
    QCoro::Task<> start();
    // Stops playing and listening and records the measured pace; the reading position stays.
    QCoro::Task<> stop();
    // stop() when running, start() otherwise; returns at once.
    void togglePlay();
    // Back to the top of the script; playing or not is unchanged.
    void restart();
    // Moves the scroll position for one display frame of `dt` seconds and returns it; a frame
    // of 0.5 s or more (a stall) moves nothing.
    double tick(double dt);
    // Makes the word at a UTF-16 position of the script the current word; does not scroll.
    void seek(qsizetype utf16Position);
    // Makes token `index` the next word to read and scrolls it onto the reading line at once.
    void jump(qsizetype tokenIndex);
    // One command of the remote control or the keys.
    void handleRemote(RemoteCommand command);

    // --- Speech ----------------------------------------------------------------------------
    // Restarts listening without the back-off, after the audio route was interrupted.
    void refreshListeningAfterInterruption();
    // Listen to external audio instead of the microphone (microphone levels are then ignored).
    void setUseExternalAudio(bool on) { m_useExternalAudio = on; }
    bool useExternalAudio() const { return m_useExternalAudio; }
    // The session's external-audio feed while listening to external audio.
    std::shared_ptr<AudioFeed> audioFeed() const { return m_audioFeed; }

    // --- Hooks: called on the main thread, only when set -----------------------------------
    // Every committed follow state, before the model applies it; never previews.
    void setOnFollow(std::function<void(const FollowState&)> hook) { m_onFollow = std::move(hook); }
    // Last, after the spoken "retake" moved the prompter back to the start of the paragraph.
    void setOnRetake(std::function<void()> hook) { m_onRetake = std::move(hook); }
    // Once when the speaker reaches one of the last two words of a script of three words or
    // more; again only after restart(), a seek() that finds a word or a spoken retake.
    void setOnScriptEnd(std::function<void()> hook) { m_onScriptEnd = std::move(hook); }
    // The spoken command "record".
    void setOnVoiceRecord(std::function<void()> hook) { m_onVoiceRecord = std::move(hook); }
    // Every batch of newly final recognised words, in order.
    void setOnHeardWords(std::function<void(const QStringList&)> hook) { m_onHeardWords = std::move(hook); }
    // When listening has started (with the session's feed) and on stop() (with none).
    void setOnAudioFeedChanged(std::function<void(std::shared_ptr<AudioFeed>)> hook)
    {
        m_onAudioFeedChanged = std::move(hook);
    }

signals:
    void modeChanged();
    void wpmChanged();
    void fontSizeChanged();
    void typefaceChanged();
    void fontWeightChanged();
    void lineHeightChanged();
    void paragraphSpacingChanged();
    void textWidthChanged();
    void textAlignmentChanged();
    void dimReadTextChanged();
    void highlightCurrentWordChanged();
    void showFocusGuideChanged();
    void mirroredChanged();
    void focusFractionChanged();
    void runningChanged();
    void isOffScriptChanged();
    void engineKindChanged();
    void listeningStateChanged();
    void microphoneLevelChanged();
    void microphoneCheckStateChanged();
    void statusMessageChanged();
    void liveWPMChanged();
    void followStatusLabelChanged();

private:
    // How a start of listening ended.
    struct ListenResult {
        enum class Outcome { Started, Failed, Cancelled } outcome;
        std::optional<SpeechFailure> failure; // with Failed
    };
    using StillWanted = std::function<bool()>;

    void applyAppearance(const StoredPrompterAppearance& appearance);
    void loadAppearance();
    void loadPlayback();
    void persistPlayback();

    void setRunning(bool running);
    void setIsOffScript(bool offScript);
    void setEngineKind(std::optional<SpeechEngineKind> kind);
    void setListeningState(PrompterListeningState state);
    void setMicrophoneLevel(float level);
    void setMicrophoneCheckState(MicrophoneCheckState state);
    void setStatusMessage(std::optional<QString> message);
    void setLiveWPM(std::optional<int> wpm);
    void updateFollowStatusLabel();

    double scrollLimit() const;
    // The offset that puts a UTF-16 position on the reading line; none without a yProvider.
    std::optional<double> offsetPlacing(qsizetype utf16Position) const;
    // The offset that puts the start of token `index` on the reading line.
    std::optional<double> offsetPlacingToken(qsizetype index) const;
    void clearTargets();
    void resyncSession();

    QCoro::Task<ListenResult> startListening(StillWanted stillWanted);
    void connectSession(ListeningSession* session);
    void applyFollow(const FollowState& state, bool isPreview);
    std::optional<double> target(const FollowState& state) const;
    void updatePace(qsizetype tokenIndex);
    void handleSpeechFailure(const QString& message);
    void scheduleSpeechRecovery();
    void armSpeechStabilityReset();
    void retakeCurrentParagraph();
    void receiveAudioLevel(float level);
    void handleVoiceCommand(VoiceCommand command);

    QCoro::Task<> returnFromPreview(quint64 generation);
    QCoro::Task<> recoverSpeech(quint64 generation, double delay);
    QCoro::Task<> relisten(quint64 generation);
    QCoro::Task<> resetRecoveryWhenStable(quint64 generation);
    void cancelPreviewReturn() { ++m_previewGeneration; }
    void cancelRecovery() { ++m_recoveryGeneration; }
    void cancelStabilityReset() { ++m_stabilityGeneration; }
    StillWanted recoveryStillWanted(quint64 generation);
    // After a restart of listening: listening again (true), nothing to do after a cancellation
    // (true), or false for a failure, which the caller hands on with interruptionMessage().
    bool resumeListening(const ListenResult& result);
    static QString interruptionMessage(const ListenResult& result);

    // The script's language as a locale identifier (the override, else the detected language).
    QString scriptLocale() const { return m_script.locale(); }
    // Monotonic seconds (speech times, the microphone check) and wall-clock seconds (pace
    // samples), both from the injected clock.
    double uptime() const;
    double wallClockSeconds() const;

    const Script m_script;
    const TokenizedScript m_tokenized;
    SpeechServices m_speech;
    Settings& m_settings;
    Clock& m_clock;
    PaceProfile& m_paceProfile;

    PromptMode m_mode = PromptMode::Hybrid;
    double m_wpm = 140;
    StoredPrompterAppearance m_appearance;
    bool m_mirrored = false;
    bool m_running = false;
    bool m_isOffScript = false;
    std::optional<SpeechEngineKind> m_engineKind;
    PrompterListeningState m_listeningState = PrompterListeningState::Inactive;
    float m_microphoneLevel = 0;
    MicrophoneCheckState m_microphoneCheckState = MicrophoneCheckState::Waiting;
    std::optional<QString> m_statusMessage;
    std::optional<int> m_liveWPM;
    QString m_followStatusLabel;

    double m_offset = 0;
    std::optional<double> m_targetOffset;
    double m_contentHeight = 0;
    double m_viewportHeight = 200;
    double m_pixelsPerWord = 8;
    YProvider m_yProvider;
    qsizetype m_currentTokenIndex = -1;
    std::optional<double> m_focusInsetOverride;

    // Shared with the start that brought it up, so it outlives a stop() that drops it meanwhile.
    std::shared_ptr<ListeningSession> m_session;
    bool m_starting = false;
    // Raised by stop(): a start() begun before it abandons its work.
    quint64 m_runGeneration = 0;
    // Raised to cancel the pending task of each kind.
    quint64 m_previewGeneration = 0;
    quint64 m_recoveryGeneration = 0;
    quint64 m_stabilityGeneration = 0;
    int m_speechRecoveryAttempts = 0;
    std::optional<double> m_committedTargetOffset;
    FollowState m_lastCommittedState = FollowState::initial();
    std::optional<double> m_lastCommittedSpeechTime; // uptime seconds
    HybridPacer m_hybridPacer { 1.15, 2.35, 3.5 };
    MicrophonePreflight m_microphonePreflight;
    PaceMeter m_paceMeter { 20, 5 };
    double m_lastPacePublish = 0; // seconds since the reference date
    bool m_scriptEndFired = false;
    bool m_useExternalAudio = false;
    std::shared_ptr<AudioFeed> m_audioFeed;

    std::function<void(const FollowState&)> m_onFollow;
    std::function<void()> m_onRetake;
    std::function<void()> m_onScriptEnd;
    std::function<void()> m_onVoiceRecord;
    std::function<void(const QStringList&)> m_onHeardWords;
    std::function<void(std::shared_ptr<AudioFeed>)> m_onAudioFeedChanged;
};

} // namespace velmora
