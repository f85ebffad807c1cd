#pragma once

#include <QAudioBuffer>

#include <cstdint>
#include <vector>

namespace velmora {

// Sample conversions between the formats audio arrives in and the ones its users need.
class AudioConversion {
public:
    // The buffer as interleaved 32-bit float samples in -1...1, same rate and channels. A float
    // buffer comes back unchanged; an invalid one as an empty buffer.
    static QAudioBuffer toFloat(const QAudioBuffer& buffer);

    // Interleaved 16-bit samples, mono, at the buffer's own rate (channels averaged).
    static std::vector<std::int16_t> toMonoInt16(const QAudioBuffer& buffer);

    // A 16-bit mono buffer in `format`'s rate from samples (tests, files).
    static QAudioBuffer fromMonoInt16(const std::int16_t* samples, qsizetype count, int sampleRate);
};

} // namespace velmora
