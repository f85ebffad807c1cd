#pragma once

#include <QObject>
#include <QTimer>

namespace velmora {

class Clock;

// The per-frame beat of a prompter: while started, a precise timer fires once per display
// refresh and reports the time stamp of the frame (monotonic seconds of the injected Clock)
// and the frame duration, as a display link would.
class FrameClock final : public QObject {
    Q_OBJECT

public:
    explicit FrameClock(Clock& clock, QObject* parent = nullptr);

    // Does nothing while running.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    // Seconds between frames: one over the refresh rate (60 Hz unless told otherwise).
    double frameDuration() const { return m_frameDuration; }
    // A rate of 0 or less (an unknown refresh rate) keeps 60 Hz.
    void setRefreshRate(double hertz);

signals:
    void frame(double timestamp, double frameDuration);

private:
    Clock& m_clock;
    QTimer m_timer;
    double m_frameDuration = 1.0 / 60.0;
};

} // namespace velmora
