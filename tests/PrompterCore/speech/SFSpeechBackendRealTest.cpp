// ctest-labels: speech-real
#include "PrompterCore/speech/SFSpeechBackend.h"

#include "PrompterCore/text/TokenizedScript.h"
#include "platform/clock/VirtualClock.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>

using namespace velmora;
namespace speech = velmora::test::speech;

namespace {

// Feeds the audio through a back end's AudioFeed as fast as it can be appended, lets the
// recogniser decode all of it and returns every word that became final, in order.
QStringList finalWords(const std::vector<QAudioBuffer>& audio, const QStringList& vocabulary)
{
    // Virtual time that never moves: the watchdog stays out of a run that takes real seconds.
    VirtualClock clock;
    PocketSphinxRecognizer* recognizer = nullptr;
    // External audio only: no microphone.
    SFSpeechBackend backend(clock,
        [&recognizer](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
            auto created = PocketSphinxRecognizer::create(locale, SpeechModelInventory::installed());
            recognizer = created.get();
            return created;
        },
        {});
    const auto started
        = QCoro::waitFor(backend.startWithExternalAudio(QLocale(QLocale::English, QLocale::UnitedStates), vocabulary));
    EXPECT_FALSE(started.failure) << started.failure->text().toStdString();
    if (!started.stream || !recognizer)
        return {};

    for (const QAudioBuffer& buffer : audio)
        backend.feed()->append(buffer);
    // Each final result starts a new segment on this thread, which decodes the audio that
    // arrived after it: hand results over until nothing is left to decode.
    do {
        recognizer->waitForIdle();
        QCoreApplication::sendPostedEvents();
    } while (!recognizer->isIdle());

    QStringList words;
    while (auto update = started.stream->tryNext())
        words += update->newlyFinalWords;
    EXPECT_TRUE(backend.isRunning());
    backend.stop();
    return words;
}

} // namespace

TEST(SFSpeechBackendRealTest, FollowsEspeakSpeechFarBetterWithTheScriptThanWithTheGenericModel)
{
    const QString text = speech::paragraph();
    const QStringList reference = speech::normalizedWords(text);
    ASSERT_GE(reference.size(), 40);
    ASSERT_LE(reference.size(), 60);
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenParagraph(&error);
    ASSERT_TRUE(audio) << error.toStdString();
    const std::vector<QAudioBuffer> buffers = speech::chunks(*audio, 1.5);

    const QStringList withScript = finalWords(buffers, TokenizedScript(text).recognitionContext(100));
    const QStringList generic = finalWords(buffers, {});
    const double scriptError = speech::wordErrorRate(reference, withScript);
    const double genericError = speech::wordErrorRate(reference, generic);
    std::printf("word error rate with the script's language model: %.1f %% (%s)\n", scriptError * 100,
        qPrintable(withScript.join(u' ')));
    std::printf("word error rate with the generic language model:  %.1f %% (%s)\n", genericError * 100,
        qPrintable(generic.join(u' ')));

    EXPECT_LE(scriptError, 0.35);
    EXPECT_LT(scriptError * 2, genericError);
    ASSERT_FALSE(withScript.isEmpty());
    EXPECT_EQ(speech::normalizedWords(withScript.last()), QStringList { reference.last() });
}
