#pragma once

#include "PrompterCore/speech/ListeningSession.h"
#include "platform/clock/VirtualClock.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::test {

class FakeSpeech;

// A speech session that the test drives: it reports what the test says, when it says it, and
// only while it runs (between a successful start and a stop). Its cursor is where the test or
// the owner last put it.
class FakeListeningSession final : public ListeningSession {
public:
    FakeListeningSession(FakeSpeech& speech, const TokenizedScript& script, const QLocale& locale)
        : m_speech(speech)
        , m_script(script)
        , m_locale(locale)
    {
    }

    QCoro::Task<SpeechResult> start(bool externalAudio) override;
    QCoro::Task<> stop() override
    {
        m_running = false;
        ++stops;
        co_return;
    }
    QCoro::Task<> resync() override
    {
        ++resyncs;
        co_return;
    }
    FollowState moveCursor(qsizetype tokenIndex) override
    {
        moves.push_back(tokenIndex);
        m_state = tokenIndex >= 0 && tokenIndex < m_script.size()
            ? FollowState { tokenIndex, m_script[tokenIndex].utf16Range.end, false, 1.0 }
            : FollowState::initial();
        return m_state;
    }
    FollowState followState() const override { return m_state; }

    QLocale locale() const override { return m_locale; }
    SpeechEngineKind engineKind() const override { return SpeechEngineKind::sfSpeech; }
    std::shared_ptr<AudioFeed> audioFeed() const override { return m_external ? m_feed : nullptr; }

    bool running() const { return m_running; }

    // What the recogniser would report. A committed state is where the cursor now stands; a
    // failed stream reports nothing more until the next start.
    void commit(const FollowState& state)
    {
        if (!m_running)
            return;
        m_state = state;
        emit stateReported(state, false);
    }
    void preview(const FollowState& state)
    {
        if (m_running)
            emit stateReported(state, true);
    }
    void fail(const QString& message)
    {
        if (m_running)
            emit failed(message);
        m_running = false;
    }
    void command(VoiceCommand command)
    {
        if (m_running)
            emit commandHeard(command);
    }
    void level(float level)
    {
        if (m_running)
            emit audioLevel(level);
    }
    void hear(const QStringList& words)
    {
        if (m_running)
            emit wordsHeard(words);
    }

    int stops = 0;
    int resyncs = 0;
    // Every cursor move, in order.
    std::vector<qsizetype> moves;

private:
    FakeSpeech& m_speech;
    TokenizedScript m_script;
    QLocale m_locale;
    FollowState m_state = FollowState::initial();
    bool m_running = false;
    bool m_external = false;
    std::shared_ptr<AudioFeed> m_feed = std::make_shared<AudioFeed>();
};

// What the prompter owns: a handle on a session that the test keeps, so the test can still look
// at a session after the prompter dropped it. It passes on what the session reports.
class FakeSessionHandle final : public ListeningSession {
public:
    explicit FakeSessionHandle(std::shared_ptr<FakeListeningSession> session)
        : m_session(std::move(session))
    {
        FakeListeningSession* inner = m_session.get();
        connect(inner, &ListeningSession::stateReported, this, &ListeningSession::stateReported);
        connect(inner, &ListeningSession::failed, this, &ListeningSession::failed);
        connect(inner, &ListeningSession::commandHeard, this, &ListeningSession::commandHeard);
        connect(inner, &ListeningSession::audioLevel, this, &ListeningSession::audioLevel);
        connect(inner, &ListeningSession::wordsHeard, this, &ListeningSession::wordsHeard);
    }
    QCoro::Task<SpeechResult> start(bool externalAudio) override { return m_session->start(externalAudio); }
    QCoro::Task<> stop() override { return m_session->stop(); }
    QCoro::Task<> resync() override { return m_session->resync(); }
    FollowState moveCursor(qsizetype tokenIndex) override { return m_session->moveCursor(tokenIndex); }
    FollowState followState() const override { return m_session->followState(); }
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
        services.makeSession = [this](const TokenizedScript& script, const QLocale& locale, const FollowConfig&) {
            sessions.push_back(std::make_shared<FakeListeningSession>(*this, script, locale));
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
    QCoro::Task<SpeechResult> askPermission()
    {
        ++permissionRequests;
        co_await clock.sleep(permissionDelay);
        if (!grantPermission)
            co_return SpeechError::noMicrophone(QStringLiteral("refused by the test"));
        co_return SpeechResult();
    }
};

inline QCoro::Task<SpeechResult> FakeListeningSession::start(bool externalAudio)
{
    m_speech.startTimes.push_back(m_speech.clock.elapsedSeconds());
    co_await m_speech.clock.sleep(m_speech.startDelay);
    if (std::optional<SpeechFailure> failure = m_speech.nextStartFailure())
        co_return *failure;
    m_external = externalAudio;
    m_running = true;
    co_return SpeechResult();
}

} // namespace velmora::test
