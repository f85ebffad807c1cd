#include "platform/clock/VirtualClock.h"

namespace velmora {

struct VirtualClock::Awaiter {
    VirtualClock* clock;
    Duration deadline;

    bool await_ready() const noexcept { return clock->m_destroying || deadline <= clock->nowElapsed(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        clock->m_waiters.emplace(Key { deadline, clock->m_sequence++ }, handle);
    }
    // Read before the clock goes away: a wait is resumed by its clock only while it exists.
    void await_resume() const
    {
        if (clock->m_destroying)
            throw Destroyed {};
    }
};

VirtualClock::VirtualClock(QDateTime start)
    : m_origin(std::move(start))
{
}

// Each pending wait is resumed with Destroyed. The exception travels up through every task
// awaiting it (each stores it and finishes), so every frame of the chain is freed by its task
// machinery, as when it returns: frames whose task object is gone at once, the others with
// their task object.
VirtualClock::~VirtualClock()
{
    m_destroying = true;
    while (!m_waiters.empty()) {
        auto node = m_waiters.extract(m_waiters.begin());
        node.mapped().resume();
    }
}

QDateTime VirtualClock::now() const
{
    return m_origin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(nowElapsed()).count());
}

Clock::Duration VirtualClock::elapsed() const
{
    return nowElapsed();
}

QCoro::Task<> VirtualClock::sleep(Duration duration)
{
    if (duration <= Duration::zero() && !m_destroying)
        co_return;
    co_await Awaiter { this, nowElapsed() + duration };
}

bool VirtualClock::runNext()
{
    if (m_waiters.empty())
        return false;
    auto node = m_waiters.extract(m_waiters.begin());
    if (node.key().first > nowElapsed())
        setNow(node.key().first);
    node.mapped().resume();
    return true;
}

void VirtualClock::advance(Duration duration)
{
    const Duration target = nowElapsed() + duration;
    while (!m_waiters.empty() && m_waiters.begin()->first.first <= target)
        runNext();
    setNow(target);
}

int VirtualClock::runAll(int limit)
{
    int woken = 0;
    while (woken < limit && runNext())
        ++woken;
    return woken;
}

Clock::Duration VirtualClock::nextDeadlineIn() const
{
    if (m_waiters.empty())
        return Duration::max();
    return m_waiters.begin()->first.first - nowElapsed();
}

} // namespace velmora
