/*
 * Turns a repeating timer's timeouts into frame() signals carrying the clock's current time and
 * the exact frame duration, not the timer's rounded interval.
 */
#include "app/prompter/FrameClock.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cmath>

namespace velmora {

FrameClock::FrameClock(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    setRefreshRate(60);
    connect(&m_timer, &QTimer::timeout, this, [this] { emit frame(m_clock.elapsedSeconds(), m_frameDuration); });
}

void FrameClock::start()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void FrameClock::stop()
{
    m_timer.stop();
}

void FrameClock::setRefreshRate(double hertz)
{
    m_frameDuration = 1.0 / (hertz > 0 ? hertz : 60.0);
    // 60 Hz gives 16.67 ms, rounded to 17; at least 1, since 0 would fire without pause.
    m_timer.setInterval(std::chrono::milliseconds(std::max(1L, std::lround(m_frameDuration * 1000))));
}

} // namespace velmora
