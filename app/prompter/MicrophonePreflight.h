#pragma once

#include "app/theme/MicrophoneCheckState.h"

#include <optional>

namespace velmora {

// Turns a display level (0...1, as AudioLevelMonitor gives it) and a time into the microphone
// verdict, holding Ready for a few seconds after the last healthy level. `now` is monotonic
// seconds from the caller's Clock (Clock::elapsedSeconds()). A plain value; a fresh one has no hold.
struct MicrophonePreflight {
    // The time of the last level that counted as healthy.
    std::optional<double> lastHealthyAt;

    MicrophoneCheckState update(float level, double now);

    static constexpr float tooLoudLevel = 0.92f;
    static constexpr float healthyLevel = 0.14f;
    static constexpr float lowLevel = 0.035f;
    static constexpr double holdSeconds = 4;
};

} // namespace velmora
