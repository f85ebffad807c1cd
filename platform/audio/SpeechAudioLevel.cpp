/*
 * Reduces a float buffer to one meter value by taking the rms over the samples of all channels
 * together and putting it on a logarithmic scale.
 */
#include "platform/audio/SpeechAudioLevel.h"

#include <algorithm>
#include <cmath>

namespace velmora {

float SpeechAudioLevel::normalized(const QAudioBuffer& buffer)
{
    const QAudioFormat format = buffer.format();
    if (buffer.frameCount() <= 0 || format.sampleFormat() != QAudioFormat::Float || !buffer.constData<float>())
        return 0.0f;
    const qsizetype n = buffer.frameCount() * std::max(1, format.channelCount());
    return scaled(rms(std::span(buffer.constData<float>(), size_t(n))));
}

float SpeechAudioLevel::rms(std::span<const float> samples)
{
    if (samples.empty())
        return 0.0f;
    double sum = 0;
    for (const float s : samples)
        sum += double(s) * s;
    return float(std::sqrt(sum / double(samples.size())));
}

float SpeechAudioLevel::scaled(float rms)
{
    // Negated because comparisons with NaN are false: `rms <= 0` would let it through.
    if (!(rms > 0))
        return 0.0f;
    // An rms of 0.099 gives log10(100) / 3, about 0.67.
    return std::min(1.0f, std::log10(rms * 1000.0f + 1.0f) / 3.0f);
}

} // namespace velmora
