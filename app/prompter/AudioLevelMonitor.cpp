#include "app/prompter/AudioLevelMonitor.h"

#include "platform/audio/AudioConversion.h"
#include "platform/audio/SpeechAudioLevel.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
// The peak's fall per call; like the level's rise and fall, its speed in time follows the rate
// of captured buffers.
constexpr float peakDecay = 0.02f;
} // namespace

float AudioLevelMonitor::rmsLevel(std::span<const float> samples)
{
    return SpeechAudioLevel::rms(samples);
}

float AudioLevelMonitor::rmsLevel(const QAudioBuffer& buffer)
{
    // Levels are measured on float samples; integer capture is converted first.
    const QAudioBuffer samples = AudioConversion::toFloat(buffer);
    if (!samples.isValid() || samples.format().sampleFormat() != QAudioFormat::Float || samples.frameCount() <= 0)
        return 0;
    return rmsLevel(std::span(samples.constData<float>(), size_t(samples.sampleCount())));
}

float AudioLevelMonitor::target(float rms)
{
    // Not a number or below silence counts as silence, so one bad value cannot stick in the level.
    return SpeechAudioLevel::scaled(rms);
}

void AudioLevelMonitor::setLevel(float rms)
{
    const float t = target(rms);
    const std::lock_guard guard(m_lock);
    // Quick to rise (60 % of the way per call), slow to fall (15 %).
    if (t > m_currentLevel)
        m_currentLevel = m_currentLevel * 0.4f + t * 0.6f;
    else
        m_currentLevel = m_currentLevel * 0.85f + t * 0.15f;
    // The peak follows the new target, not the smoothed level.
    if (m_currentPeak < t)
        m_currentPeak = t;
    else
        m_currentPeak = std::max(m_currentPeak - peakDecay, 0.0f);
}

float AudioLevelMonitor::level() const
{
    const std::lock_guard guard(m_lock);
    return m_currentLevel;
}

float AudioLevelMonitor::peak() const
{
    const std::lock_guard guard(m_lock);
    return m_currentPeak;
}

void AudioLevelMonitor::reset()
{
    const std::lock_guard guard(m_lock);
    m_currentLevel = 0;
    m_currentPeak = 0;
}

} // namespace velmora
