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
    const float* samples = buffer.constData<float>();
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(samples[i]) * samples[i];
    const double mean = sum / double(n);
    const double rms = mean > 0 ? std::sqrt(mean) : 0.0;
    return float(std::min(1.0, std::log10(rms * 1000.0 + 1.0) / 3.0));
}

} // namespace velmora
