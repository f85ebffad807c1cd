#include "platform/clock/SystemClock.h"

#include <QThread>
#include <QTimer>

#include <coroutine>
#include <mutex>
#include <set>
#include <vector>

namespace velmora {

// One pending wait: its timer and the task that waits.
struct SystemClock::Wait {
    QTimer timer;
    std::coroutine_handle<> handle;
    bool ended = false;
};

// The pending waits. Shared with every wait, so that a wait whose timer fires on another thread
// after the clock is gone still finds it.
struct SystemClock::Waits {
    std::mutex mutex;
    std::set<Wait*> pending;
    bool destroying = false;
};

struct SystemClock::Awaiter {
    std::shared_ptr<Waits> waits;
    Duration duration;
    std::shared_ptr<Wait> wait = std::make_shared<Wait>();

    bool await_ready() const noexcept
    {
        const std::lock_guard lock(waits->mutex);
        wait->ended = waits->destroying;
        return wait->ended;
    }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        Wait* const w = wait.get();
        w->handle = waiting;
        w->timer.setTimerType(Qt::PreciseTimer);
        w->timer.setSingleShot(true);
        QObject::connect(&w->timer, &QTimer::timeout, [w, pending = waits] {
            {
                // A wait that the clock's destruction already took is resumed there.
                const std::lock_guard lock(pending->mutex);
                if (pending->pending.erase(w) == 0)
                    return;
            }
            w->handle.resume();
        });
        const std::lock_guard lock(waits->mutex);
        waits->pending.insert(w);
        w->timer.start(std::chrono::ceil<std::chrono::milliseconds>(duration));
    }
    void await_resume() const
    {
        if (wait->ended)
            throw Destroyed {};
    }
};

SystemClock::SystemClock()
    : m_waits(std::make_shared<Waits>())
{
    m_timer.start();
}

SystemClock::~SystemClock()
{
    // Waits of this thread end now; those of other threads end with their timers as before.
    std::vector<Wait*> ending;
    {
        const std::lock_guard lock(m_waits->mutex);
        m_waits->destroying = true;
        for (auto it = m_waits->pending.begin(); it != m_waits->pending.end();) {
            if ((*it)->timer.thread() == QThread::currentThread()) {
                ending.push_back(*it);
                it = m_waits->pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Wait* wait : ending) {
        wait->timer.stop();
        wait->ended = true;
        // The waiting frame unwinds here; it may free itself, this wait with it.
        wait->handle.resume();
    }
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

Clock::Duration SystemClock::elapsed() const
{
    return Duration(m_timer.nsecsElapsed());
}

QCoro::Task<> SystemClock::sleep(Duration duration)
{
    if (duration <= Duration::zero())
        co_return;
    co_await Awaiter { m_waits, duration };
}

} // namespace velmora
