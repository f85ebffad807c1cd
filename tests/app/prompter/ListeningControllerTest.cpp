// ctest-labels: prompter
#include "app/prompter/ListeningController.h"

#include "FakeSpeech.h"
#include "support/QtPrinters.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A controller for a short script whose owner wants listening while `wanted` says so.
class ListeningControllerTest : public ::testing::Test {
protected:
    ListeningController::Outcome listenNow()
    {
        auto listening = controller.listen();
        EXPECT_TRUE(listening.isReady());
        return QCoro::waitFor(std::move(listening));
    }

    VirtualClock clock;
    FakeSpeech speech { clock };
    TokenizedScript script { QStringLiteral("one two three four five") };
    bool wanted = true;
    qsizetype resume = 2;
    ListeningController controller { script, QStringLiteral("en-US"), speech.services(), clock,
        ListeningController::Owner { [this] { return wanted; }, [this] { return resume; } } };
};

} // namespace

TEST_F(ListeningControllerTest, ANewSessionPicksUpAtTheOwnersPlace)
{
    EXPECT_EQ(listenNow().kind, ListeningController::Outcome::Kind::Listening);
    EXPECT_EQ(controller.state(), PrompterListeningState::Listening);
    EXPECT_EQ(speech.session().moves, std::vector<qsizetype> { 2 });
    EXPECT_EQ(controller.heardPosition()->tokenIndex, 2);
}

// A failure while the owner does not want listening (stopped, or in a scrolling mode) ends in
// Failed with the message shown; nothing is retried.
TEST_F(ListeningControllerTest, AFailureWhenListeningIsNotWantedIsNotRetried)
{
    listenNow();
    wanted = false;
    speech.session().fail(QStringLiteral("borta"));
    EXPECT_EQ(controller.state(), PrompterListeningState::Failed);
    EXPECT_EQ(controller.statusMessage(), QStringLiteral("borta"));
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(speech.startTimes.size(), 1u);
}

// The owner is asked again when the wait before a restart is over: a restart that is no longer
// wanted does not happen, and a later one still waits by the back-off.
TEST_F(ListeningControllerTest, ARestartIsMadeOnlyIfStillWantedWhenItsWaitIsOver)
{
    listenNow();
    speech.session().fail(QStringLiteral("borta"));
    EXPECT_EQ(controller.state(), PrompterListeningState::Recovering);
    wanted = false;
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(speech.startTimes.size(), 1u);
    EXPECT_EQ(controller.state(), PrompterListeningState::Recovering);

    // stop() ends it all; the status text stays for the user.
    QCoro::waitFor(controller.stop());
    EXPECT_EQ(controller.state(), PrompterListeningState::Inactive);
    EXPECT_EQ(controller.statusMessage(), QStringLiteral("borta"));
    EXPECT_EQ(speech.session().stops, 1);
    EXPECT_FALSE(controller.heardPosition().has_value());
}
