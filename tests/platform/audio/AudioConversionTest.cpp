// ctest-labels: speech
#include "platform/audio/AudioConversion.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/SpeechAudioLevel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;

namespace {

// Samples are interleaved, so their number should be a multiple of the channel count: six samples
// in two channels make three frames.
QAudioBuffer floatBuffer(const std::vector<float>& samples, int channels = 1)
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    // The length is in bytes, four for each float. QByteArray copies them, so the vector may be a
    // temporary, as it is in the calls below.
    return QAudioBuffer(
        QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float))), format);
}

// Rises by 3 a sample, which makes the value at any position easy to predict. It fits 16 bits up
// to 10923 samples (10922 * 3 = 32766); the 4801 used below end at 14400.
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
    // The level does not simply repeat the amplitude: 0.03 already reads about one half, while
    // full scale reads 1.
    EXPECT_NEAR(SpeechAudioLevel::normalized(floatBuffer(std::vector<float>(1600, 0.03f))), 0.5f, 0.01f);
    EXPECT_EQ(SpeechAudioLevel::normalized(floatBuffer(std::vector<float>(1600, 1.0f))), 1.0f);
    // A buffer without samples must read 0 and not divide by its length.
    EXPECT_EQ(SpeechAudioLevel::normalized(floatBuffer({}, 1)), 0.0f);

    // 16-bit audio reads 0 until it is converted.
    const std::vector<std::int16_t> loud(1600, 983); // 0.03 of full scale
    const QAudioBuffer integer = AudioConversion::fromMonoInt16(loud.data(), qsizetype(loud.size()), 16000);
    EXPECT_EQ(SpeechAudioLevel::normalized(integer), 0.0f);
    // 983 / 32768 is about 0.03, so once converted the buffer must read the same as the float one
    // above.
    EXPECT_NEAR(SpeechAudioLevel::normalized(AudioConversion::toFloat(integer)), 0.5f, 0.01f);
}

TEST(AudioConversionTest, AveragesChannelsIntoMono16Bit)
{
    const QAudioBuffer stereo = floatBuffer({ 0.5f, -0.5f, 1.0f, 0.0f, -1.0f, -1.0f }, 2);
    // The frames average to 0, 0.5 and -1. Full scale is 32767: 0.5 gives 16383.5, rounded to
    // 16384, and -1 gives -32767, so the lowest 16-bit value is not used.
    EXPECT_EQ(AudioConversion::toMonoInt16(stereo), (std::vector<std::int16_t> { 0, 16384, -32767 }));
    EXPECT_EQ(AudioConversion::toFloat(stereo).format().sampleFormat(), QAudioFormat::Float);
    // An empty buffer has no valid format to convert from; the result must simply be empty.
    EXPECT_EQ(AudioConversion::toFloat(QAudioBuffer()).frameCount(), 0);
}

TEST(MonoResamplerTest, AStreamCutIntoBuffersResamplesAsOnePiece)
{
    // 4801 samples cut by 700 give six full pieces and one of 601, so the short last piece is
    // covered too.
    const std::vector<std::int16_t> input = ramp(4801);
    // A whole ratio (3 to 1), an uneven one, and one that has to add samples.
    for (const int rate : { 48000, 22050, 8000 }) {
        MonoResampler reference(16000);
        const std::vector<std::int16_t> once = reference.process(input, rate);
        // One resampler takes the pieces in order, because it must carry its position and past
        // samples across the cuts. At 48 kHz it keeps one sample in three, and 700 is not a
        // multiple of 3, so the cuts fall between output samples.
        MonoResampler pieces(16000);
        std::vector<std::int16_t> joined;
        for (size_t start = 0; start < input.size(); start += 700) {
            const std::vector<std::int16_t> part(
                input.begin() + qsizetype(start), input.begin() + qsizetype(std::min(input.size(), start + 700)));
            const std::vector<std::int16_t> out = pieces.process(part, rate);
            joined.insert(joined.end(), out.begin(), out.end());
        }
        EXPECT_EQ(joined, once) << rate;
        // Only the last few milliseconds (under ten) wait for more input.
        const double whole = double(input.size()) * 16000 / rate;
        // At 48 kHz the whole is 4801 / 3, about 1600.3 samples. The output may fall short by less
        // than 160, which is 10 ms at 16 kHz, and may exceed it by one at most.
        EXPECT_GT(double(once.size()), whole - 0.01 * 16000) << rate;
        EXPECT_LE(double(once.size()), whole + 1) << rate;
    }
    // A ramp stays a ramp once clear of the silence before the stream: every third sample of a
    // 48 kHz stream.
    MonoResampler thirds(16000);
    const std::vector<std::int16_t> third = thirds.process(input, 48000);
    // Output 100 must be near input 300, which is 900. The first position checked is 100, clear of
    // the start, and the last needs input 4500, still inside the ramp.
    for (const size_t i : { 100, 500, 1500 })
        EXPECT_NEAR(third.at(i), input[3 * i], 1) << i;
    // 16 kHz passes through untouched.
    MonoResampler same(16000);
    EXPECT_EQ(same.process(input, 16000), input);
}

