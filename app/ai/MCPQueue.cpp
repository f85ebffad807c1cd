#include "app/ai/MCPQueue.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

// Suspends an acquire() until its Wait is answered; does not suspend when it already is. It only
// points at the Wait, which the acquiring frame owns: GCC 12 may destroy an awaiter it made in a
// co_await expression twice, and an owning pointer would then drop the line's share of the Wait.
struct MCPQueue::Answer {
    Wait* wait;

    bool await_ready() const { return wait->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { wait->handle = handle; }
    Outcome await_resume() const { return *wait->outcome; }
};

void MCPQueue::Wait::answer(Outcome o)
{
    outcome = std::move(o);
    if (const std::coroutine_handle<> waiting = std::exchange(handle, nullptr))
        waiting.resume();
}

MCPQueue::MCPQueue(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
}

MCPQueue::~MCPQueue()
{
    std::vector<Waiter> waiters = std::exchange(m_waiters, {});
    for (Waiter& waiter : waiters)
        waiter.wait->answer(Outcome::cancelled());
}

QCoro::Task<MCPQueue::Outcome> MCPQueue::acquire(QString tool, std::optional<QString> requestKey, Clock::Duration limit)
{
    if (!m_holder) {
        m_holder = std::move(tool);
        co_return Outcome::acquired();
    }
    auto wait = std::make_shared<Wait>();
    const QUuid id = QUuid::createUuid();
    m_waiters.push_back({ id, std::move(tool), std::move(requestKey), wait });
    // Not kept: once the waiter has left the line, its expiry finds nothing.
    expireAfter(id, std::max(limit, Clock::Duration::zero()));
    Answer answer { wait.get() };
    const Outcome outcome = co_await answer;
    co_return outcome;
}

void MCPQueue::release()
{
    if (m_waiters.empty()) {
        m_holder.reset();
        return;
    }
    // The slot passes straight to the next waiter, so a newcomer cannot overtake the line.
    Waiter next = std::move(m_waiters.front());
    m_waiters.erase(m_waiters.begin());
    m_holder = next.tool;
    next.wait->answer(Outcome::acquired());
}

bool MCPQueue::cancelWaiting(const QString& requestKey)
{
    const auto found = std::find_if(m_waiters.begin(), m_waiters.end(),
        [&](const Waiter& waiter) { return waiter.requestKey && *waiter.requestKey == requestKey; });
    if (found == m_waiters.end())
        return false;
    const std::shared_ptr<Wait> wait = found->wait;
    m_waiters.erase(found);
    wait->answer(Outcome::cancelled());
    return true;
}

QCoro::Task<> MCPQueue::expireAfter(QUuid id, Clock::Duration limit)
{
    QPointer<MCPQueue> self(this);
    Clock& clock = m_clock;
    co_await clock.sleep(limit);
    if (self)
        self->expire(id);
}

void MCPQueue::expire(const QUuid& id)
{
    const auto found
        = std::find_if(m_waiters.begin(), m_waiters.end(), [&](const Waiter& waiter) { return waiter.id == id; });
    if (found == m_waiters.end())
        return;
    const std::shared_ptr<Wait> wait = found->wait;
    m_waiters.erase(found);
    wait->answer(Outcome::busy(m_holder.value_or(QStringLiteral("another tool"))));
}

} // namespace velmora
