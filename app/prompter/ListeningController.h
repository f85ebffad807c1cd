#pragma once

#include "app/prompter/MicrophonePreflight.h"
#include "app/prompter/PrompterListeningState.h"
#include "app/theme/MicrophoneCheckState.h"

#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/speech/SpeechEngineKind.h"
#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/VoiceCommand.h"
#include "platform/concurrency/TaskSlot.h"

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

// A prompter's listening to the speaker: permission, the speech session and its start, restarts
// with a growing delay when recognition breaks off (1, 1.7, 2.89, 4.913, then every 8 seconds,
// back to 1 second after 20 seconds without a failure), a restart at once after an interrupted
// audio route, the microphone level and check, and the short hold of a preview target. It passes
// on what the session reports (follow states, commands, words); what they mean for the prompter
// is the prompter model's business.
//
// Each kind of pending work (a start of listening, a restart, the stability reset, the preview
// hold) is one task slot: a newer task supersedes the older one, stop() cancels them all, and a
// task checks its ticket after every wait, so nothing runs on for a stopped or deleted prompter.
//
// Main thread only. Observed values notify only on a real change.
class ListeningController final : public QObject {
    Q_OBJECT

public:
    // What the controller asks the prompter it listens for, when it needs to know.
    struct Owner {
        // Whether listening is wanted now: the prompter plays in a mode that follows the voice.
        std::function<bool()> wantsListening;
        // The word after which a new session picks up (-1: before the first word).
        std::function<qsizetype()> resumePoint;
    };

    // How an attempt to bring listening up ended.
    struct Outcome {
        enum class Kind { Listening, Failed, Cancelled };
        Kind kind = Kind::Cancelled;
        std::optional<SpeechFailure> failure; // with Failed
    };

    // Listens to `script` in the language `locale` (a BCP-47 name). `script` must outlive the
    // controller.
    ListeningController(const TokenizedScript& script, QString locale, SpeechServices speech, Clock& clock, Owner owner,
        QObject* parent = nullptr);
    ~ListeningController() override;

    PrompterListeningState state() const { return m_state; }
    // One line of status or error text for the user.
    std::optional<QString> statusMessage() const { return m_statusMessage; }
    // The recogniser in use; none when not listening.
    std::optional<SpeechEngineKind> engineKind() const { return m_engineKind; }
    float microphoneLevel() const { return m_microphoneLevel; }
    MicrophoneCheckState microphoneCheckState() const { return m_microphoneCheckState; }
    // The session's external-audio feed while listening to external audio.
    std::shared_ptr<AudioFeed> audioFeed() const { return m_audioFeed; }
    // Listen to external audio instead of the microphone; microphone levels are then ignored.
    bool useExternalAudio() const { return m_useExternalAudio; }
    void setUseExternalAudio(bool on) { m_useExternalAudio = on; }

    // Before playing starts: clears the status, cancels whatever waits, forgets the restarts so
    // far and the microphone check; Preparing when the prompter will listen, else Inactive.
    void prepare(bool listen);
    // Whether listening is possible here; a failure says why, in words true on this machine.
    QCoro::Task<SpeechResult> requestPermission();
    // Listening was refused: shows why and fails.
    void refuse(const SpeechFailure& failure);
    // Brings listening up: the session (a new one picks up at the owner's resume point) is
    // started; Listening on success. A later listen() or stop() cancels it, and a session that
    // came up meanwhile is stopped again.
    QCoro::Task<Outcome> listen();
    // Listening could not start: shows "Röstföljning kunde inte starta: " and why, drops the
    // session and fails.
    void failToListen(const SpeechFailure& failure);
    // Ends listening: cancels every pending task, forgets the restarts, no recogniser, Inactive,
    // a silent microphone, no audio feed (audioFeedChanged with none); the session is dropped at
    // once and awaited while it stops. The status text stays.
    QCoro::Task<> stop();

