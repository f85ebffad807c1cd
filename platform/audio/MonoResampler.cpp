#include "platform/audio/MonoResampler.h"

#include <QtGlobal>

#include <cmath>

namespace velmora {

MonoResampler::MonoResampler(int outputRate)
    : m_outputRate(outputRate)
{
}

std::vector<std::int16_t> MonoResampler::process(const std::vector<std::int16_t>& samples, int inputRate)
{
    if (inputRate <= 0 || samples.empty())
        return {};
    if (inputRate == m_outputRate) {
        m_inputRate = inputRate;
        m_hasLast = false;
        return samples;
    }
    if (inputRate != m_inputRate) {
        m_inputRate = inputRate;
        m_position = 0;
        m_hasLast = false;
    }
    // Input index -1 is the previous buffer's last sample, so interpolation runs across buffers.
    auto at = [&](qsizetype i) -> double { return i < 0 ? m_last : samples[size_t(i)]; };
    const double step = double(inputRate) / m_outputRate;
    double position = m_hasLast ? m_position - 1 : 0;
    const auto last = qsizetype(samples.size()) - 1;
    std::vector<std::int16_t> out;
    out.reserve(size_t(double(samples.size()) / step) + 2);
    for (;;) {
        const auto left = qsizetype(std::floor(position));
        const double fraction = position - double(left);
        // A sample between this buffer's last one and the next buffer waits for that buffer.
        if (left > last || (left == last && fraction > 0))
            break;
        const double value = fraction > 0 ? at(left) + (at(left + 1) - at(left)) * fraction : at(left);
        out.push_back(std::int16_t(std::lround(value)));
        position += step;
    }
    m_position = position - double(last);
    m_last = samples.back();
    m_hasLast = true;
    return out;
}

} // namespace velmora
