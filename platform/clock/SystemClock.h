#pragma once

#include "platform/clock/Clock.h"

#include <QElapsedTimer>

namespace velmora {

// Real time: QDateTime for the wall clock, QElapsedTimer for the monotonic clock and a
// precise QTimer for waits.
class SystemClock final : public Clock {
public:
    SystemClock();

    QDateTime now() const override;
    Duration elapsed() const override;
    QCoro::Task<> sleep(Duration duration) override;

private:
    QElapsedTimer m_timer;
};

} // namespace velmora
