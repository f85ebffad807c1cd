// ctest-labels: update-crypto
#include "PrompterCore/update/BLAKE2b.h"

#include "support/TempDir.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <sodium.h>

namespace velmora {
namespace {

// Checks the BLAKE2b code against fixed digests, the b2sum tool and libsodium, and then against
// itself for input fed in pieces or read from a file. pattern makes repeatable bytes of a given
// size, and sodiumHash gives the reference digest for them. The b2sum test needs that program on
// the search path.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return bytes;
}

// Hashes without a key, hence the null pointer and zero length; the size of out decides the digest
// length.
QByteArray sodiumHash(const QByteArray& message, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    EXPECT_EQ(crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), static_cast<size_t>(length),
                  reinterpret_cast<const unsigned char*>(message.constData()),
                  static_cast<unsigned long long>(message.size()), nullptr, 0),
        0);
    return out;
}

TEST(BLAKE2bTest, MatchesThePublishedTestValues)
{
    struct Case {
        QByteArray message;
        int length;
        const char* hex;
    };
    const Case cases[] = {
        { "abc", 64,
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8db"
            "f1925ab92386edd4009923" },
        { "", 64,
            "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b14"
            "48b755d56f701afe9be2ce" },
        { "abc", 32, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(BLAKE2b::hash(c.message, c.length).toHex(), QByteArray(c.hex)) << c.message.constData();
}

TEST(BLAKE2bTest, TheLengthEntersTheParameterWord)
{
    // The digest length is mixed into the starting state, so a short digest isn't the front part
    // of a long one.
    EXPECT_NE(BLAKE2b::hash("abc", 32), BLAKE2b::hash("abc", 64).left(32));
}

TEST(BLAKE2bTest, AgreesWithB2sumForEveryLength)
{
    test::TempDir dir;
    const QByteArray message = pattern(1000);
    test::writeAll(dir.file("message"), message);
    // b2sum counts the length in bits and hash in bytes, so the loop covers each digest length
    // from 1 to 64 bytes.
    for (int bits = 8; bits <= 512; bits += 8) {
        QProcess b2sum;
        b2sum.start("b2sum", { "-l", QString::number(bits), dir.file("message") });
        ASSERT_TRUE(b2sum.waitForFinished(30000));
        // b2sum prints the digest, blanks and the file name, so the part before the first blank is
        // the digest.
        const QByteArray expected = b2sum.readAllStandardOutput().split(' ').value(0);
        EXPECT_EQ(BLAKE2b::hash(message, bits / 8).toHex(), expected) << bits << " bits";
    }
}

TEST(BLAKE2bTest, AgreesWithLibsodiumAtBlockEdges)
{
    // sodium_init gives 1 when the library was already set up, so only a negative value is a
    // failure.
    ASSERT_GE(sodium_init(), 0);
    // A block is 128 bytes, and the last one is compressed with a final mark. A full block must
    // therefore wait until more input is known to follow, which 128 and 256 test.
    for (int size : { 0, 1, 127, 128, 129, 255, 256, 257, 1000 })
        for (int length : { 16, 32, 48, 64 })
            EXPECT_EQ(BLAKE2b::hash(pattern(size), length), sodiumHash(pattern(size), length))
                << size << " bytes, digest " << length;
}

TEST(BLAKE2bTest, PiecewiseFeedingGivesTheSameDigest)
{
    auto* random = QRandomGenerator::global();
    const QByteArray message = pattern(5000);
    const QByteArray whole = BLAKE2b::hash(message);
    for (int run = 0; run < 50; ++run) {
        BLAKE2b state;
        qsizetype at = 0;
        while (at < message.size()) {
            // bounded(300) gives 0 to 299, so some pieces are empty and must leave the state
            // alone, while others span more than two blocks.
            const qsizetype piece = std::min<qsizetype>(random->bounded(300), message.size() - at);
            state.update(QByteArrayView(message).sliced(at, piece));
            at += piece;
        }
        ASSERT_EQ(state.finalize(), whole) << "run " << run;
    }
}

TEST(BLAKE2bTest, AFileHashesLikeItsContent)
{
    test::TempDir dir;
    // No content at all, one byte past a block, and one byte past a mebibyte.
    for (int size : { 0, 129, (1 << 20) + 1 }) {
        const QString path = dir.file(QString::number(size));
        test::writeAll(path, pattern(size));
        const auto digest = BLAKE2b::hashFile(path);
        ASSERT_TRUE(digest) << digest.detail().toStdString();
        EXPECT_EQ(*digest, BLAKE2b::hash(pattern(size), 64)) << size << " bytes";
    }
    // A missing file must give a failure and not the digest of empty input, which the size 0 above
    // stands for.
    EXPECT_FALSE(BLAKE2b::hashFile(dir.file("missing")));
}

} // namespace
} // namespace velmora
