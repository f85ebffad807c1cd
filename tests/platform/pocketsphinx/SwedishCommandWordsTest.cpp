// ctest-labels: speech
#include "platform/pocketsphinx/SwedishCommandWords.h"

#include "PrompterCore/speech/VoiceCommandDetector.h"
#include "platform/pocketsphinx/CommonWords.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"
#include "platform/speech/SpeechModelInventory.h"

#include "support/QtPrinters.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace velmora;

// Checks that Swedish command words can be spelt in the English model's phones, and that common
// words can be drawn from its language model. The path runs from a recorded IPA string through the
// phone mapping to a pronunciation, and the tests take it in parts: the finished words, the
// mapping alone, and the recorded IPA against a live espeak-ng. The model tests need an installed
// US English model and stop early without one.
TEST(SwedishCommandWordsTest, EveryCommandWordHasAPronunciationInTheEnglishModelsPhones)
{
    const std::optional<SpeechModelInventory::Model> model
        = SpeechModelInventory::installed().find(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(model) << "the English speech model is not installed";
    const auto dictionary = PronouncingDictionary::load(model->dictionary);
    ASSERT_TRUE(dictionary);

    // The mapped pronunciation first; "om" also as the English model hears it.
    const std::vector<std::pair<const char*, QByteArrayList>> expected {
        { "kör", { "SH ER" } },
        { "ta", { "T AA" } },
        { "om", { "AO M", "AO L" } },
        { "tagningen", { "T AA NG N IH NG AH N" } },
        { "inspelningen", { "IH N S P EY L N IH NG AH N" } },
    };
    for (const auto& [word, phones] : expected)
        EXPECT_EQ(SwedishCommandWords::pronunciations(QString::fromUtf8(word)), phones) << word;
    for (const QString& phrase : VoiceCommandDetector::phrases()) {
        for (const QString& word : phrase.split(u' ')) {
            const QByteArrayList found = SwedishCommandWords::pronunciations(word);
            // Stops here because an empty list would let the loop below pass without checking a
            // phone.
            ASSERT_FALSE(found.isEmpty()) << qPrintable(word);
            for (const QByteArray& pronunciation : found) {
                // A phone outside the English dictionary's set would be one the English acoustic
                // model is not known to have, so each is looked up by itself.
                for (const QByteArray& phone : pronunciation.split(' '))
                    EXPECT_TRUE(dictionary->phones().contains(phone)) << qPrintable(word) << " " << phone.constData();
            }
        }
    }
    EXPECT_TRUE(SwedishCommandWords::pronunciations(QStringLiteral("lighthouse")).isEmpty());
}

TEST(SwedishCommandWordsTest, SwedishSoundsBecomeTheirNearestEnglishPhones)
{
    // Stress and length marks give no phone of their own. In the first case ɕ becomes SH, and øː
    // with the r after it becomes a single ER; the fifth shows øː giving ER without an r too. A
    // character with no mapping adds nothing, so the snowman leaves an empty result.
    const std::vector<std::pair<const char16_t*, const char*>> cases {
        { u"ɕˈøːr", "SH ER" },
        { u"fˈøːɖɛ", "F ER D EH" },
        { u"hˈʉːs", "HH UW S" },
        { u"nˈyː", "N IY" },
        { u"ɧˈøː", "SH ER" },
        { u"☃", "" },
    };
    for (const auto& [ipa, phones] : cases)
        EXPECT_EQ(SwedishCommandWords::phonesFromSwedishIpa(QStringView(ipa)), QByteArray(phones)) << phones;
}

// The recorded phonemes are espeak-ng's: its Swedish voice still says the words so.
TEST(SwedishCommandWordsTest, TheRecordedPhonemesAreWhatEspeakSays)
{
    for (const SwedishCommandWords::Entry* entry = SwedishCommandWords::begin(); entry != SwedishCommandWords::end();
         ++entry) {
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"),
            { QStringLiteral("-q"), QStringLiteral("--ipa"), QStringLiteral("-v"), QStringLiteral("sv"),
                QString::fromUtf8(entry->word) });
        // Also false when the program cannot be started, so a missing espeak-ng ends the test at
        // the first word.
        ASSERT_TRUE(espeak.waitForFinished(30000)) << "espeak-ng did not run";
        // The output ends in a line break, which has to go before the comparison.
        EXPECT_EQ(QString::fromUtf8(espeak.readAllStandardOutput()).trimmed(), QString::fromUtf16(entry->ipa))
            << entry->word;
    }
}

TEST(CommonWordsTest, TheGenericModelsMostProbableWordsComeFirst)
{
    const std::optional<SpeechModelInventory::Model> model
        = SpeechModelInventory::installed().find(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(model && !model->languageModel.isEmpty()) << "the English language model is not installed";
    const QStringList words = CommonWords::of(model->languageModel, 300);
    // Must hold before going on, since first(10) below needs at least ten words.
    ASSERT_EQ(words.size(), 300);
    for (const char* common : { "the", "and", "of", "to", "a", "in" })
        EXPECT_LT(words.indexOf(QString::fromLatin1(common)), 20) << common;
    for (const QString& word : words) {
        // Sentence markers such as <s> are entries in a language model but not words anyone says.
        EXPECT_FALSE(word.startsWith(u'<')) << qPrintable(word);
        EXPECT_EQ(word, word.toLower());
    }
    // Asked again, from the process's copy, and for fewer.
    EXPECT_EQ(CommonWords::of(model->languageModel, 10), words.first(10));
    EXPECT_TRUE(CommonWords::of(QStringLiteral("/nonexistent/model.lm.bin"), 10).isEmpty());
}
