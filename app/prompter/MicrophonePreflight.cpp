#include "app/prompter/MicrophonePreflight.h"

namespace velmora {

MicrophoneCheckState MicrophonePreflight::update(float level, double now)
{
    // A loud burst neither starts nor extends the hold.
    if (level >= tooLoudLevel)
        return MicrophoneCheckState::TooLoud;
    if (level >= healthyLevel) {
        lastHealthyAt = now;
        return MicrophoneCheckState::Ready;
    }
    if (lastHealthyAt && now - *lastHealthyAt < holdSeconds)
        return MicrophoneCheckState::Ready;
    return level >= lowLevel ? MicrophoneCheckState::Low : MicrophoneCheckState::Waiting;
}

} // namespace velmora
