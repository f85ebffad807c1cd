#pragma once

#include <QString>

namespace velmora {

// Whether the microphone hears the speaker, as the level meter's verdict.
enum class MicrophoneCheckState { Waiting, Low, Ready, TooLoud };

// The state's text for the current language ("Mikrofon klar" for Ready), looked up on every call.
QString label(MicrophoneCheckState state);

} // namespace velmora
