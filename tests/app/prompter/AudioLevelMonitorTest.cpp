// ctest-labels: pace
#include "app/prompter/AudioLevelMonitor.h"

#include <QAudioBuffer>
#include <QAudioFormat>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace velmora;

namespace {

template<typename T>
QAudioBuffer buffer(QAudioFormat::SampleFormat sampleFormat, int channels, const std::vector<T>& samples)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    const QByteArray data(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(T)));
    return QAudioBuffer(data, format);
}

// The RMS that puts the display target at `target` (the inverse of the logarithmic scale).
float rmsFor(float target)
{
    return (std::pow(10.0f, target * 3.0f) - 1.0f) / 1000.0f;
}

} // namespace

TEST(AudioLevelMonitorTest, RmsOfCapturedBuffers)
{
    const struct {
        const char* name;
        QAudioBuffer buffer;
        float rms;
    } cases[] = {
        { "float mono", buffer<float>(QAudioFormat::Float, 1, { 0.5f, -0.5f, 0.5f, -0.5f }), 0.5f },
        { "float stereo, interleaved", buffer<float>(QAudioFormat::Float, 2, { 0.6f, -0.8f, 0.6f, -0.8f }),
            std::sqrt(0.5f) },
        // 16-bit capture is measured as float: the raw values would give thousands.
        { "16-bit half scale", buffer<qint16>(QAudioFormat::Int16, 1, { 16384, -16384 }), 0.5f },
        { "16-bit full scale, stereo", buffer<qint16>(QAudioFormat::Int16, 2, { 32767, -32767 }), 1.0f },
        { "16-bit silence", buffer<qint16>(QAudioFormat::Int16, 1, { 0, 0, 0 }), 0.0f },
        { "empty", buffer<float>(QAudioFormat::Float, 1, {}), 0.0f },
        { "no buffer", QAudioBuffer(), 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AudioLevelMonitor::rmsLevel(c.buffer), c.rms, 1e-4) << c.name;
}

TEST(AudioLevelMonitorTest, TargetCoversSixtyDecibels)
{
    const struct {
        float rms;
        float target;
    } cases[] = {
        { 0, 0 },
        { 0.001f, 0.1003f },
        { 0.01f, 0.3471f },
        { 0.1f, 0.6681f },
        { 1, 1 },
        { 4, 1 },
        { -1, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 1 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AudioLevelMonitor::target(c.rms), c.target, 1e-4) << c.rms;
    EXPECT_EQ(AudioLevelMonitor::target(1), 1.0f) << "full scale is exactly the top";
}

// Each step feeds one RMS value and expects the smoothed level and the peak after it.
TEST(AudioLevelMonitorTest, AttackReleaseAndPeakDecay)
{
    struct Step {
        float target;
        float level;
        float peak;
    };
    const struct {
        const char* name;
        int warmUpCallsAtFullScale;
        std::vector<Step> steps;
    } cases[] = {
        // A steady target: the peak decays one step below it and is raised again on the next call.
        { "attack: 60 % of the way per call", 0, { { 1, 0.6f, 1 }, { 1, 0.84f, 0.98f }, { 1, 0.936f, 1 } } },
        // After 40 full-scale calls the level is 1 and the peak 0.98.
        { "release: 15 % of the way per call", 40, { { 0, 0.85f, 0.96f }, { 0, 0.7225f, 0.94f } } },
        { "peak decays by 0.02 per call to 0", 0,
            { { 0.5f, 0.3f, 0.5f }, { 0, 0.255f, 0.48f }, { 0, 0.21675f, 0.46f } } },
        // The peak follows the target, not the smoothed level: 0.4 is below the peak of 0.5 and
        // above the level of 0.3.
        { "peak against the target", 0, { { 0.5f, 0.3f, 0.5f }, { 0.4f, 0.36f, 0.48f }, { 0.9f, 0.684f, 0.9f } } },
    };
    for (const auto& c : cases) {
        AudioLevelMonitor monitor;
        for (int i = 0; i < c.warmUpCallsAtFullScale; ++i)
            monitor.setLevel(1);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            monitor.setLevel(rmsFor(c.steps[i].target));
            EXPECT_NEAR(monitor.level(), c.steps[i].level, 1e-4) << c.name << ", step " << i;
            EXPECT_NEAR(monitor.peak(), c.steps[i].peak, 1e-4) << c.name << ", step " << i;
        }
    }
}

TEST(AudioLevelMonitorTest, PeakStopsAtZeroAndResetIsSilence)
{
    AudioLevelMonitor monitor;
    monitor.setLevel(rmsFor(0.5f));
    for (int i = 0; i < 30; ++i)
        monitor.setLevel(0);
    EXPECT_EQ(monitor.peak(), 0.0f);
    EXPECT_GT(monitor.level(), 0.0f) << "the level only approaches silence";

    // A value that is not a number counts as silence and cannot stick in the level.
    monitor.setLevel(std::numeric_limits<float>::quiet_NaN());
    monitor.setLevel(1);
    EXPECT_FALSE(std::isnan(monitor.level()));
    EXPECT_GT(monitor.level(), 0.5f);

    monitor.reset();
    EXPECT_EQ(monitor.level(), 0.0f);
    EXPECT_EQ(monitor.peak(), 0.0f);
}
