/*
 * Computes BLAKE2b digests of bytes in memory or of a file read piece by piece. update gathers
 * input into 128-byte blocks and compress folds a block into the eight chaining words m_h;
 * finalize pads and folds the last one and writes the words out. m_counter holds the number of
 * message bytes folded so far and has to be advanced before compress runs. Input may arrive in
 * pieces of different sizes without changing the digest, but an object gives one digest only,
 * since finalize alters m_h.
 */
#include "PrompterCore/update/BLAKE2b.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

constexpr std::array<std::uint64_t, 8> iv {
    0x6a09e667f3bcc908ULL,
    0xbb67ae8584caa73bULL,
    0x3c6ef372fe94f82bULL,
    0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL,
    0x9b05688c2b3e6c1fULL,
    0x1f83d9abfb41bd6bULL,
    0x5be0cd19137e2179ULL,
};

constexpr std::uint8_t sigma[10][16] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
    { 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 },
    { 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
    { 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 },
    { 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
    { 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 },
    { 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
    { 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 },
    { 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
};

inline std::uint64_t rotr(std::uint64_t x, int n)
{
    // n has to lie between 1 and 63, as a shift by 64 is undefined.
    return (x >> n) | (x << (64 - n));
}

inline std::uint64_t load64(const std::uint8_t* p)
{
    // Assembles the word from its highest byte down, so p[0] ends lowest whatever the host's byte
    // order or alignment rules.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void mix(std::uint64_t* v, int a, int b, int c, int d, std::uint64_t x, std::uint64_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 63);
}

} // namespace

// An out-of-range length is clamped, so 0 gives a one-byte digest. The length enters m_h[0], hence
// a short digest is not the beginning of a longer one.
BLAKE2b::BLAKE2b(int digestLength)
    : m_h(iv)
    , m_digestLength(std::clamp(digestLength, 1, maxDigestLength))
{
    // The sequential, unkeyed parameter block: digest length, key length 0, fan-out 1, depth 1.
    m_h[0] ^= 0x01010000ULL ^ static_cast<std::uint64_t>(m_digestLength);
}

void BLAKE2b::update(QByteArrayView bytes)
{
    update(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void BLAKE2b::update(const void* data, std::size_t size)
{
    auto in = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // A full buffer waits until more input arrives, because the final block must be compressed
        // with last set. On a fresh object 128 bytes compress nothing yet; 300 bytes in one call
        // fold two blocks and leave 44 buffered.
        if (m_buffered == blockSize) {
            m_counter += blockSize;
            compress(m_buffer.data(), false);
            m_buffered = 0;
        }
        // Whole blocks straight from the input, as long as more bytes follow them.
        if (m_buffered == 0) {
            while (size > blockSize) {
                m_counter += blockSize;
                compress(in, false);
                in += blockSize;
                size -= blockSize;
            }
        }
        const std::size_t take = std::min(size, blockSize - m_buffered);
        std::memcpy(m_buffer.data() + m_buffered, in, take);
        m_buffered += take;
        in += take;
        size -= take;
    }
}

QByteArray BLAKE2b::finalize()
{
    // Counts the message bytes alone, not the zero padding. An empty message still compresses one
    // block of zeros, with counter 0.
    m_counter += m_buffered;
    std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_buffered), m_buffer.end(), std::uint8_t { 0 });
    compress(m_buffer.data(), true);
    m_buffered = 0;
    QByteArray digest(maxDigestLength, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b)
            digest[i * 8 + b] = static_cast<char>((m_h[static_cast<std::size_t>(i)] >> (8 * b)) & 0xff);
    digest.truncate(m_digestLength);
    return digest;
}

QByteArray BLAKE2b::hash(QByteArrayView bytes, int digestLength)
{
    BLAKE2b state(digestLength);
    state.update(bytes);
    return state.finalize();
}

// Gives a digest of the maximum length. A read of 0 ends the loop, so an empty file hashes like
// empty input; a read error discards the partial state.
Result<QByteArray> BLAKE2b::hashFile(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(
            CommonFailure::Io, QStringLiteral("cannot open %1: %2").arg(filePath, file.errorString()));
    BLAKE2b state(maxDigestLength);
    QByteArray piece(filePieceSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), filePieceSize);
        if (read < 0)
            return Result<QByteArray>::failure(
                CommonFailure::Io, QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
        if (read == 0)
            break;
        state.update(piece.constData(), static_cast<std::size_t>(read));
    }
    return state.finalize();
}

void BLAKE2b::compress(const std::uint8_t* block, bool last)
{
    std::uint64_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load64(block + 8 * i);
    std::uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = m_h[static_cast<std::size_t>(i)];
        v[i + 8] = iv[static_cast<std::size_t>(i)];
    }
    v[12] ^= m_counter; // the counter's high word is always zero
    if (last)
        v[14] = ~v[14];
    // Twelve rounds over ten rows: rounds 10 and 11 use rows 0 and 1 again. Within a round, four
    // mixes work on the columns of v seen as a 4 by 4 square, then four on its diagonals.
    for (int round = 0; round < 12; ++round) {
        const std::uint8_t* s = sigma[round % 10];
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        m_h[static_cast<std::size_t>(i)] ^= v[i] ^ v[i + 8];
}

} // namespace velmora
