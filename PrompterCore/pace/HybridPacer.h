#pragma once

#include <optional>

namespace velmora {

// The speed law of the hybrid prompter mode: scroll at the user's base speed, catch up with or
// wait for the spoken position, keep gliding for a moment after the speaker pauses, and never
// run more than a few words ahead of the voice. A plain value without side effects.
struct HybridPacer {
    // How long after the last heard word the base speed holds in full (seconds).
    double continuationGrace = 0;
    // Over how many seconds after the grace the base speed fades to nothing.
    double fadeDuration = 0;
    // How far (in words) the display may run ahead of the spoken position before it stops.
    double maximumLeadWords = 0;

    // Scroll speed in pixels per second, never negative. `deltaToTarget` is the distance from the
    // scroll position to the spoken position's target, positive when the target lies further
    // down; `secondsSinceSpeech` is absent before the first heard word.
    double velocity(double basePixelsPerSecond, double deltaToTarget, std::optional<double> secondsSinceSpeech,
        bool isOffScript, bool hasAnchor, double pixelsPerWord) const;

    // The share 0...1 of the base speed that continues `secondsSinceSpeech` after the last word.
    double continuationFactor(std::optional<double> secondsSinceSpeech) const;
};

} // namespace velmora
