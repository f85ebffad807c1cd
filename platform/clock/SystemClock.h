#pragma once

#include "platform/clock/Clock.h"

#include <QElapsedTimer>

#include <memory>

namespace velmora {

// Real time: QDateTime for the wall clock, QElapsedTimer for the monotonic clock and a
// precise QTimer for waits. Waits belong to the thread that began them. Destroying the clock ends
// every wait still pending on it with Destroyed, as a virtual clock does, so tasks that wait on
// it when the application goes away are freed instead of left suspended.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    SystemClock(const SystemClock&) = delete;
    SystemClock& operator=(const SystemClock&) = delete;

    QDateTime now() const override;
    Duration elapsed() const override;
    QCoro::Task<> sleep(Duration duration) override;

    // What a wait ends with when its clock is destroyed; it unwinds the waiting tasks.
    struct Destroyed { };

private:
    struct Awaiter;
    struct Wait;
    struct Waits;

    QElapsedTimer m_timer;
    std::shared_ptr<Waits> m_waits;
};

} // namespace velmora
