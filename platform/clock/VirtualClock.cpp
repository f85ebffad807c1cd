#include "platform/clock/VirtualClock.h"

namespace velmora {

struct VirtualClock::Awaiter {
    VirtualClock* clock;
    Duration deadline;

    bool await_ready() const noexcept { return deadline <= clock->m_now; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        clock->m_waiters.emplace(Key { deadline, clock->m_sequence++ }, handle);
    }
    void await_resume() const noexcept { }
};

VirtualClock::VirtualClock(QDateTime start)
    : m_origin(std::move(start))
{
}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const
{
    return m_origin.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_now).count());
}

Clock::Duration VirtualClock::elapsed() const
{
    return m_now;
}

QCoro::Task<> VirtualClock::sleep(Duration duration)
{
    if (duration <= Duration::zero())
        co_return;
    co_await Awaiter { this, m_now + duration };
}

bool VirtualClock::runNext()
{
    if (m_waiters.empty())
        return false;
    auto node = m_waiters.extract(m_waiters.begin());
    if (node.key().first > m_now)
        m_now = node.key().first;
    node.mapped().resume();
    return true;
}

void VirtualClock::advance(Duration duration)
{
    const Duration target = m_now + duration;
    while (!m_waiters.empty() && m_waiters.begin()->first.first <= target)
        runNext();
    m_now = target;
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
    return m_waiters.begin()->first.first - m_now;
}

} // namespace velmora
