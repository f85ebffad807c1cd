// ctest-labels: mcp-queue
#include "app/ai/MCPQueue.h"

#include "platform/clock/VirtualClock.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace velmora {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MCPQueue; in the unnamed namespace below, a failed comparison would not print the kind and the
// holder.
void PrintTo(const MCPQueue::Outcome& outcome, std::ostream* os)
{
    switch (outcome.kind) {
    case MCPQueue::Outcome::Kind::Acquired:
        *os << "acquired";
        break;
    case MCPQueue::Outcome::Kind::Busy:
        *os << "busy(" << outcome.holder.toStdString() << ")";
        break;
    case MCPQueue::Outcome::Kind::Cancelled:
        *os << "cancelled";
        break;
    }
}
} // namespace velmora

namespace {

using Outcome = MCPQueue::Outcome;

// One acquire() in flight: its answer once it has one.
struct Call {
    // Empty for as long as the call waits, so a comparison with std::nullopt means "still in
    // line".
    std::optional<Outcome> outcome;
};

class MCPQueueTest : public ::testing::Test {
protected:
    // Starts an acquire that records its answer; the queue runs on virtual time, so nothing
    // answers until the test releases, cancels or moves the clock.
    std::shared_ptr<Call> acquire(
        const QString& tool, std::optional<QString> key = std::nullopt, Clock::Duration limit = 30s)
    {
        // The coroutine keeps its own share of the call, so the answer has a place to go even when
        // a test drops the returned pointer, as it does for the first holder.
        auto call = std::make_shared<Call>();
        // Everything goes in as a parameter, because parameters are kept in the coroutine's frame
        // while captures would go with the lambda at the end of this statement. The task runs at
        // once up to its first real wait, and dropping it does not stop it. The queue is held by
        // reference and has to outlive the wait.
        [](MCPQueue& q, std::shared_ptr<Call> c, QString t, std::optional<QString> k,
            Clock::Duration l) -> QCoro::Task<> { c->outcome = co_await q.acquire(t, k, l); }(queue, call, tool,
                                   std::move(key), limit);
        return call;
    }

