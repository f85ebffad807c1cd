// ctest-labels: architecture
#include "app/shell/SpeechWiring.h"

#include "platform/clock/VirtualClock.h"
#include "support/Results.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace velmora;

// The shell's speech services listen with what they were given: the models of the inventory
// handed in (not whatever is installed) and the clock of the composition root.
TEST(SpeechWiringTest, SessionsListenWithTheModelsAndClockTheyWereGiven)
{
    VirtualClock clock;
    const TokenizedScript script(QStringLiteral("The keeper lit the lamp at dusk."));
    const QLocale english(QLocale::English, QLocale::UnitedStates);

    test::TempDir empty;
    const SpeechServices none = SpeechWiring::services(clock, SpeechModelInventory({ empty.path() }));
    const std::unique_ptr<ListeningSession> unheard = none.makeSession(script, english, FollowConfig());
    EXPECT_EQ(failureOf(QCoro::waitFor(unheard->start(true))), SpeechError::unsupportedLocale(QStringLiteral("en_US")));

    const SpeechServices installed = SpeechWiring::services(clock);
    const std::unique_ptr<ListeningSession> session = installed.makeSession(script, english, FollowConfig());
    ASSERT_EQ(failureOf(QCoro::waitFor(session->start(true))), std::nullopt);
    EXPECT_EQ(session->engineKind(), SpeechEngineKind::sfSpeech);
    ASSERT_TRUE(session->audioFeed());

    // Nothing is fed: the watchdog runs on the given clock and ends the run on its time.
    QStringList failures;
    QObject::connect(
        session.get(), &ListeningSession::failed, [&failures](const QString& message) { failures.append(message); });
    clock.advance(seconds(SFSpeechBackend::watchdogSeconds));
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(failures.size(), 1);
    QCoro::waitFor(session->stop());
}
