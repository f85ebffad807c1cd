/*
 * Turns elapsed time into a new scroll offset, and geometry into the offsets worth steering to. A
 * view's frame is first cut down to the time not yet advanced, then the plain tick picks a speed
 * by mode and clamps the result. Voice and hybrid move only while a target is set, so steering
 * must come first.
 */
#include "app/prompter/PrompterScroller.h"

#include "platform/clock/Clock.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Voice mode: the catch-up gain (per second), the least forward cap (points per second), the
// overshoot beyond which the text runs back quickly (points) and the slow run-back share of the
// base speed.
constexpr double catchUpGain = 3;
constexpr double leastCap = 220;
constexpr double quickBackDistance = 120;
constexpr double slowBackShare = 0.8;
// The remote's back and forward move by this share of the view height.
constexpr double pageShare = 0.5;

} // namespace

PrompterScroller::PrompterScroller(Clock& clock)
    : m_clock(clock)
{
}

double PrompterScroller::focusInset() const
{
    return m_focusInsetOverride ? *m_focusInsetOverride : m_geometry.viewportHeight * m_focusFraction;
}

double PrompterScroller::limitFor(double contentHeight, double viewportHeight)
{
    return std::max(0.0, contentHeight - endRise * viewportHeight);
}

std::optional<double> PrompterScroller::offsetPlacing(qsizetype utf16Position) const
{
    if (!m_geometry.yProvider)
        return std::nullopt;
    return std::max(0.0, m_geometry.yProvider(utf16Position) - focusInset());
}

void PrompterScroller::pageBack()
{
    m_offset = std::max(0.0, m_offset - pageShare * m_geometry.viewportHeight);
}

void PrompterScroller::pageForward()
{
    m_offset = std::min(m_offset + pageShare * m_geometry.viewportHeight, scrollLimit());
}

void PrompterScroller::followShare(const PrompterScroller& source)
{
    // The range is at least 1, unlike scrollLimit(), so a source too short to scroll doesn't
    // divide by zero. NaN needs its own test because std::clamp would pass it through.
    const double sourceRange = std::max(1.0, source.contentHeight() - endRise * source.viewportHeight());
    const double share = source.m_offset / sourceRange;
    m_offset = (std::isnan(share) ? 0.0 : std::clamp(share, 0.0, 1.0)) * scrollLimit();
}

double PrompterScroller::pointsPerSecond(const Drive& drive) const
{
    double wordsPerMinute = drive.wpm;
    if (drive.mode == PromptMode::Hybrid)
        wordsPerMinute = drive.liveWPM ? double(*drive.liveWPM) : std::trunc(drive.wpm);
    return wordsPerMinute / 60.0 * m_geometry.pixelsPerWord;
}

double PrompterScroller::tick(const Frame& frame, const Drive& drive)
{
    // With 0.016 s frames shown at 10.000 and 10.008, the second advances only 0.008 s. A frame
    // older than the time already covered gives a negative dt, which the other tick ignores.
    const double from = std::max(frame.timestamp - frame.duration, m_advancedUntil);
    m_advancedUntil = std::max(m_advancedUntil, frame.timestamp);
    return tick(frame.timestamp - from, drive);
}

double PrompterScroller::tick(double dt, const Drive& drive)
{
    // The negated comparisons also reject a NaN dt.
    if (!drive.running || !(dt > 0) || !(dt < stallSeconds))
        return m_offset;
    const double pps = pointsPerSecond(drive);
    switch (drive.mode) {
    case PromptMode::Manual:
        break;
    case PromptMode::Wpm:
        m_offset += dt * pps;
        break;
    case PromptMode::Voice:
        if (m_target) {
            const double distance = *m_target - m_offset;
            const double cap = std::max(leastCap, catchUpGain * pps);
            // At 80 points per second the cap is 240. A target 50 points behind asks for -150 but
            // gets -64; one 200 behind asks for -600 and gets -240.
            const double floor = distance < -quickBackDistance ? -cap : -slowBackShare * pps;
            m_offset += dt * std::max(std::min(catchUpGain * distance, cap), floor);
        }
        break;
    case PromptMode::Hybrid:
        if (m_target) {
            std::optional<double> sinceSpeech;
            if (drive.lastSpeechAt)
                sinceSpeech = std::max(0.0, m_clock.elapsedSeconds() - *drive.lastSpeechAt);
            m_offset += dt
                * m_hybridPacer.velocity(pps, *m_target - m_offset, sinceSpeech, drive.isOffScript, drive.hasAnchor,
                    m_geometry.pixelsPerWord);
        }
        break;
    }
    // Applies in manual too: an offset set beyond the limit is pulled back on the next running
    // frame.
    m_offset = std::max(0.0, std::min(m_offset, scrollLimit()));
    return m_offset;
}

} // namespace velmora
