// ctest-labels: speech
#include "platform/audio/AudioFeed.h"
#include "platform/audio/AudioConversion.h"
#include "platform/audio/WavFile.h"

#include "support/TempDir.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace velmora;

namespace {

class CountingSink final : public AudioSink {
public:
    void append(const QAudioBuffer& buffer) override { frames += int(buffer.frameCount()); }
    // Atomic because append() is called from four threads at once and a plain counter would lose
    // additions.
    std::atomic<int> frames { 0 };
};

// Builds a WAV file in memory with the given header values, so a test can also describe formats
// the reader must refuse.
QByteArray wave(quint16 tag, quint16 channels, quint32 rate, quint16 bits, const QByteArray& data)
{
    // The numbers in a WAV file are little-endian, whatever the machine running the test uses.
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    // Bytes in one frame: two channels of 16 bits give 4, and at 22050 Hz the byte rate is 88200.
    const quint16 align = quint16(channels * bits / 8);
    QByteArray fmt = le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
    // The LIST chunk declares 3 bytes but takes up 4, since chunks are padded to an even length. A
    // reader that skips only 3 would look for the next chunk one byte early and miss the data.
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(quint32(fmt.size())) + fmt + QByteArray("LIST") + le32(3)
        + QByteArray("abc\0", 4) + QByteArray("data") + le32(quint32(data.size())) + data;
    return "RIFF" + le32(quint32(body.size())) + body;
}

} // namespace

TEST(AudioFeedTest, CountsEveryBufferAndPassesItToTheCurrentSinkFromAnyThread)
{
    AudioFeed feed;
    const std::vector<std::int16_t> samples(160, 0);
    const QAudioBuffer buffer = AudioConversion::fromMonoInt16(samples.data(), qsizetype(samples.size()), 16000);
    // No sink is set yet: this buffer is counted but goes nowhere.
    feed.append(buffer);
    auto sink = std::make_shared<CountingSink>();
    feed.setSink(sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                feed.append(buffer);
        });
    // Joined before the sink is removed, so that the threads' buffers have reached it.
    for (std::thread& thread : threads)
        thread.join();
    feed.setSink(nullptr);
    feed.append(buffer);
    // One buffer before the sink, 4 * 100 from the threads and one after its removal make 402. The
    // sink saw only the 400 in between, each of 160 frames.
    EXPECT_EQ(feed.appended(), 402);
    EXPECT_EQ(sink->frames, 400 * 160);
}

TEST(WavFileTest, ReadsPcmAfterOtherChunksAndRefusesWhatItCannotRead)
{
    test::TempDir dir;
    // The length is given because the bytes contain zeros, which would otherwise end the string.
    const QByteArray pcm("\x01\x00\xff\x7f\x00\x80\x02\x00\x07", 9); // two stereo frames and a stray byte
    test::writeAll(dir.file(QStringLiteral("a.wav")), wave(1, 2, 22050, 16, pcm));
    const auto audio = WavFile::read(dir.file(QStringLiteral("a.wav")));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->format().sampleRate(), 22050);
    EXPECT_EQ(audio->format().channelCount(), 2);
    EXPECT_EQ(audio->format().sampleFormat(), QAudioFormat::Int16);
    // 9 bytes at 4 a frame give two whole frames; the rest is dropped.
    EXPECT_EQ(audio->frameCount(), 2);
    // The second sample, right channel of the first frame: ff 7f read low byte first is 32767.
    EXPECT_EQ(audio->constData<std::int16_t>()[1], 32767);

    QString error;
    // 0x55 is the 85 that the message must name. The header is otherwise well formed, so the
    // refusal has to come from the format.
    test::writeAll(dir.file(QStringLiteral("mp3.wav")), wave(0x55, 1, 44100, 0, "xx"));
    EXPECT_FALSE(WavFile::read(dir.file(QStringLiteral("mp3.wav")), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("unsupported sample format 85")));
    // Too short to hold even a RIFF header; the missing file below must also give a refusal and
    // not a crash.
    test::writeAll(dir.file(QStringLiteral("text.wav")), "hello");
    EXPECT_FALSE(WavFile::read(dir.file(QStringLiteral("text.wav")), &error));
    EXPECT_FALSE(WavFile::read(dir.file(QStringLiteral("missing.wav")), &error));
}
