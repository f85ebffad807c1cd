#pragma once

#include <QAudioBuffer>

#include <span>

namespace velmora {

// The loudness of an audio buffer for level meters, 0...1: log10(rms × 1000 + 1) / 3, capped at 1.
// Silence gives 0, an rms of about 0.03 gives 0.5 and full scale gives 1.
class SpeechAudioLevel {
public:
    // Measured on 32-bit float samples only: any other buffer (empty, 16-bit, invalid) gives 0,
    // so integer audio is converted first (AudioConversion::toFloat).
    static float normalized(const QAudioBuffer& buffer);

    // Root mean square of the samples; 0 for none.
    static float rms(std::span<const float> samples);
    // The meter scale of an rms value; not a number or below silence gives 0.
    static float scaled(float rms);
};

} // namespace velmora
