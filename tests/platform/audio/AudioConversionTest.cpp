// ctest-labels: speech
#include "platform/audio/AudioConversion.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/SpeechAudioLevel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

QAudioBuffer floatBuffer(const std::vector<float>& samples, int channels = 1)
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    return QAudioBuffer(
        QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float))), format);
}

std::vector<std::int16_t> ramp(int count)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = std::int16_t(i * 3);
    return samples;
}

} // namespace

TEST(SpeechAudioLevelTest, MeasuresFloatSamplesOnly)
{
    EXPECT_EQ(SpeechAudioLevel::normalized(floatBuffer(std::vector<float>(1600, 0.0f))), 0.0f);
    EXPECT_NEAR(SpeechAudioLevel::normalized(floatBuffer(std::vector<float>(1600, 0.03f))), 0.5f, 0.01f);
    EXPECT_EQ(SpeechAudioLevel::normalized(floatBuffer(std::vector<float>(1600, 1.0f))), 1.0f);
    EXPECT_EQ(SpeechAudioLevel::normalized(floatBuffer({}, 1)), 0.0f);

    // 16-bit audio reads 0 until it is converted.
    const std::vector<std::int16_t> loud(1600, 983); // 0.03 of full scale
    const QAudioBuffer integer = AudioConversion::fromMonoInt16(loud.data(), qsizetype(loud.size()), 16000);
    EXPECT_EQ(SpeechAudioLevel::normalized(integer), 0.0f);
    EXPECT_NEAR(SpeechAudioLevel::normalized(AudioConversion::toFloat(integer)), 0.5f, 0.01f);
}

TEST(AudioConversionTest, AveragesChannelsIntoMono16Bit)
{
    const QAudioBuffer stereo = floatBuffer({ 0.5f, -0.5f, 1.0f, 0.0f, -1.0f, -1.0f }, 2);
    EXPECT_EQ(AudioConversion::toMonoInt16(stereo), (std::vector<std::int16_t> { 0, 16384, -32767 }));
    EXPECT_EQ(AudioConversion::toFloat(stereo).format().sampleFormat(), QAudioFormat::Float);
    EXPECT_EQ(AudioConversion::toFloat(QAudioBuffer()).frameCount(), 0);
}

TEST(MonoResamplerTest, AStreamCutIntoBuffersResamplesAsOnePiece)
{
    const std::vector<std::int16_t> input = ramp(4801);
    MonoResampler whole(16000);
    const std::vector<std::int16_t> expected = whole.process(input, 48000);
    ASSERT_EQ(expected.size(), 1601u);

    for (const int rate : { 48000, 22050 }) {
        MonoResampler reference(16000);
        const std::vector<std::int16_t> once = reference.process(input, rate);
        MonoResampler pieces(16000);
        std::vector<std::int16_t> joined;
        for (size_t start = 0; start < input.size(); start += 700) {
            const std::vector<std::int16_t> part(
                input.begin() + qsizetype(start), input.begin() + qsizetype(std::min(input.size(), start + 700)));
            const std::vector<std::int16_t> out = pieces.process(part, rate);
            joined.insert(joined.end(), out.begin(), out.end());
        }
        ASSERT_EQ(joined.size(), once.size()) << rate;
        for (size_t i = 0; i < once.size(); ++i)
            EXPECT_NEAR(joined[i], once[i], 1) << rate << " at " << i;
    }
    // A ramp stays a ramp: every third sample of a 48 kHz stream.
    EXPECT_EQ(expected[10], input[30]);
    // 16 kHz passes through untouched.
    MonoResampler same(16000);
    EXPECT_EQ(same.process(input, 16000), input);
}
