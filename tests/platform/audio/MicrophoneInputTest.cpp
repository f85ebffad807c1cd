// ctest-labels: e2e-mic
#include "platform/audio/MicrophoneInput.h"

#include "tests/platform/audio/VirtualMicrophone.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;

// Qt reaches the microphone through the sound server: one PulseAudio server of the program's
// own (Qt keeps to the first server it reached).
class MicrophoneInputTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new test::VirtualMicrophone;
        problem = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (problem)
            VELMORA_SKIP_WITHOUT_SERVICE(
                "no virtual microphone, PulseAudio could not start: " + problem->toStdString());
        ASSERT_TRUE(MicrophoneInput::anyDeviceListed());
    }

    static inline test::VirtualMicrophone* server = nullptr;
    static inline std::optional<QString> problem;
};

TEST_F(MicrophoneInputTest, OpensTheServersSourceAndNotOneItNoLongerLists)
{
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id(), QByteArray("vmic"));
    MicrophoneInput listening;
    EXPECT_EQ(listening.format().sampleRate(), 16000);
    const AudioInput::StartResult opened = listening.start([](const QAudioBuffer&) {});
    EXPECT_TRUE(opened) << opened.detail().toStdString();
    listening.stop();

    // The device goes away after the input chose it: starting says so instead of waiting for a
    // stream the server cannot make.
    MicrophoneInput unplugged;
    const auto listed = [] { return QMediaDevices::audioInputs().contains(QMediaDevices::defaultAudioInput()); };
    ASSERT_TRUE(server->removeSource());
    ASSERT_TRUE(QTest::qWaitFor([&listed] { return !listed(); }, 5000));
    const AudioInput::StartResult started = unplugged.start([](const QAudioBuffer&) {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.failure().kind, AudioInputFailure::NoDevice) << started.detail().toStdString();

    ASSERT_TRUE(server->restoreSource());
    ASSERT_TRUE(QTest::qWaitFor(listed, 5000));
}

TEST_F(MicrophoneInputTest, AServerThatDoesNotAnswerIsARefusalWithinTheTimeLimit)
{
    MicrophoneInput microphone;
    server->pause();
    const AudioInput::StartResult started = microphone.start([](const QAudioBuffer&) {});
    server->resume();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.failure().kind, AudioInputFailure::Refused) << started.detail().toStdString();
    EXPECT_TRUE(started.detail().contains(QStringLiteral("did not answer"))) << started.detail().toStdString();

    // Once the server answers, the opening left behind closes its microphone and its thread.
    EXPECT_TRUE(QTest::qWaitFor([] { return MicrophoneInput::openingsLeftBehind() == 0; }, 10000));
}
