#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

// Converts a stream of mono 16-bit samples to a fixed rate by linear interpolation, keeping its
// place between buffers so that a stream cut into buffers resamples as one piece. A change of
// input rate restarts it. One stream per object; not thread-safe.
class MonoResampler {
public:
    explicit MonoResampler(int outputRate);

    std::vector<std::int16_t> process(const std::vector<std::int16_t>& samples, int inputRate);

private:
    int m_outputRate;
    int m_inputRate = 0;
    double m_position = 0; // of the next output sample, in input samples from the last kept one
    std::int16_t m_last = 0; // the last input sample of the previous buffer
    bool m_hasLast = false;
};

} // namespace velmora
