#pragma once

#include <QAudioBuffer>

namespace velmora {

// The loudness of an audio buffer for level meters, 0...1: log10(rms × 1000 + 1) / 3, capped at 1.
// Silence gives 0, an rms of about 0.03 gives 0.5 and full scale gives 1.
class SpeechAudioLevel {
public:
    // Measured on 32-bit float samples only: any other buffer (empty, 16-bit, invalid) gives 0,
    // so integer audio is converted first (AudioConversion::toFloat).
    static float normalized(const QAudioBuffer& buffer);
};

} // namespace velmora