    // A word on the script has been heard: listening works.
    void confirmListening() { setState(PrompterListeningState::Listening); }
    // After this long without a failure the next restart waits one second again.
    void armStabilityReset();
    // A restart of listening without the back-off, when listening is wanted.
    void refreshAfterInterruption();

    // Holds a preview target for a moment: previewExpired() follows unless cancelled or held again.
    void holdPreview();
    void cancelPreview() { m_preview.cancel(); }

    // The session's follow cursor, moved and read; none without a session.
    std::optional<FollowState> moveCursor(qsizetype tokenIndex);
    std::optional<FollowState> heardPosition() const;
    // A fresh recognition segment after the cursor moved (when there is a session).
    void resync();

    static constexpr double previewHoldSeconds = 0.45;
    static constexpr double recoveryGrowth = 1.7;
    static constexpr double recoveryCapSeconds = 8;
    static constexpr double stableSeconds = 20;

signals:
    void stateChanged();
    void statusMessageChanged();
    void engineKindChanged();
    void microphoneLevelChanged();
    void microphoneCheckStateChanged();
    // What the current session reports; nothing of a session that is no longer the current one.
    void followReported(const velmora::FollowState& state, bool isPreview);
    void commandHeard(velmora::VoiceCommand command);
    void wordsHeard(const QStringList& words);
    // When listening has started (with the session's feed, none unless external audio is used)
    // and when it stops (with none). A receiver may stop or delete the prompter.
    void audioFeedChanged(std::shared_ptr<velmora::AudioFeed> feed);
    // The preview hold has run out.
    void previewExpired();

private:
    static Outcome listening() { return { Outcome::Kind::Listening, std::nullopt }; }
    static Outcome cancelled() { return { Outcome::Kind::Cancelled, std::nullopt }; }
    static Outcome failed(SpeechFailure failure) { return { Outcome::Kind::Failed, std::move(failure) }; }

    QCoro::Task<Outcome> bringUp(TaskSlot::Ticket wanted);
    void adopt(std::shared_ptr<ListeningSession> session);
    void handleFailure(const QString& message);
    void scheduleRecovery();
    QCoro::Task<> recover(TaskSlot::Ticket ticket, double delay);
    QCoro::Task<> relisten(TaskSlot::Ticket ticket);
    // Brings listening up again with `status` shown meanwhile; the failure when that failed,
    // none when listening again or when `ticket` ended (then nothing more may be done).
    QCoro::Task<std::optional<SpeechFailure>> restart(TaskSlot::Ticket ticket, QString status);
    static QString interruptionMessage(const SpeechFailure& failure);
    QCoro::Task<> resetAttemptsWhenStable(TaskSlot::Ticket ticket);
    QCoro::Task<> returnFromPreview(TaskSlot::Ticket ticket);
    void receiveAudioLevel(float level);
    void resetMicrophone();

    void setState(PrompterListeningState state);
    void setStatusMessage(std::optional<QString> message);
    void setEngineKind(std::optional<SpeechEngineKind> kind);
    void setMicrophoneLevel(float level);
    void setMicrophoneCheckState(MicrophoneCheckState state);

    const TokenizedScript& m_script;
    const QString m_locale;
    SpeechServices m_speech;
    Clock& m_clock;
    Owner m_owner;

    // Shared with the start that brought it up, so it outlives a stop() that drops it meanwhile.
    std::shared_ptr<ListeningSession> m_session;
    PrompterListeningState m_state = PrompterListeningState::Inactive;
    std::optional<QString> m_statusMessage;
    std::optional<SpeechEngineKind> m_engineKind;
    float m_microphoneLevel = 0;
    MicrophoneCheckState m_microphoneCheckState = MicrophoneCheckState::Waiting;
    MicrophonePreflight m_microphonePreflight;
    std::shared_ptr<AudioFeed> m_audioFeed;
    bool m_useExternalAudio = false;
    // Restarts since the last stable period.
    int m_attempts = 0;

    TaskSlot m_start; // listen()
    TaskSlot m_recovery; // a restart, with or without the back-off
    TaskSlot m_stability;
    TaskSlot m_preview;
};

} // namespace velmora
