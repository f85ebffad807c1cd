#include "PrompterCore/pace/HybridPacer.h"

#include <algorithm>

namespace velmora {

namespace {
// The catch-up speed is never capped below this, whatever the base speed.
constexpr double minimumCatchUpCap = 220;
// The display closes a gap at this many times its distance per second.
constexpr double catchUpRate = 3;
} // namespace

double HybridPacer::velocity(double basePixelsPerSecond, double deltaToTarget, std::optional<double> secondsSinceSpeech,
    bool isOffScript, bool hasAnchor, double pixelsPerWord) const
{
    if (!hasAnchor || isOffScript)
        return 0;
    const double base = std::max(basePixelsPerSecond, 0.0);
    const double cap = std::max(minimumCatchUpCap, catchUpRate * base);
    // Negative when the display is past the target; the continuation term below is never
    // negative, so the display then waits instead of scrolling back.
    const double catchUp = std::min(cap, catchUpRate * deltaToTarget);
    const double v = std::max(catchUp, base * continuationFactor(secondsSinceSpeech));
    if (deltaToTarget < -maximumLeadWords * std::max(pixelsPerWord, 1.0))
        return 0;
    return v;
}

double HybridPacer::continuationFactor(std::optional<double> secondsSinceSpeech) const
{
    if (!secondsSinceSpeech || *secondsSinceSpeech < 0)
        return 0;
    const double t = *secondsSinceSpeech;
    if (t <= continuationGrace)
        return 1;
    if (fadeDuration <= 0)
        return 0;
    return std::max(0.0, 1 - (t - continuationGrace) / fadeDuration);
}

} // namespace velmora
