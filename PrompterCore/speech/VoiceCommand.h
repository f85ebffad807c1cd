#pragma once

namespace velmora {

// A spoken recording command.
enum class VoiceCommand { retake, record };

} // namespace velmora
