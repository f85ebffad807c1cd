#pragma once

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <chrono>

namespace velmora {

// The one source of time for every timed wait (debounces, retries, watchdogs, timeouts) and
// every time stamp. Code takes a Clock& so tests can run it on virtual time.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin; only differences mean anything.
    virtual Duration elapsed() const = 0;
    // Completes after `duration` has passed (at once for zero or negative durations).
    virtual QCoro::Task<> sleep(Duration duration) = 0;

    double elapsedSeconds() const { return std::chrono::duration<double>(elapsed()).count(); }
};

// Seconds as a clock duration, to the nearest nanosecond: seconds(0.45) for the design's "0.45 s".
constexpr Clock::Duration seconds(double s)
{
    return std::chrono::round<Clock::Duration>(std::chrono::duration<double>(s));
}

} // namespace velmora
