// ctest-labels: core
#include "platform/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Drives coroutines that sleep on a virtual clock and checks when and in which order they wake. A
// coroutine runs up to its first wait as soon as it is called; advance() or runAll() then wakes
// it, and it logs the clock's time. The logs and counters belong to the test and are passed by
// reference, so they must outlive the coroutines. The last test destroys the clock under waiting
// tasks and counts the frames freed.
QCoro::Task<> sleeper(Clock& clock, Clock::Duration d, int id, std::vector<std::pair<int, double>>& log)
{
    co_await clock.sleep(d);
    log.emplace_back(id, clock.elapsedSeconds());
}

// Each wait begins only when the one before has ended: delays of 1, 1.7, 2.89 and 4.913 s wake at
// 1, 2.7, 5.59 and 10.503.
QCoro::Task<> retries(Clock& clock, std::vector<double>& log)
{
    double delay = 1.0;
    for (int i = 0; i < 4; ++i) {
        co_await clock.sleep(seconds(delay));
        log.push_back(clock.elapsedSeconds());
        delay *= 1.7;
    }
}

} // namespace

TEST(VirtualClockTest, WaitsWakeInDeadlineOrderThenStartOrder)
{
    VirtualClock clock;
    std::vector<std::pair<int, double>> log;
    auto a = sleeper(clock, 3s, 1, log);
    auto b = sleeper(clock, 1s, 2, log);
    auto c = sleeper(clock, 3s, 3, log);
    auto d = sleeper(clock, 0s, 4, log); // no wait at all
    EXPECT_EQ(log, (std::vector<std::pair<int, double>> { { 4, 0.0 } }));
    EXPECT_EQ(clock.pendingCount(), 3);

    clock.advance(2s);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_DOUBLE_EQ(clock.elapsedSeconds(), 2.0);

    EXPECT_EQ(clock.runAll(), 2);
    // Task 2 logs 1.0 although advance(2s) was a single call: a waiter sees the time of its own
    // deadline. Tasks 1 and 3 share a deadline, and 1 began first.
    EXPECT_EQ(log, (std::vector<std::pair<int, double>> { { 4, 0.0 }, { 2, 1.0 }, { 1, 3.0 }, { 3, 3.0 } }));
    EXPECT_TRUE(a.isReady() && b.isReady() && c.isReady() && d.isReady());
}

TEST(VirtualClockTest, WaitsBegunWhileAdvancingAlsoWakeInTime)
{
    VirtualClock clock;
    std::vector<double> log;
    auto task = retries(clock, log);
    clock.advance(seconds(2.8));
    ASSERT_EQ(log.size(), 2u); // 1.0 and 2.7
    EXPECT_NEAR(log[1], 2.7, 1e-6);
    // The third wait ends at 5.59 and the clock stands at 2.8, which leaves 2.79.
    EXPECT_NEAR(std::chrono::duration<double>(clock.nextDeadlineIn()).count(), 2.7 + 2.89 - 2.8, 1e-6);
    clock.runAll();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NEAR(log[3], 1 + 1.7 + 2.89 + 4.913, 1e-6);
    EXPECT_EQ(clock.nextDeadlineIn(), Clock::Duration::max());
}

TEST(VirtualClockTest, WallClockMovesWithVirtualTime)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    VirtualClock clock(start);
    clock.advance(90s);
    EXPECT_EQ(clock.now(), start.addSecs(90));
}

namespace {

// Counts the frames of a waiting chain that were freed, and the code after a wait that ran.
struct Frames {
    int freed = 0;
    int resumed = 0;
};

// A local of this type is destroyed with its coroutine frame, whether the body ran to its end or
// not.
struct FreedWithFrame {
    Frames* frames;
    ~FreedWithFrame() { ++frames->freed; }
};

QCoro::Task<int> innerWait(Clock& clock, Frames& frames)
{
    FreedWithFrame guard { &frames };
    co_await clock.sleep(1h);
    ++frames.resumed;
    co_return 1;
}

QCoro::Task<> outerWait(Clock& clock, Frames& frames)
{
    FreedWithFrame guard { &frames };
    const int value = co_await innerWait(clock, frames);
    // A chain that ran through would count 2, one from each coroutine.
    frames.resumed += value;
}

} // namespace

TEST(VirtualClockTest, DestroyingTheClockFreesEveryTaskStillWaitingOnIt)
{
    Frames detached;
    Frames held;
    std::optional<QCoro::Task<>> kept;
    {
        VirtualClock clock;
        outerWait(clock, detached); // nobody keeps this task
        kept.emplace(outerWait(clock, held));
        // Four frames exist but only the inner ones wait on the clock; each outer one waits for
        // its inner task.
        EXPECT_EQ(clock.pendingCount(), 2);
    }
    EXPECT_EQ(detached.freed, 2) << "both frames of the forgotten task are gone";
    EXPECT_EQ(held.freed, 2) << "the locals of the kept task are gone too";
    EXPECT_EQ(detached.resumed + held.resumed, 0) << "nothing after a wait runs";
    EXPECT_TRUE(kept->isReady());
}
