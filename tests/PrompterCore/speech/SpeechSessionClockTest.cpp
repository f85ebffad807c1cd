// ctest-labels: architecture
#include "PrompterCore/speech/SpeechSession.h"

#include "platform/audio/AudioConversion.h"
#include "platform/clock/VirtualClock.h"
#include "support/Results.h"
#include "tests/PrompterCore/speech/FakeSpeechRecognizer.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

void settle()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace

// A speech session is built from what it is handed: a clock, recognisers and microphones. Here
// that is virtual time, a fake recogniser and no microphone or model at all, so its watchdog
// runs on the test's time alone.
class SpeechSessionClockTest : public testing::Test {
protected:
    SpeechSessionClockTest()
    {
        SpeechSession::Backends backends {
            TranscriberModelInventory(SpeechModelInventory({})),
            SpeechModelInventory({}),
            {},
            [this](const QLocale&) -> std::unique_ptr<SpeechRecognizer> {
                return std::make_unique<FakeSpeechRecognizer>(tasks, false);
            },
            {},
        };
        session = std::make_unique<SpeechSession>(TokenizedScript(QStringLiteral("Nu kör vi.")),
            QLocale(QLocale::Swedish, QLocale::Sweden), FollowConfig(), clock, std::move(backends));
        QObject::connect(session.get(), &ListeningSession::stateReported,
            [this](const FollowState& state, bool) { offScript.push_back(state.isOffScript); });
        QObject::connect(
            session.get(), &ListeningSession::failed, [this](const QString& message) { failures.append(message); });
    }

    // The session ends its recogniser's stream as it goes; the pump that waited on the stream
    // resumes from the event loop and finishes there.
    ~SpeechSessionClockTest() override
    {
        session.reset();
        settle();
    }

    void advance(Clock::Duration duration)
    {
        clock.advance(duration);
        settle();
    }

    VirtualClock clock;
    std::shared_ptr<FakeTaskLog> tasks = std::make_shared<FakeTaskLog>();
    std::unique_ptr<SpeechSession> session;
    std::vector<bool> offScript;
    QStringList failures;
};

TEST_F(SpeechSessionClockTest, TheWatchdogFiresOnVirtualTimeWhenNoAudioArrives)
{
    ASSERT_EQ(failureOf(QCoro::waitFor(session->start(true))), std::nullopt);
    ASSERT_TRUE(session->audioFeed());
    ASSERT_EQ(tasks->size(), 1u);

    advance(seconds(SFSpeechBackend::watchdogSeconds) - std::chrono::milliseconds(1));
    EXPECT_TRUE(failures.isEmpty());

    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(offScript, std::vector<bool> { true });
    EXPECT_EQ(failures,
        QStringList {
            QStringLiteral("Taligenkänningen avbröts: Inget ljud når taligenkänningen — kontrollera mikrofonen") });
    // The run is over: nothing of it waits on the clock any more.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(SpeechSessionClockTest, AudioFedOnVirtualTimeKeepsTheRunGoing)
{
    ASSERT_EQ(failureOf(QCoro::waitFor(session->start(true))), std::nullopt);
    const std::vector<std::int16_t> silence(1600, 0);
    for (int tick = 0; tick < 10; ++tick) {
        session->audioFeed()->append(AudioConversion::fromMonoInt16(silence.data(), qsizetype(silence.size()), 16000));
        advance(seconds(SFSpeechBackend::watchdogSeconds / 2));
    }
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(tasks->back()->appended, 10);
    QCoro::waitFor(session->stop());
}
