/*
 * Converts between the sample formats of Qt audio buffers and plain 16-bit mono. Both conversions
 * from a buffer go through one walk over its samples, which leaves the scaling of each sample
 * format to QAudioFormat. One stores the values as they come, the other adds them up per frame
 * before rounding.
 */
#include "platform/audio/AudioConversion.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Calls `visit(frame, value)` with every sample of every frame as a float in -1...1.
template<typename Visit> void forEachSample(const QAudioBuffer& buffer, Visit&& visit)
{
    const QAudioFormat format = buffer.format();
    const int channels = format.channelCount();
    const int bytes = format.bytesPerSample();
    if (!format.isValid() || channels <= 0 || bytes <= 0)
        return;
    const auto* data = buffer.constData<char>();
    const qsizetype frames = buffer.frameCount();
    for (qsizetype frame = 0; frame < frames; ++frame) {
        // Samples are interleaved: in 16-bit stereo, frame 2 of channel 1 starts at byte (2 * 2 +
        // 1) * 2 = 10.
        for (int channel = 0; channel < channels; ++channel)
            visit(frame, format.normalizedSampleValue(data + (frame * channels + channel) * bytes));
    }
}

} // namespace

QAudioBuffer AudioConversion::toFloat(const QAudioBuffer& buffer)
{
    const QAudioFormat in = buffer.format();
    if (!in.isValid())
        return {};
    if (in.sampleFormat() == QAudioFormat::Float)
        return buffer;
    QAudioFormat out = in;
    out.setSampleFormat(QAudioFormat::Float);
    QByteArray data(buffer.sampleCount() * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto* samples = reinterpret_cast<float*>(data.data());
    qsizetype i = 0;
    // The walk goes frame by frame and channel by channel, so a running index keeps the
    // interleaving.
    forEachSample(buffer, [&](qsizetype, float value) { samples[i++] = value; });
    return QAudioBuffer(data, out, buffer.startTime());
}

std::vector<std::int16_t> AudioConversion::toMonoInt16(const QAudioBuffer& buffer)
{
    const int channels = std::max(1, buffer.format().channelCount());
    std::vector<float> sums(size_t(buffer.frameCount()), 0.0f);
    forEachSample(buffer, [&](qsizetype frame, float value) { sums[size_t(frame)] += value; });
    std::vector<std::int16_t> out(sums.size());
    // Stereo samples 0.5 and -0.25 sum to 0.25, average to 0.125 and become 4096. The clamp keeps
    // float input beyond full scale from overflowing 16 bits.
    for (size_t i = 0; i < sums.size(); ++i)
        out[i] = std::int16_t(std::lround(std::clamp(sums[i] / float(channels), -1.0f, 1.0f) * 32767.0f));
    return out;
}

QAudioBuffer AudioConversion::fromMonoInt16(const std::int16_t* samples, qsizetype count, int sampleRate)
{
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The QByteArray copies the samples, so the caller's array may go away afterwards.
    return QAudioBuffer(
        QByteArray(reinterpret_cast<const char*>(samples), count * qsizetype(sizeof(std::int16_t))), format);
}

} // namespace velmora
