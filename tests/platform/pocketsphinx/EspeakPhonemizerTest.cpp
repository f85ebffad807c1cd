// ctest-labels: speech
#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "ArpabetPhones.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

QSet<QByteArray> arpabet()
{
    return test::arpabetPhones();
}

} // namespace

TEST(EspeakPhonemizerTest, MapsEspeakIpaToTheModelPhones)
{
    // Stress marks and the space between words leave no trace in the phones. One symbol may give
    // two phones, as the syllabic n does with AH N, and the glottal stop becomes T. A character
    // with no mapping gives an empty result.
    const std::vector<std::pair<const char16_t*, const char*>> cases {
        { u"həlˈoʊ", "HH AH L OW" },
        { u"bɹˈænɑːk", "B R AE N AA K" },
        { u"tʃˈɜːtʃ", "CH ER CH" },
        { u"fˈaɪɚ", "F AY ER" },
        { u"bˈʌʔn̩", "B AH T AH N" },
        { u"ɐdʒˈɜːn", "AH JH ER N" },
        { u"wˈɪntɚ", "W IH N T ER" },
        { u"ˈeɪ kˌeɪ", "EY K EY" },
        { u"☃", "" },
    };
    for (const auto& [ipa, phones] : cases)
        EXPECT_EQ(EspeakPhonemizer::phonesFromIpa(QStringView(ipa)), QByteArray(phones)) << phones;
}

TEST(EspeakPhonemizerTest, VoicesComeFromLocaleNamesOnly)
{
    EXPECT_EQ(EspeakPhonemizer::voiceFor(QStringLiteral("en_US")), QStringLiteral("en-us"));
    EXPECT_EQ(EspeakPhonemizer::voiceFor(QStringLiteral("sv")), QStringLiteral("sv"));
    // Text that is no locale name gives an empty voice, so something shaped like a command-line
    // option is never passed on as one.
    EXPECT_EQ(EspeakPhonemizer::voiceFor(QStringLiteral("--help")), QString());
    EXPECT_EQ(EspeakPhonemizer::voiceFor(QStringLiteral("en us")), QString());
}

TEST(EspeakPhonemizerTest, SpeaksWordsInOneRunAndLeavesOutWhatItCannotMap)
{
    // This test has no skip: the words are really spoken, so espeak-ng has to be installed.
    const EspeakPhonemizer english(QStringLiteral("en-us"), arpabet());
    const QHash<QString, QByteArray> found = english.pronounce(
        { QStringLiteral("brannoch"), QStringLiteral("kerrowan"), QStringLiteral("2024"), QStringLiteral("st") });
    EXPECT_EQ(found.value(QStringLiteral("brannoch")), QByteArray("B R AE N AA K"));
    EXPECT_TRUE(found.value(QStringLiteral("kerrowan")).startsWith("K "));
    EXPECT_TRUE(found.value(QStringLiteral("2024")).startsWith("T UW TH AW Z AH N D"));
    // The count also covers "st", whose phones are not checked.
    EXPECT_EQ(found.size(), 4);

    // A phone set that lacks a phone of the word: the word is left out.
    QSet<QByteArray> noR = arpabet();
    noR.remove("R");
    // contains() is needed here, since value() would return an empty array for a missing word and
    // for an empty pronunciation alike.
    EXPECT_FALSE(EspeakPhonemizer(QStringLiteral("en-us"), noR)
                     .pronounce({ QStringLiteral("brannoch") })
                     .contains(QStringLiteral("brannoch")));
}
