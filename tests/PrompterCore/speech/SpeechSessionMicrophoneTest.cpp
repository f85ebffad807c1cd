// ctest-labels: e2e-mic
#include "PrompterCore/speech/SpeechSession.h"
#include "platform/clock/SystemClock.h"

#include "app/shell/SpeechWiring.h"

#include "support/Results.h"
#include "tests/PrompterCore/speech/FollowedReading.h"
#include "tests/platform/audio/PipeSpeaker.h"
#include "tests/platform/audio/VirtualMicrophone.h"

#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>

#include <gtest/gtest.h>

using namespace velmora;
namespace speech = velmora::test::speech;

// The spoken script is played into a virtual microphone at the pace of real time and followed
// through the session's own microphone handling: Qt's audio source, the transcriber back end's
// level meter and conversion, the real recogniser, the follow engine.
TEST(SpeechSessionMicrophoneTest, FollowsAScriptSpokenIntoTheMicrophone)
{
    velmora::test::VirtualMicrophone microphone;
    if (const std::optional<QString> problem = microphone.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no virtual microphone, PulseAudio could not start: " + problem->toStdString());

    const TokenizedScript script(speech::readingText());
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenReading(&error);
    ASSERT_TRUE(audio) << error.toStdString();

    ASSERT_TRUE(QCoro::waitFor(SpeechWiring::requestPermissions())) << "Qt sees no audio input";
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id(), QByteArray("vmic"));

    // Real time: the speaker talks at its own pace.
    SystemClock clock;
    PocketSphinxRecognizer* recognizer = nullptr;
    SpeechSession session(script, QLocale(QLocale::English, QLocale::UnitedStates), FollowConfig(), clock,
        speech::wiredBackends(recognizer));
    speech::FollowedReading reading;
    reading.listenTo(session);
    int levels = 0;
    float loudest = 0;
    QObject::connect(&session, &ListeningSession::audioLevel, [&](float level) {
        ++levels;
        loudest = std::max(loudest, level);
    });
    const std::optional<SpeechFailure> failure = failureOf(QCoro::waitFor(session.start(false)));
    ASSERT_FALSE(failure) << failure->text().toStdString();
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(session.engineKind(), SpeechEngineKind::transcriber);
    EXPECT_FALSE(session.audioFeed());

    // Speak, then stay quiet until the last words are in (a few seconds at most).
    QEventLoop loop;
    velmora::test::PipeSpeaker speaker(microphone.pipe(), QByteArray(audio->constData<char>(), audio->byteCount()), 5);
    reading.onCommitted = [&speaker, last = script.size() - 1](qsizetype index) {
        if (index >= last)
            speaker.stopSilence();
    };
    speaker.play([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    loop.exec();
    ASSERT_FALSE(speaker.failed()) << "the pipe could not be written";
    speech::drain(*recognizer);
    QCoro::waitFor(session.stop());

    speech::printSummary(reading, script);
    EXPECT_GT(levels, 0);
    EXPECT_GT(loudest, 0.3f);
    EXPECT_TRUE(reading.errors.isEmpty()) << reading.errors.join(u'\n').toStdString();
    EXPECT_GE(double(reading.furthest() + 1), 0.9 * double(script.size()));
    EXPECT_LE(reading.largestFallBack(), 3);
}
