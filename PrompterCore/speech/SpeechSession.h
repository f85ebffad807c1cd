#pragma once

#include "PrompterCore/follow/FollowEngine.h"
#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/speech/SFSpeechBackend.h"
#include "PrompterCore/speech/TranscriberBackend.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/TaskSlot.h"
#include "platform/speech/SpeechModelInventory.h"
#include "platform/speech/TranscriberModelInventory.h"

#include <memory>
#include <optional>

namespace velmora {

// One listening run of voice following over one script. It owns the script's follow engine,
// picks a recogniser back end (the transcriber when it can listen in the locale, else the
// classic back end; the classic one always for external audio), drains the back end's updates
// through the engine and reports to its owner on the main thread: the final words, spoken
// commands, committed and preview states, microphone levels and, when the recogniser fails, an
// off-script state and a text for the user.
//
// Used on the main thread only. A stop() always wins: nothing of the run it ends is reported
// afterwards, a start still waiting for its back end closes that back end and does not listen,
// and the microphone is closed when stop() returns.
class SpeechSession final : public ListeningSession {
    Q_OBJECT

public:
    // What the session's back ends listen with. An empty factory makes nothing: no recogniser
    // (the locale is not supported) or no microphone.
    struct Backends {
        // The locales the transcriber listens in.
        TranscriberModelInventory transcriberModels;
        // The models the classic back end finds a locale's recogniser in.
        SpeechModelInventory classicModels;
        RecognizerRun::RecognizerFactory transcriberRecognizers;
        RecognizerRun::RecognizerFactory classicRecognizers;
        RecognizerRun::AudioInputFactory microphones;
    };

    // Every timed wait of the back ends goes through `clock`.
    SpeechSession(const TokenizedScript& script, const QLocale& locale, const FollowConfig& config, Clock& clock,
        Backends backends, QObject* parent = nullptr);
    ~SpeechSession() override;

    SpeechSession(const SpeechSession&) = delete;
    SpeechSession& operator=(const SpeechSession&) = delete;

    QCoro::Task<SpeechResult> start(bool externalAudio) override;
    QCoro::Task<> stop() override;
    QCoro::Task<> resync() override;
    FollowState moveCursor(qsizetype tokenIndex) override;
    FollowState followState() const override { return m_engine.state(); }

    // The follow engine, kept for the session's whole life and across starts.
    const FollowEngine& engine() const { return m_engine; }
    QLocale locale() const override { return m_locale; }
    SpeechEngineKind engineKind() const override { return m_engineKind; }
    std::shared_ptr<AudioFeed> audioFeed() const override { return m_audioFeed; }

    // Whether the transcriber's model for the locale is present or could be had: one of
    // `installedLocales` is the locale, or its language is one of those the transcriber's
    // platform fetches on demand.
    static bool transcriberModelReady(const QLocale& locale, const QStringList& installedLocales);

private:
    // The last two words of the script up to the cursor, in the engine's form.
    QStringList wordsBeforeCursor() const;
    std::shared_ptr<SFSpeechBackend> useClassic();
    SFSpeechBackend::LevelHandler levels(const TaskSlot::Ticket& run);
    QCoro::Task<> pump(TaskSlot::Ticket run, std::shared_ptr<TranscriptStream> stream);
    bool deliver(const TranscriptUpdate& update, const TaskSlot::Ticket& run);
    void reportFailure(const SpeechFailure& failure, const TaskSlot::Ticket& run);
    // Ends the run at once: what stop() does, also for the destructor and a new start.
    void end();
    void stopBackends();

    FollowEngine m_engine;
    QLocale m_locale;
    Clock& m_clock;
    Backends m_backends;
    SpeechEngineKind m_engineKind = SpeechEngineKind::sfSpeech;
    std::shared_ptr<SFSpeechBackend> m_classic;
    std::shared_ptr<TranscriberBackend> m_transcriber;
    std::optional<QCoro::Task<>> m_pumpTask;
    // One ticket per run: it stops being current when the run is stopped or superseded, and with
    // the session, so a run's deliveries check through it both that the session exists and that
    // the run goes on.
    TaskSlot m_runs;
    std::shared_ptr<AudioFeed> m_audioFeed;
};

} // namespace velmora
