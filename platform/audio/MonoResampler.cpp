#include "platform/audio/MonoResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace velmora {

namespace {

// The band kept, as a share of the lower rate's half: at 16 kHz the filter falls from about 7.3
// to 8 kHz, above what a speech model reads (up to about 6.9 kHz).
constexpr double passedShare = 0.96;
// Zero crossings of the sinc on each side, and the Kaiser window's shape: together a fall of about
// 0.7 kHz in the output's terms and about 70 dB less of what lies above it.
constexpr double zeroCrossings = 48;
constexpr double kaiserBeta = 7;
// More fractions of an input sample than this are taken down to one of this many.
constexpr int maximumPhases = 4096;

// The modified Bessel function of the first kind, order 0, by its series.
double besselI0(double x)
{
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

} // namespace

MonoResampler::MonoResampler(int outputRate)
    : m_outputRate(outputRate)
{
}

void MonoResampler::restart(int inputRate)
{
    m_inputRate = inputRate;
    const int common = std::gcd(inputRate, m_outputRate);
    m_up = m_outputRate / common;
    m_down = inputRate / common;
    m_phases = std::min(m_up, maximumPhases);

    // Cycles per input sample, times two: the sinc's zeros fall 1 / band input samples apart.
    const double band = passedShare * std::min(1.0, double(m_outputRate) / inputRate);
    m_halfTaps = int(std::ceil(zeroCrossings / band));
    const int taps = 2 * m_halfTaps;
    m_kernels.assign(size_t(m_phases) * size_t(taps), 0.0f);
    const double windowScale = besselI0(kaiserBeta);
    for (int phase = 0; phase < m_phases; ++phase) {
        const double offset = double(phase) / m_phases;
        float* row = m_kernels.data() + size_t(phase) * size_t(taps);
        double sum = 0;
        for (int tap = 0; tap < taps; ++tap) {
            // Tap 0 is the input sample m_halfTaps - 1 before the output's base sample.
            const double distance = double(tap - m_halfTaps + 1) - offset;
            const double x = band * distance;
            const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double edge = distance / m_halfTaps;
            const double window
                = std::abs(edge) >= 1 ? 0.0 : besselI0(kaiserBeta * std::sqrt(1 - edge * edge)) / windowScale;
            const double weight = sinc * window;
            row[tap] = float(weight);
            sum += weight;
        }
        // Each row keeps a steady level as it is: no gain, and no ripple from one phase to the next.
        for (int tap = 0; tap < taps; ++tap)
            row[tap] = float(row[tap] / sum);
    }

    // Silence before the stream's first sample.
    m_pending.assign(size_t(m_halfTaps), 0.0f);
    m_pendingStart = -m_halfTaps;
    m_base = 0;
    m_phase = 0;
}

std::vector<std::int16_t> MonoResampler::process(const std::vector<std::int16_t>& samples, int inputRate)
{
    if (inputRate <= 0 || samples.empty())
        return {};
    if (inputRate == m_outputRate) {
        m_inputRate = inputRate;
        return samples;
    }
    if (inputRate != m_inputRate)
        restart(inputRate);

    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    const std::int64_t available = m_pendingStart + std::int64_t(m_pending.size()); // one past the last
    const int taps = 2 * m_halfTaps;
    std::vector<std::int16_t> out;
    out.reserve(size_t(double(samples.size()) * m_up / m_down) + 2);
    while (m_base + m_halfTaps < available) {
        const auto phase = size_t(std::int64_t(m_phase) * m_phases / m_up);
        const float* row = m_kernels.data() + phase * size_t(taps);
        const float* input = m_pending.data() + (m_base - m_halfTaps + 1 - m_pendingStart);
        float value = 0;
        for (int tap = 0; tap < taps; ++tap)
            value += row[tap] * input[tap];
        out.push_back(std::int16_t(std::clamp(std::lround(value), -32768L, 32767L)));
        m_phase += m_down;
        m_base += m_phase / m_up;
        m_phase %= m_up;
    }
    const std::int64_t firstNeeded = std::min(m_base - m_halfTaps + 1, available);
    if (firstNeeded > m_pendingStart) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + (firstNeeded - m_pendingStart));
        m_pendingStart = firstNeeded;
    }
    return out;
}

} // namespace velmora
