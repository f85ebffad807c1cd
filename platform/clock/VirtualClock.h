#pragma once

#include "platform/clock/Clock.h"

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <map>
#include <utility>

namespace velmora {

// Virtual time for tests. Waits do not block: a sleeping task stays suspended until the test
// moves time forward, and then wakes in the order of its deadline (equal deadlines in the order
// the waits began). Time jumps straight from one deadline to the next, so a minute of retries
// runs in microseconds and always the same way.
//
// now() and elapsed() may be read from any thread; everything else belongs to the thread that
// moves time. Destroying the clock ends every wait still pending on it: each waiting task is
// unwound from its wait (its locals destroyed, nothing after the wait run) and its frame freed,
// so no task is left suspended for ever.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ~VirtualClock() override;

    QDateTime now() const override;
    Duration elapsed() const override;
    QCoro::Task<> sleep(Duration duration) override;

    // Moves time forward by `duration`, waking every wait that falls due on the way (also waits
    // begun by the tasks woken on the way, if they fall due in time).
    void advance(Duration duration);
    // Runs every pending wait, and the waits those begin, until none is left or `limit` waits
    // have woken; returns the number woken.
    int runAll(int limit = 100000);
    // Wakes the next pending wait (moving time to its deadline); false when none is pending.
    bool runNext();

    int pendingCount() const { return int(m_waiters.size()); }
    // Deadline of the next wait, relative to now; Duration::max() when none is pending.
    Duration nextDeadlineIn() const;

    // What a wait ends with when its clock is destroyed; it unwinds the waiting tasks.
    struct Destroyed { };

private:
    struct Awaiter;
    using Key = std::pair<Duration, std::uint64_t>;

    void setNow(Duration now) { m_now.store(now.count(), std::memory_order_release); }
    Duration nowElapsed() const { return Duration(m_now.load(std::memory_order_acquire)); }

    QDateTime m_origin;
    std::atomic<Duration::rep> m_now { 0 };
    std::uint64_t m_sequence = 0;
    bool m_destroying = false;
    std::map<Key, std::coroutine_handle<>> m_waiters;
};

} // namespace velmora
