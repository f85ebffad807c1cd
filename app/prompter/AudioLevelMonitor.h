#pragma once

#include <QAudioBuffer>

#include <mutex>
#include <span>

namespace velmora {

// Turns captured audio into a display level. The capture thread measures each buffer
// (rmsLevel) and feeds it in (setLevel); the main thread reads the smoothed level and the
// decaying peak, both 0...1 on a logarithmic scale covering 60 dB.
class AudioLevelMonitor {
public:
    // RMS of interleaved float samples; 0 for none.
    static float rmsLevel(std::span<const float> samples);
    // RMS of a captured buffer, measured on its samples as float (integer samples are converted
    // first); 0 for an empty or invalid buffer.
    static float rmsLevel(const QAudioBuffer& buffer);

    // The display position of an RMS value: log10(rms × 1000 + 1) / 3, at most 1.
    static float target(float rms);

    // Moves the level towards `rms`'s target (quickly up, slowly down) and updates the peak.
    void setLevel(float rms);
    float level() const;
    float peak() const;
    // Back to silence.
    void reset();

private:
    mutable std::mutex m_lock;
    float m_currentLevel = 0;
    float m_currentPeak = 0;
};

} // namespace velmora
