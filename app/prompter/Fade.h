#pragma once

#include "platform/concurrency/TaskSlot.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace velmora {

class Clock;

// A value (an opacity) that glides to a target over a short time, eased out, a step per display
// frame (1/60 s) on the injected Clock, so tests run it on virtual time. Setting a new target
// supersedes the glide under way, which then stops where it is and goes on from there.
// Main thread only.
class Fade final : public QObject {
    Q_OBJECT

public:
    Fade(Clock& clock, double value, QObject* parent = nullptr);

    double value() const { return m_value; }
    // Where the value is going (the value itself once there).
    double target() const { return m_target; }
    bool isMoving() const { return m_value != m_target; }

    // Glides from the current value to `target` in `seconds`; at once for 0 seconds or less.
    // A glide to where the value already is does nothing.
    void animateTo(double target, double seconds);
    // Takes `value` at once, stopping any glide.
    void setValue(double value);

    // The eased share of a glide after the share `t` (0...1) of its time: 1 - (1 - t)^3.
    static double easeOut(double t);

signals:
    void valueChanged(double value);
    // The value has reached its target after a glide or a setValue().
    void arrived();

private:
    QCoro::Task<> glide(TaskSlot::Ticket ticket, double from, double to, double seconds);
    void apply(double value);

    Clock& m_clock;
    double m_value;
    double m_target;
    TaskSlot m_glide;
};

} // namespace velmora
