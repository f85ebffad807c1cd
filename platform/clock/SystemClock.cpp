/*
 * Each instance counts elapsed() from its own construction, so readings from two instances can't
 * be compared.
 */
#include "platform/clock/SystemClock.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace velmora {

SystemClock::SystemClock()
{
    m_timer.start();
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
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    // Rounding up keeps a wait from ending early: 0.4 ms becomes 1 ms, not 0.
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(duration));
    co_await timer;
}

} // namespace velmora
