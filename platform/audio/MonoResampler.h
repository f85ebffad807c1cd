#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

// Converts a stream of mono 16-bit samples to a fixed rate, keeping its place between buffers so
// that a stream cut into buffers resamples as one piece. A change of input rate restarts it. One
// stream per object; not thread-safe.
//
// Each output sample is the input weighed by a windowed sinc whose band ends below the lower of
// the two rates' halves, so that sound above what the output can carry (the hiss of an "s" from
// a 48 kHz microphone) is removed instead of folding down onto the band speech is heard in. An
// output sample waits for the input up to a few milliseconds past it (`m_halfTaps`).
class MonoResampler {
public:
    explicit MonoResampler(int outputRate);

    std::vector<std::int16_t> process(const std::vector<std::int16_t>& samples, int inputRate);

private:
    void restart(int inputRate);

    int m_outputRate;
    int m_inputRate = 0;
    // The output advances `m_down` input samples for every `m_up` of its own.
    int m_up = 1;
    int m_down = 1;
    int m_phases = 1; // kernels, one for each fraction of an input sample an output lands at
    int m_halfTaps = 0; // input samples weighed on each side of an output sample's place
    std::vector<float> m_kernels; // m_phases rows of 2 * m_halfTaps weights
    std::vector<float> m_pending; // input from m_pendingStart on, still needed
    std::int64_t m_pendingStart = 0;
    std::int64_t m_base = 0; // the input sample at or before the next output sample's place
    int m_phase = 0; // how far past m_base that place is, in 1 / m_up of an input sample
};

} // namespace velmora
