#pragma once

#include "app/prompter/ListeningController.h"
#include "app/prompter/PromptMode.h"
#include "app/prompter/PrompterAppearance.h"
#include "app/prompter/PrompterListeningState.h"
#include "app/prompter/PrompterScroller.h"
#include "app/prompter/StoredPrompterPlayback.h"
#include "app/theme/MicrophoneCheckState.h"

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/pace/PaceMeter.h"
#include "PrompterCore/remote/RemoteCommand.h"
#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/speech/SpeechEngineKind.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/concurrency/TaskSlot.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace velmora {

class AudioFeed;
class Clock;
class PaceProfile;
class Settings;

// One running teleprompter, as the windows, the studio and the talk stage see it: the script and
// its words, the mode and pace, playing or not, the reading position, speech following and the
// events of the speaker. It orchestrates three parts:
// - its appearance (PrompterAppearance), which other prompters may share;
// - its scroller (PrompterScroller): the scroll position, the targets and the motion per frame;
// - its listening (ListeningController): permission, the session, restarts, the microphone.
//
// Whoever changes the mode while the prompter plays, the prompter keeps its invariant: from a
// scrolling mode to voice or hybrid it starts listening, the other way it stops listening and
// goes on playing.
//
// Events are signals, emitted on the main thread in the order speech following gives them: the
// state of a committed word reaches `followed` before the prompter takes it over. A receiver may
// stop or delete the prompter from a slot; the prompter then does nothing more for that event.
//
// Main thread only. Observed properties notify only on a real change. Every wait runs on the
// injected Clock; tasks end on their own when the prompter stops or is gone. Stop a prompter
// before dropping it.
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
    // A stopped prompter that shows `appearance`, shared with other prompters (the rig display
    // shows the panel's): a change made through any of them reaches all. Nothing is loaded into
    // it; the stored mode and pace are.
    PrompterModel(const Script& script, Environment environment, std::shared_ptr<PrompterAppearance> appearance,
        QObject* parent = nullptr);
    ~PrompterModel() override;

    const Script& script() const { return m_script; }
    const TokenizedScript& tokenized() const { return m_tokenized; }

    // --- Observed properties ---------------------------------------------------------------
    // A change of mode or pace is stored at once. A change of mode while playing starts or stops
    // listening.
    PromptMode mode() const { return m_mode; }
    void setMode(PromptMode mode);
    double wpm() const { return m_wpm; }
    void setWpm(double wpm);

    // The reading appearance, perhaps shared; stored by persistAppearance().
    PrompterAppearance& appearance() const { return *m_appearance; }
    std::shared_ptr<PrompterAppearance> sharedAppearance() const { return m_appearance; }
    double fontSize() const { return m_appearance->fontSize(); }
    void setFontSize(double size) { m_appearance->setFontSize(size); }
    PrompterTypeface typeface() const { return m_appearance->typeface(); }
    void setTypeface(PrompterTypeface typeface) { m_appearance->setTypeface(typeface); }
    PrompterFontWeight fontWeight() const { return m_appearance->fontWeight(); }
    void setFontWeight(PrompterFontWeight weight) { m_appearance->setFontWeight(weight); }
    double lineHeight() const { return m_appearance->lineHeight(); }
    void setLineHeight(double multiple) { m_appearance->setLineHeight(multiple); }
    double paragraphSpacing() const { return m_appearance->paragraphSpacing(); }
    void setParagraphSpacing(double multiple) { m_appearance->setParagraphSpacing(multiple); }
    double textWidth() const { return m_appearance->textWidth(); }
    void setTextWidth(double share) { m_appearance->setTextWidth(share); }
    PrompterTextAlignment textAlignment() const { return m_appearance->textAlignment(); }
    void setTextAlignment(PrompterTextAlignment alignment) { m_appearance->setTextAlignment(alignment); }
    double focusFraction() const { return m_appearance->focusFraction(); }
    void setFocusFraction(double share) { m_appearance->setFocusFraction(share); }
    bool dimReadText() const { return m_appearance->dimReadText(); }
    void setDimReadText(bool on) { m_appearance->setDimReadText(on); }
    bool highlightCurrentWord() const { return m_appearance->highlightCurrentWord(); }
    void setHighlightCurrentWord(bool on) { m_appearance->setHighlightCurrentWord(on); }
    bool showFocusGuide() const { return m_appearance->showFocusGuide(); }
    void setShowFocusGuide(bool on) { m_appearance->setShowFocusGuide(on); }

    // Drawn mirrored for a beam-splitter glass; not stored, not shared.
    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);

    bool running() const { return m_running; }
    bool isOffScript() const { return m_isOffScript; }
    // The recogniser in use; none when not listening.
    std::optional<SpeechEngineKind> engineKind() const { return m_listening.engineKind(); }
    PrompterListeningState listeningState() const { return m_listening.state(); }
    float microphoneLevel() const { return m_listening.microphoneLevel(); }
    MicrophoneCheckState microphoneCheckState() const { return m_listening.microphoneCheckState(); }
    // One line of status or error text for the user.
    std::optional<QString> statusMessage() const { return m_listening.statusMessage(); }
    // The measured speaking pace, published at most once a second.
    std::optional<int> liveWPM() const { return m_liveWPM; }
    // Short status for the user ("Lyssnar", "Pausad", ...).
    QString followStatusLabel() const;
    // The name of the recogniser in use; none when not listening.
    std::optional<QString> engineLabel() const;

    // --- Geometry: the canvas hands over its layout; the scroller keeps it ------------------
    // The layout of the view that shows this prompter, once per layout.
    void setGeometry(PrompterScroller::Geometry geometry) { m_scroller.setGeometry(std::move(geometry)); }
    double contentHeight() const { return m_scroller.contentHeight(); }
    double viewportHeight() const { return m_scroller.viewportHeight(); }
    double pixelsPerWord() const { return m_scroller.pixelsPerWord(); }
    // Points of text scrolled off above the top of the view; written directly while the user
    // scrolls by hand.
    double offset() const { return m_scroller.offset(); }
    void setOffset(double offset) { m_scroller.setOffset(offset); }
    // Where speech following wants the offset to be.
    std::optional<double> targetOffset() const { return m_scroller.target(); }
    // A fixed reading-line height in points that replaces focusFraction when set.
    std::optional<double> focusInsetOverride() const { return m_scroller.focusInsetOverride(); }
    void setFocusInsetOverride(std::optional<double> points) { m_scroller.setFocusInsetOverride(points); }
    // The reading line's height below the top of the view.
    double focusInsetPixels() const { return m_scroller.focusInset(); }
    // Index of the word the speaker is at; -1 before the first word.
    qsizetype currentTokenIndex() const { return m_currentTokenIndex; }

    // --- Appearance ------------------------------------------------------------------------
    // Takes the other prompter's eleven appearance values; stores nothing.
    void copyAppearance(const PrompterModel& other);
    // copyAppearance() only when some appearance value differs; nothing at all when both show
    // one shared appearance.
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
    // Stops a prompter that is being replaced and deletes it once it has stopped.
    static QCoro::Task<> stopAndRelease(std::unique_ptr<PrompterModel> prompter);
    // stop() when running, start() otherwise; returns at once.
    void togglePlay();
    // Back to the top of the script; playing or not is unchanged.
    void restart();
    // Moves the scroll position for one frame of `dt` seconds and returns it; a frame of 0.5 s or
    // more (a stall) moves nothing.
    double tick(double dt);
    // The same for a view's display frame: time that another view showing this prompter has
    // already advanced is not advanced again.
    double tick(const PrompterScroller::Frame& frame);
    // Makes the word at a UTF-16 position of the script the current word; does not scroll.
    void seek(qsizetype utf16Position);
    // Makes token `index` the next word to read and scrolls it onto the reading line at once.
    void jump(qsizetype tokenIndex);
    // One command of the remote control or the keys.
    void handleRemote(RemoteCommand command);

    // --- Speech ----------------------------------------------------------------------------
    // Restarts listening without the back-off, after the audio route was interrupted.
    void refreshListeningAfterInterruption() { m_listening.refreshAfterInterruption(); }
    // Listen to external audio instead of the microphone (microphone levels are then ignored).
    void setUseExternalAudio(bool on) { m_listening.setUseExternalAudio(on); }
    bool useExternalAudio() const { return m_listening.useExternalAudio(); }
    // The session's external-audio feed while listening to external audio.
    std::shared_ptr<AudioFeed> audioFeed() const { return m_listening.audioFeed(); }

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

    // --- Events of the speaker -------------------------------------------------------------
    // Every committed follow state, before the prompter takes it over; never previews.
    void followed(const velmora::FollowState& state);
    // Last, after the spoken "retake" moved the prompter back to the start of the paragraph.
    void retakeHeard();
    // Once when the speaker reaches one of the last two words of a script of three words or
    // more; again only after restart(), a seek() that finds a word or a spoken retake.
    void scriptEndReached();
    // The spoken command "record".
    void voiceRecordRequested();
    // Every batch of newly final recognised words, in order.
    void wordsHeard(const QStringList& words);
    // When listening has started (with the session's feed, none unless external audio is used)
    // and when it stops (with none).
    void audioFeedChanged(std::shared_ptr<velmora::AudioFeed> feed);

