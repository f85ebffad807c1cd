// ctest-labels: speech
#include "PrompterCore/speech/SpeechError.h"
#include "PrompterCore/speech/SpeechEngineLabel.h"
#include "PrompterCore/speech/SpeechFailure.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(SpeechErrorTest, DescribesEveryCaseInSwedish)
{
    const std::vector<std::pair<SpeechError, QString>> cases {
        { SpeechError::unsupportedLocale(QStringLiteral("sv_SE")),
            QStringLiteral("Taligenkänning stöds inte för sv_SE") },
        { SpeechError::modelUnavailable(QStringLiteral("de_DE")),
            QStringLiteral("Språkmodellen för de_DE kunde inte laddas ner") },
        { SpeechError::audioFormat(), QStringLiteral("Kunde inte konfigurera ljudformatet") },
        { SpeechError::noAudio(), QStringLiteral("Inget ljud når taligenkänningen — kontrollera mikrofonen") },
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.localizedDescription(), text);
        EXPECT_EQ(SpeechFailure(error).localizedDescription(), text);
    }
}

TEST(SpeechErrorTest, RecognizerFailureCarriesItsOwnMessage)
{
    const SpeechFailure failure = SpeechFailure::recognizer(QStringLiteral("decoder broke"));
    EXPECT_FALSE(failure.speechError().has_value());
    EXPECT_EQ(failure.localizedDescription(), QStringLiteral("decoder broke"));
    EXPECT_NE(failure, SpeechFailure(SpeechError::noAudio()));
}

TEST(SpeechErrorTest, EngineLabelNamesTheEngineNotAPlatformMaker)
{
    EXPECT_EQ(SpeechEngineLabel::classicRecognizer(), QStringLiteral("PocketSphinx"));
}
