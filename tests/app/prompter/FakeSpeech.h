#pragma once

#include "PrompterCore/speech/ListeningSession.h"
#include "platform/clock/VirtualClock.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

class FakeSpeech;

// A speech session that the test drives: it delivers what the test says, when it says it, and
// only while it runs (between a successful start and a stop).
class FakeListeningSession final : public ListeningSession {
public:
    FakeListeningSession(
        FakeSpeech& speech, const TokenizedScript& script, const QLocale& locale, const FollowConfig& config)
        : m_speech(speech)
        , m_engine(script, config)
        , m_locale(locale)
    {
    }

    QCoro::Task<std::optional<SpeechFailure>> start(Callbacks callbacks, bool externalAudio) override;
    QCoro::Task<> stop() override
    {
        m_running = false;
        m_callbacks = {};
        ++stops;
        co_return;
    }
    QCoro::Task<> resync() override
    {
        ++resyncs;
        co_return;
    }

    FollowEngine& engine() override { return m_engine; }
    QLocale locale() const override { return m_locale; }
    SpeechEngineKind engineKind() const override { return SpeechEngineKind::sfSpeech; }
    std::shared_ptr<AudioFeed> audioFeed() const override { return m_external ? m_feed : nullptr; }

    bool running() const { return m_running; }

    // What the recogniser would report. A committed state is where the engine now stands; a
    // failed stream delivers nothing more until the next start.
    void commit(const FollowState& state)
    {
        if (m_running)
            m_engine.reset(state.tokenIndex);
        deliver(m_callbacks.onState, state, false);
    }
    void preview(const FollowState& state) { deliver(m_callbacks.onState, state, true); }
    void fail(const QString& message)
    {
        deliver(m_callbacks.onError, message);
        m_running = false;
    }
    void command(VoiceCommand command) { deliver(m_callbacks.onCommand, command); }
    void level(float level) { deliver(m_callbacks.onAudioLevel, level); }
    void hear(const QStringList& words) { deliver(m_callbacks.onWords, words); }

    int stops = 0;
    int resyncs = 0;

private:
    template<typename F, typename... Args> void deliver(const F& callback, const Args&... args)
    {
        if (m_running && callback)
            callback(args...);
    }

    FakeSpeech& m_speech;
    FollowEngine m_engine;
    QLocale m_locale;
    Callbacks m_callbacks;
    bool m_running = false;
    bool m_external = false;
    std::shared_ptr<AudioFeed> m_feed = std::make_shared<AudioFeed>();
};

// What the prompter owns: a handle on a session that the test keeps, so the test can still look
// at a session after the prompter dropped it.
class FakeSessionHandle final : public ListeningSession {
public:
    explicit FakeSessionHandle(std::shared_ptr<FakeListeningSession> session)
        : m_session(std::move(session))
    {
    }
    QCoro::Task<std::optional<SpeechFailure>> start(Callbacks callbacks, bool externalAudio) override
    {
        return m_session->start(std::move(callbacks), externalAudio);
    }
    QCoro::Task<> stop() override { return m_session->stop(); }
    QCoro::Task<> resync() override { return m_session->resync(); }
    FollowEngine& engine() override { return m_session->engine(); }
    QLocale locale() const override { return m_session->locale(); }
    SpeechEngineKind engineKind() const override { return m_session->engineKind(); }
    std::shared_ptr<AudioFeed> audioFeed() const override { return m_session->audioFeed(); }

private:
    std::shared_ptr<FakeListeningSession> m_session;
};

// The speech services a prompter gets in tests: permission and sessions whose answers and
// delays the test sets, all on virtual time. Must outlive the prompters it serves.
class FakeSpeech {
public:
    explicit FakeSpeech(VirtualClock& clock)
        : clock(clock)
    {
    }

    SpeechServices services()
    {
        SpeechServices services;
        services.requestPermissions = [this] { return askPermission(); };
        services.makeSession
            = [this](const TokenizedScript& script, const QLocale& locale, const FollowConfig& config) {
                  sessions.push_back(std::make_shared<FakeListeningSession>(*this, script, locale, config));
                  return std::unique_ptr<ListeningSession>(std::make_unique<FakeSessionHandle>(sessions.back()));
              };
        return services;
    }

    // The last session made.
    FakeListeningSession& session() { return *sessions.back(); }

    // The failure of the next start, if one is queued.
    std::optional<SpeechFailure> nextStartFailure()
    {
        if (startFailures.empty())
            return std::nullopt;
        const SpeechFailure failure = startFailures.front();
        startFailures.pop_front();
        return failure;
    }

    VirtualClock& clock;
    bool grantPermission = true;
    Clock::Duration permissionDelay { 0 };
    Clock::Duration startDelay { 0 };
    // Failures of the coming starts, in order; every start after them succeeds.
    std::deque<SpeechFailure> startFailures;

    int permissionRequests = 0;
    // Virtual time of every session start.
    std::vector<double> startTimes;
    // Every session made, oldest first.
    std::vector<std::shared_ptr<FakeListeningSession>> sessions;

private:
    QCoro::Task<bool> askPermission()
    {
        ++permissionRequests;
        co_await clock.sleep(permissionDelay);
        co_return grantPermission;
    }
};

inline QCoro::Task<std::optional<SpeechFailure>> FakeListeningSession::start(Callbacks callbacks, bool externalAudio)
{
    m_speech.startTimes.push_back(m_speech.clock.elapsedSeconds());
    co_await m_speech.clock.sleep(m_speech.startDelay);
    if (std::optional<SpeechFailure> failure = m_speech.nextStartFailure())
        co_return failure;
    m_callbacks = std::move(callbacks);
    m_external = externalAudio;
    m_running = true;
    co_return std::nullopt;
}

} // namespace velmora::test