TEST(MonoResamplerTest, KeepsSpeechBandAndRemovesWhatWouldFoldIntoIt)
{
    // A tone in, and how strong the output is at the frequency it keeps (its own) or would fold
    // onto (16 kHz less it, or an upsampled tone's mirror image): the same, or nothing.
    struct Case {
        int rate;
        double tone;
        double heardAt;
        double share;
    };
    // Half the output rate is 8000 Hz, and a tone above it would fold: 10000 Hz lands on 16000 -
    // 10000 = 6000, and 9000 on 7000. Going up from 8000 Hz, a tone of 3000 has its mirror image
    // at 8000 - 3000 = 5000.
    const Case cases[] = {
        { 48000, 1000, 1000, 1 },
        { 48000, 6000, 6000, 1 },
        { 48000, 10000, 6000, 0 },
        { 44100, 1000, 1000, 1 },
        { 44100, 9000, 7000, 0 },
        { 22050, 1000, 1000, 1 },
        { 22050, 10000, 6000, 0 },
        { 8000, 3000, 3000, 1 },
        { 8000, 3000, 5000, 0 },
    };
    // Far below the 16-bit limit, so a slight overshoot in the filter cannot clip and spoil the
    // measurement.
    constexpr double amplitude = 8000;
    for (const Case& c : cases) {
        // As many samples as the rate, so one second of tone.
        std::vector<std::int16_t> tone(size_t(c.rate));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * c.tone * double(i) / c.rate)));
        MonoResampler resampler(16000);
        std::vector<std::int16_t> out;
        // Fed in pieces of 480 through one resampler, so a click at the joins would also show up
        // in the measured strength.
        for (size_t start = 0; start < tone.size(); start += 480) {
            const std::vector<std::int16_t> part(
                tone.begin() + qsizetype(start), tone.begin() + qsizetype(std::min(tone.size(), start + 480)));
            const std::vector<std::int16_t> converted = resampler.process(part, c.rate);
            out.insert(out.end(), converted.begin(), converted.end());
        }
        // The output's strength at one frequency, under a Hann window, past the stream's start.
        const size_t from = 200;
        const size_t count = out.size() - from;
        double re = 0;
        double im = 0;
        double weights = 0;
        for (size_t i = 0; i < count; ++i) {
            // The weight is 0 at both ends and 1 in the middle, which keeps a tone that does not
            // fill whole cycles from leaking into the frequency being measured.
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1));
            const double angle = 2 * M_PI * c.heardAt * double(from + i) / 16000;
            // Compares with a cosine and a sine, so the strength found does not depend on the
            // phase shift that the resampler adds.
            re += w * out[from + i] * std::cos(angle);
            im += w * out[from + i] * std::sin(angle);
            weights += w;
        }
        // A sine matched against its own frequency averages to half its amplitude, hence the
        // factor 2. Dividing by the weights and the input amplitude makes an unchanged tone read
        // 1.
        const double heard = 2 * std::hypot(re, im) / weights / amplitude;
        // A kept tone may differ by 3 percent; one that should vanish may leave at most 1 percent,
        // an amplitude of 80 out of 8000.
        EXPECT_NEAR(heard, c.share, c.share > 0 ? 0.03 : 0.01)
            << c.tone << " Hz at " << c.rate << " Hz, heard at " << c.heardAt << " Hz";
    }
}