    // Declared before the queue, which is built on it, and so destroyed after it.
    VirtualClock clock;
    MCPQueue queue { clock };
};

TEST_F(MCPQueueTest, AFreeSlotIsTakenAtOnceAndAReleaseWithoutWaitersFreesIt)
{
    const auto first = acquire(QStringLiteral("set_markdown"));
    // No event loop runs in between: a free slot has to answer before acquire() first suspends.
    EXPECT_EQ(first->outcome, Outcome::acquired());
    EXPECT_EQ(queue.holder(), QStringLiteral("set_markdown"));

    queue.release();
    EXPECT_EQ(queue.holder(), std::nullopt);
    const auto next = acquire(QStringLiteral("add_slide"));
    EXPECT_EQ(next->outcome, Outcome::acquired());
    EXPECT_EQ(queue.holder(), QStringLiteral("add_slide"));
}

TEST_F(MCPQueueTest, WaitersAreServedInOrderOfArrivalOnePerRelease)
{
    acquire(QStringLiteral("holder"));
    const std::vector<std::shared_ptr<Call>> waiters { acquire(QStringLiteral("a")), acquire(QStringLiteral("b")),
        acquire(QStringLiteral("c")) };
    for (const auto& w : waiters)
        EXPECT_EQ(w->outcome, std::nullopt);

    const QStringList order { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
    // Each release serves one more waiter: after the first, i <= 0 holds for "a" alone, after the
    // third for all of them. The holder is checked right after release(), so the slot passes
    // straight to the next in line without being free in between.
    for (int served = 0; served < 3; ++served) {
        queue.release();
        EXPECT_EQ(queue.holder(), order[served]);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(waiters[i]->outcome.has_value(), i <= served) << "after release " << served << ", waiter " << i;
        // A newcomer while the slot passes along never overtakes the line.
        if (served == 0) {
            // A limit of zero answers at once instead of joining the line, so this call does not
            // disturb the count of the later rounds. The holder it is told is "a", who received
            // the slot a moment ago.
            const auto late = acquire(QStringLiteral("late"), std::nullopt, 0s);
            EXPECT_EQ(late->outcome, Outcome::busy(QStringLiteral("a")));
        }
    }
    // By now "c" holds the slot and nobody waits, so this fourth release frees it.
    queue.release();
    EXPECT_EQ(queue.holder(), std::nullopt);
}

TEST_F(MCPQueueTest, ALimitAnswersBusyWithTheHolderWhenItPasses)
{
    acquire(QStringLiteral("render_film"));
    const auto early = acquire(QStringLiteral("waits 10 s"), std::nullopt, 10s);
    const auto late = acquire(QStringLiteral("waits 30 s"), std::nullopt, 30s);
    // A limit that is already over is treated like zero: busy at once, without the clock moving.
    const auto negative = acquire(QStringLiteral("negative"), std::nullopt, -5s);
    EXPECT_EQ(negative->outcome, Outcome::busy(QStringLiteral("render_film")));

    // 9 s is still inside the limit of 10 s; the answer comes at exactly 10 s, not after it.
    clock.advance(9s);
    EXPECT_EQ(early->outcome, std::nullopt);
    clock.advance(1s);
    EXPECT_EQ(early->outcome, Outcome::busy(QStringLiteral("render_film")));
    EXPECT_EQ(late->outcome, std::nullopt);

    // The slot changes hands after the late waiter arrived: the holder of that moment is named.
    const auto ahead = acquire(QStringLiteral("delete_slide"), std::nullopt, 60s);
    // This wait starts at 10 s and ends at 30 s. It stands behind "late" and "ahead", so the two
    // releases below go to those and leave it in line.
    const auto behind = acquire(QStringLiteral("waits 20 s"), std::nullopt, 20s);
    queue.release();
    EXPECT_EQ(late->outcome, Outcome::acquired());
    queue.release();
    EXPECT_EQ(ahead->outcome, Outcome::acquired());
    EXPECT_EQ(behind->outcome, std::nullopt);
    // The clock reaches 30 s, which is also the limit of "late". That call has its answer already,
    // and "behind" is the one that turns busy.
    clock.advance(20s);
    EXPECT_EQ(behind->outcome, Outcome::busy(QStringLiteral("delete_slide")));
    EXPECT_EQ(queue.waitingCount(), 0);
}

TEST_F(MCPQueueTest, CancellingByKeyTakesOnlyTheFirstWaiterWithThatKey)
{
    // The holder has a key of its own, so that cancelling "7" shows the search covers the line and
    // not the slot.
    acquire(QStringLiteral("holder"), QStringLiteral("7"));
    const auto keyless = acquire(QStringLiteral("keyless"));
    const auto first = acquire(QStringLiteral("first"), QStringLiteral("1"));
    const auto second = acquire(QStringLiteral("second"), QStringLiteral("1"));
    const auto other = acquire(QStringLiteral("other"), QStringLiteral("a"));

    struct Case {
        const char* key;
        bool removed;
    };
    const std::vector<Case> cases {
        { "unknown", false },
        { "7", false }, // the holder is never touched
        { "1", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(queue.cancelWaiting(QString::fromLatin1(c.key)), c.removed) << c.key;
    EXPECT_EQ(first->outcome, Outcome::cancelled());
    EXPECT_EQ(second->outcome, std::nullopt);
    EXPECT_EQ(queue.holder(), QStringLiteral("holder"));

    // The rest of the line keeps its order.
    queue.release();
    // The keyless call arrived before the cancelled one and is still first; "second" follows
    // although it shares the cancelled key.
    EXPECT_EQ(keyless->outcome, Outcome::acquired());
    queue.release();
    EXPECT_EQ(second->outcome, Outcome::acquired());
    // A key whose call already received the slot is not waiting any more.
    EXPECT_FALSE(queue.cancelWaiting(QStringLiteral("1")));
    EXPECT_EQ(other->outcome, std::nullopt);
    EXPECT_EQ(queue.holder(), QStringLiteral("second"));
}

TEST_F(MCPQueueTest, AServedOrCancelledWaiterIsUntouchedWhenItsTimerFiresLater)
{
    acquire(QStringLiteral("holder"));
    const auto served = acquire(QStringLiteral("served"), std::nullopt, 5s);
    const auto cancelled = acquire(QStringLiteral("cancelled"), QStringLiteral("c"), 5s);
    const auto behind = acquire(QStringLiteral("behind"), std::nullopt, 60s);
    // The slot goes to "served" while its 5 s limit is still pending on the clock.
    queue.release();
    EXPECT_TRUE(queue.cancelWaiting(QStringLiteral("c")));

    // Both limits run out here, for calls that were settled before. Neither may change an answer,
    // take the slot from "served" or remove "behind", whose own limit is 60 s.
    clock.advance(5s);
    EXPECT_EQ(served->outcome, Outcome::acquired());
    EXPECT_EQ(cancelled->outcome, Outcome::cancelled());
    EXPECT_EQ(queue.holder(), QStringLiteral("served"));
    EXPECT_EQ(queue.waitingCount(), 1);
    queue.release();
    EXPECT_EQ(behind->outcome, Outcome::acquired());
}

TEST_F(MCPQueueTest, WaitersStillInLineAreCancelledWhenTheQueueGoes)
{
    // A queue of the test's own, so that it can be destroyed while a call waits in it.
    auto owned = std::make_unique<MCPQueue>(clock);
    auto call = std::make_shared<Call>();
    // The first acquire gets the free slot at once, so the coroutine is suspended in the second
    // when the queue goes. After that wait it touches only the shared call and not the queue.
    [](MCPQueue& q, std::shared_ptr<Call> c) -> QCoro::Task<> {
        co_await q.acquire(QStringLiteral("holder"), std::nullopt, 30s);
        c->outcome = co_await q.acquire(QStringLiteral("waiter"), std::nullopt, 30s);
    }(*owned, call);
    // The waiter is resumed with its answer before reset() returns; the check below runs no event
    // loop.
    owned.reset();
    EXPECT_EQ(call->outcome, Outcome::cancelled());
    clock.advance(30s); // the orphaned limit finds no queue
}

} // namespace