private:
    PrompterModel(const Script& script, Environment environment, std::shared_ptr<PrompterAppearance> appearance,
        bool loadAppearance, QObject* parent);
    void connectParts();
    void loadPlayback();
    void persistPlayback();

    void setRunning(bool running);
    void setIsOffScript(bool offScript);
    void setLiveWPM(std::optional<int> wpm);
    void updateFollowStatusLabel();

    PrompterScroller::Drive drive() const;
    // The offset that puts the start of token `index` on the reading line.
    std::optional<double> offsetPlacingToken(qsizetype index) const;
    void clearTargets();

    // Asks for permission and brings listening up. With `startsPlaying` (a start()) the prompter
    // plays once permission is granted and stops again when listening cannot begin; otherwise it
    // plays on. False when `ticket` ended meanwhile: then nothing more may be done.
    QCoro::Task<bool> beginListening(TaskSlot::Ticket ticket, bool startsPlaying);
    // Listening begun or ended by a change of mode while playing.
    QCoro::Task<> listenWhilePlaying();
    QCoro::Task<> stopListeningWhilePlaying();
    // Listening has come up: steer back to where the speaker was and watch for stability.
    void listeningBegan();

    void applyFollow(const FollowState& state, bool isPreview);
    std::optional<double> target(const FollowState& state) const;
    void updatePace(qsizetype tokenIndex);
    void retakeCurrentParagraph();
    void handleVoiceCommand(VoiceCommand command);

    const Script m_script;
    const TokenizedScript m_tokenized;
    Settings& m_settings;
    Clock& m_clock;
    PaceProfile& m_paceProfile;
    const std::shared_ptr<PrompterAppearance> m_appearance;
    PrompterScroller m_scroller;
    ListeningController m_listening;

    PromptMode m_mode = StoredPrompterPlayback().mode;
    double m_wpm = StoredPrompterPlayback().wpm;
    bool m_mirrored = false;
    bool m_running = false;
    bool m_isOffScript = false;
    std::optional<int> m_liveWPM;
    QString m_followStatusLabel;
    qsizetype m_currentTokenIndex = -1;

    bool m_starting = false;
    // A start(); stop() and the next start() supersede it.
    TaskSlot m_run;
    // Listening begun by a change of mode; stop() and the change back supersede it.
    TaskSlot m_modeListening;
    FollowState m_lastCommittedState = FollowState::initial();
    // Monotonic seconds of the last word heard on the script.
    std::optional<double> m_lastCommittedSpeechTime;
    PaceMeter m_paceMeter { 20, 5 };
    // Monotonic seconds when liveWPM was last published; none before the first.
    std::optional<double> m_lastPacePublish;
    bool m_scriptEndFired = false;
};

} // namespace velmora
