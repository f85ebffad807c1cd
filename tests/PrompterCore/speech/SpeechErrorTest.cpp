// ctest-labels: speech
#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/SpeechEngineLabel.h"
#include "PrompterCore/speech/SpeechError.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

// Checks the exact Swedish text of each failure and the label of each engine kind, so a rewording
// of either has to be made here too. The recogniser's own failure is missing from this table
// because its text is whatever message it was given; the next test covers it.
TEST(SpeechErrorTest, DescribesEveryCaseInSwedish)
{
    // The locale identifier appears in the text just as it was passed in, while the details given
    // to the two microphone failures, such as "no device", do not appear at all.
    const std::vector<std::pair<SpeechFailure, QString>> cases {
        { SpeechError::unsupportedLocale(QStringLiteral("sv_SE")),
            QStringLiteral("Taligenkänning stöds inte för sv_SE") },
        { SpeechError::modelUnavailable(QStringLiteral("de_DE")),
            QStringLiteral("Språkmodellen för de_DE kunde inte laddas ner") },
        { SpeechError::audioFormat(), QStringLiteral("Kunde inte konfigurera ljudformatet") },
        { SpeechError::noAudio(), QStringLiteral("Inget ljud når taligenkänningen — kontrollera mikrofonen") },
        { SpeechError::noMicrophone(QStringLiteral("no device")),
            QStringLiteral("Ingen mikrofon att lyssna med — anslut en mikrofon eller välj en i ljudinställningarna") },
        { SpeechError::microphoneRefused(QStringLiteral("access denied")),
            QStringLiteral("Ljudservern nekade åtkomst till mikrofonen — kontrollera att ljudservern är igång och att "
                           "mikrofonen inte är avstängd") },
    };
    // EXPECT_EQ does not end the test, so one wrong text still lets the remaining cases be
    // compared.
    for (const auto& [failure, text] : cases)
        EXPECT_EQ(failure.text(), text);
}

TEST(SpeechErrorTest, RecognizerFailureCarriesItsOwnMessage)
{
    const SpeechFailure failure = SpeechError::recognizer(QStringLiteral("decoder broke"));
    EXPECT_EQ(failure.kind, SpeechFailureKind::Recognizer);
    EXPECT_EQ(failure.text(), QStringLiteral("decoder broke"));
    EXPECT_NE(failure, SpeechError::noAudio());
}

TEST(SpeechErrorTest, EngineLabelNamesTheEngineNotAPlatformMaker)
{
    // Both labels begin with the same engine name; only the suffix tells the transcriber apart.
    EXPECT_EQ(SpeechEngineLabel::forKind(SpeechEngineKind::sfSpeech), QStringLiteral("PocketSphinx"));
    EXPECT_EQ(
        SpeechEngineLabel::forKind(SpeechEngineKind::transcriber), QStringLiteral("PocketSphinx · hela yttranden"));
}
