#pragma once

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora {

// The unkeyed BLAKE2b hash (RFC 7693) with a digest of 1 to 64 bytes, in one call or
// incrementally. The final block, full or not, is always kept back for finalize(), so a message
// of exactly 128 bytes is compressed once, as the last block.
class BLAKE2b {
public:
    static constexpr int maxDigestLength = 64;
    static constexpr int blockSize = 128;
    // Files are read in pieces of this size, so memory stays bounded whatever the file's size.
    static constexpr qint64 filePieceSize = 1 << 20;

    // digestLength must lie between 1 and 64.
    explicit BLAKE2b(int digestLength = maxDigestLength);

    void update(QByteArrayView bytes);
    void update(const void* data, std::size_t size);
    // The digest of everything added; call once, after the last update.
    QByteArray finalize();

    int digestLength() const { return m_digestLength; }

    static QByteArray hash(QByteArrayView bytes, int digestLength = maxDigestLength);
    // The 64-byte digest of a file; a file that cannot be opened or read is a failure.
    static Result<QByteArray> hashFile(const QString& filePath);

private:
    void compress(const std::uint8_t* block, bool last);

    std::array<std::uint64_t, 8> m_h {};
    std::array<std::uint8_t, blockSize> m_buffer {};
    std::size_t m_buffered = 0;
    std::uint64_t m_counter = 0;
    int m_digestLength = maxDigestLength;
};

} // namespace velmora
