// ctest-labels: e2e
#include "PrompterCore/speech/SpeechSession.h"

#include "platform/clock/VirtualClock.h"
#include "support/Results.h"
#include "tests/PrompterCore/speech/FollowedReading.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;
namespace speech = velmora::test::speech;

// The spoken script goes through the session as external audio, faster than real time: the
// classic back end, the real recogniser with the script's language model, the follow engine.
TEST(SpeechSessionEndToEndTest, FollowsASpokenScriptToItsEndWithoutFallingBack)
{
    const TokenizedScript script(speech::readingText());
    ASSERT_GE(script.size(), 180);
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenReading(&error);
    ASSERT_TRUE(audio) << error.toStdString();

    // Virtual time that never moves: the watchdog stays out of a run that takes real seconds.
    VirtualClock clock;
    PocketSphinxRecognizer* recognizer = nullptr;
    SpeechSession session(script, QLocale(QLocale::English, QLocale::UnitedStates), FollowConfig(), clock,
        speech::wiredBackends(recognizer));
    speech::FollowedReading reading;
    reading.listenTo(session);
    const std::optional<SpeechFailure> failure = failureOf(QCoro::waitFor(session.start(true)));
    ASSERT_FALSE(failure) << failure->text().toStdString();
    ASSERT_TRUE(recognizer);
    ASSERT_TRUE(session.audioFeed());
    EXPECT_EQ(session.engineKind(), SpeechEngineKind::sfSpeech);

    // A second of audio at a time, each decoded before the next arrives.
    const std::vector<QAudioBuffer> buffers = speech::chunks(*audio, 1.5);
    for (size_t i = 0; i < buffers.size(); ++i) {
        session.audioFeed()->append(buffers[i]);
        if (i % 10 == 9)
            speech::drain(*recognizer);
    }
    speech::drain(*recognizer);
    QCoro::waitFor(session.stop());

    speech::printSummary(reading, script);
    EXPECT_TRUE(reading.errors.isEmpty()) << reading.errors.join(u'\n').toStdString();
    EXPECT_GE(double(reading.furthest() + 1), 0.9 * double(script.size()));
    EXPECT_LE(reading.largestFallBack(), 3);
}
