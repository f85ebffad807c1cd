/*
 * Moves a value to a target over time in eased steps. Each glide is a coroutine holding a ticket
 * from one task slot, so a newer glide or a direct setValue() ends the older one.
 */
#include "app/prompter/Fade.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double frameSeconds = 1.0 / 60.0;

} // namespace

Fade::Fade(Clock& clock, double value, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_value(value)
    , m_target(value)
{
}

double Fade::easeOut(double t)
{
    const double rest = 1 - std::clamp(t, 0.0, 1.0);
    // Halfway through, at t = 0.5, the result is already 1 - 0.125 = 0.875.
    return 1 - rest * rest * rest;
}

void Fade::animateTo(double target, double seconds)
{
    // Asking again for the target already being approached does not restart the glide.
    if (target == m_target && (m_glide.current() || m_value == target))
        return;
    if (seconds <= 0) {
        setValue(target);
        return;
    }
    m_target = target;
    detach(glide(m_glide.begin(), m_value, target, seconds), this);
}

void Fade::setValue(double value)
{
    m_glide.cancel();
    m_target = value;
    apply(value);
    emit arrived();
}

void Fade::apply(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    emit valueChanged(value);
}

QCoro::Task<> Fade::glide(TaskSlot::Ticket ticket, double from, double to, double seconds)
{
    const Clock::Duration start = m_clock.elapsed();
    const Clock::Duration length = velmora::seconds(seconds);
    const Clock::Duration frame = velmora::seconds(frameSeconds);
    for (;;) {
        // The last step lands on the end of the glide.
        co_await m_clock.sleep(std::min(frame, length - (m_clock.elapsed() - start)));
        if (!ticket)
            co_return; // superseded, stopped or gone
        const Clock::Duration passed = m_clock.elapsed() - start;
        if (passed >= length)
            break;
        // Progress comes from the clock, not from a count of steps, so a late frame skips ahead
        // and the glide keeps its length.
        apply(from + (to - from) * easeOut(double(passed.count()) / double(length.count())));
    }
    // The slot is cleared before the signals go out, so a glide started by their receivers is not
    // cancelled here.
    m_glide.cancel();
    apply(to);
    emit arrived();
}

} // namespace velmora
