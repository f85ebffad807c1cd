#pragma once

#include <QAudioBuffer>
#include <QString>

#include <optional>

namespace velmora {

// Reads uncompressed RIFF/WAVE audio (PCM of 8, 16 or 32 bits, or 32-bit float) into one buffer,
// for feeding recorded audio through an AudioFeed.
class WavFile {
public:
    // Nothing, with `error` set when given, for a file that is missing, too large or not such audio.
    static std::optional<QAudioBuffer> read(const QString& path, QString* error = nullptr);

    static constexpr qint64 maximumBytes = qint64(1) << 30;
};

} // namespace velmora
