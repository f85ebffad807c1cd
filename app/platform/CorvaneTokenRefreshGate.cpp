#include "app/platform/CorvaneTokenRefreshGate.h"

#include <QMetaObject>

namespace velmora {

bool CorvaneTokenRefreshGate::Acquire::await_ready() noexcept
{
    if (gate.m_busy)
        return false;
    gate.m_busy = true;
    return true;
}

void CorvaneTokenRefreshGate::release()
{
    if (m_waiters.empty()) {
        m_busy = false;
        return;
    }
    // The gate stays busy: it passes straight to the first waiter.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(
        &m_context, [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace velmora
