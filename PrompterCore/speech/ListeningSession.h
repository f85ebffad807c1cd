#pragma once

#include "PrompterCore/follow/FollowConfig.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/speech/SpeechEngineKind.h"
#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/VoiceCommand.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/audio/AudioFeed.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace velmora {

// One listening run of voice following over one script, as its owner (the prompter model) sees
// it. SpeechSession is the real one; tests give the owner a fake.
//
// The session owns the follow cursor; the owner moves it only through moveCursor() and learns
// where it stands from the states the session reports. Every signal is emitted on the main
// thread, and only while a run started by start() goes on: nothing after stop(). A receiver may
// stop the session from a slot; the session then emits nothing more of that run.
class ListeningSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ListeningSession() override = default;

    // Starts listening to the microphone, or to the audio handed to audioFeed() when
    // `externalAudio` is set, first ending a run that is still going. Fails with the failure of
    // the back end when none could start.
    virtual QCoro::Task<SpeechResult> start(bool externalAudio) = 0;
    // Ends the run; no signal of it arrives afterwards.
    virtual QCoro::Task<> stop() = 0;
    // After a seek or restart: begins a fresh recognition segment where the back end has them.
    virtual QCoro::Task<> resync() = 0;

    // Puts the cursor after token `tokenIndex` (-1: before the first word), forgetting the words
    // heard so far, and returns the state there. Nothing is emitted for the move.
    virtual FollowState moveCursor(qsizetype tokenIndex) = 0;
    // Where the cursor stands.
    virtual FollowState followState() const = 0;

    virtual QLocale locale() const = 0;
    // The back end of the last start.
    virtual SpeechEngineKind engineKind() const = 0;
    // The external-audio sink of a run started with external audio; null otherwise.
    virtual std::shared_ptr<AudioFeed> audioFeed() const = 0;

signals:
    // A committed state (isPreview false) after final words, a preview after volatile words,
    // and once, off script, when the recogniser fails.
    void stateReported(const velmora::FollowState& state, bool isPreview);
    // Once when the recogniser fails, after the off-script state, with the text for the user.
    void failed(const QString& message);
    // A spoken command, before the committed state of the words that carried it.
    void commandHeard(velmora::VoiceCommand command);
    // The microphone level of every buffer, 0...1 (none when listening to external audio).
    void audioLevel(float level);
    // Every update's newly final words, as the recogniser delivered them.
    void wordsHeard(const QStringList& words);
};

// What the prompter needs of speech: whether listening is possible (a failure says why, in
// words that are true on this machine), and a session for a script.
struct SpeechServices {
    std::function<QCoro::Task<SpeechResult>()> requestPermissions;
    std::function<std::unique_ptr<ListeningSession>(
        const TokenizedScript& script, const QLocale& locale, const FollowConfig& config)>
        makeSession;
};

} // namespace velmora
