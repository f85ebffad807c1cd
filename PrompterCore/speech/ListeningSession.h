#pragma once

#include "PrompterCore/follow/FollowConfig.h"
#include "PrompterCore/follow/FollowEngine.h"
#include "PrompterCore/follow/FollowState.h"
#include "PrompterCore/speech/SpeechEngineKind.h"
#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/VoiceCommand.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/audio/AudioFeed.h"

#include <QLocale>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

// One listening run of voice following over one script, as its owner (the prompter model) sees
// it. SpeechSession is the real one; tests give the owner a fake.
//
// Every callback is invoked on the main thread.
class ListeningSession {
public:
    struct Callbacks {
        // A committed state (isPreview false) after final words, a preview after volatile words,
        // and once, off script, when the recogniser's stream fails.
        std::function<void(const FollowState& state, bool isPreview)> onState;
        // Once when the recogniser's stream fails, with the text for the user.
        std::function<void(const QString& message)> onError;
        std::function<void(VoiceCommand command)> onCommand;
        // The microphone level of every buffer, 0...1 (none when listening to external audio).
        std::function<void(float level)> onAudioLevel;
        // Every update's newly final words, as the recogniser delivered them.
        std::function<void(const QStringList& words)> onWords;
    };

    virtual ~ListeningSession() = default;

    // Starts listening (first stopping a run that is still going). Returns the failure when no
    // back end could start; nothing on success.
    virtual QCoro::Task<std::optional<SpeechFailure>> start(Callbacks callbacks, bool externalAudio) = 0;
    // Ends the run; no callback of it arrives afterwards.
    virtual QCoro::Task<> stop() = 0;
    // After a seek or restart: begins a fresh recognition segment where the back end has them.
    virtual QCoro::Task<> resync() = 0;

    // The follow engine, kept for the session's whole life and across starts.
    virtual FollowEngine& engine() = 0;
    virtual QLocale locale() const = 0;
    virtual SpeechEngineKind engineKind() const = 0;
    // The external-audio sink of a run started with external audio; null otherwise.
    virtual std::shared_ptr<AudioFeed> audioFeed() const = 0;
};

// What the prompter needs of speech: permission to listen, and a session for a script.
struct SpeechServices {
    std::function<QCoro::Task<bool>()> requestPermissions;
    std::function<std::unique_ptr<ListeningSession>(
        const TokenizedScript& script, const QLocale& locale, const FollowConfig& config)>
        makeSession;
};

} // namespace velmora
