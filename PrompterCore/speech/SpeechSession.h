#pragma once

#include "PrompterCore/follow/FollowEngine.h"
#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/speech/SFSpeechBackend.h"
#include "PrompterCore/speech/TranscriberBackend.h"
#include "platform/speech/SpeechModelInventory.h"
#include "platform/speech/TranscriberModelInventory.h"

#include <QCoreApplication>

#include <functional>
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
    // What the session listens with. Empty factories make the real back ends on the inventories'
    // models, the default microphone and the system clock.
    struct Backends {
        TranscriberModelInventory transcriberModels;
        SpeechModelInventory classicModels;
        std::function<std::unique_ptr<TranscriberBackend>()> makeTranscriber;
        std::function<std::unique_ptr<SFSpeechBackend>()> makeClassic;
    };

    SpeechSession(const TokenizedScript& script, const QLocale& locale, const FollowConfig& config = FollowConfig(),
        Backends backends = Backends(), QObject* parent = nullptr);
    ~SpeechSession() override;

    SpeechSession(const SpeechSession&) = delete;
    SpeechSession& operator=(const SpeechSession&) = delete;

    // Whether listening is possible: recognition runs on this machine and needs no permission;
    // the microphone is there when an audio input device exists.
    static QCoro::Task<SpeechResult> requestPermissions();
    // The speech services of the application: that permission and sessions on the installed
    // models.
    static SpeechServices services();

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
    // A run's identity. Only the session holds it, so a run's deliveries check through a weak
    // reference both that the session exists and that the run was not stopped or superseded.
    struct Run { };

    std::shared_ptr<SFSpeechBackend> useClassic();
    SFSpeechBackend::LevelHandler levels();
    static QCoro::Task<> pump(SpeechSession* session, std::weak_ptr<Run> run, std::shared_ptr<TranscriptStream> stream);
    bool deliver(const TranscriptUpdate& update, const std::weak_ptr<Run>& run);
    void reportFailure(const SpeechFailure& failure, const std::weak_ptr<Run>& run);
    // Ends the run at once: what stop() does, also for the destructor and a new start.
    void end();
    void stopBackends();

    FollowEngine m_engine;
    QLocale m_locale;
    Backends m_backends;
    SpeechEngineKind m_engineKind = SpeechEngineKind::sfSpeech;
    std::shared_ptr<SFSpeechBackend> m_classic;
    std::shared_ptr<TranscriberBackend> m_transcriber;
    std::optional<QCoro::Task<>> m_pumpTask;
    std::shared_ptr<Run> m_run;
    std::shared_ptr<AudioFeed> m_audioFeed;
};

} // namespace velmora
