// ctest-labels: speech
#include "platform/pocketsphinx/PronouncingDictionary.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Checks word lookup in pronouncing dictionaries, first in this small text, where a line is a
// headword followed by its phones, then in the installed English one. The sample mixes a numbered
// variant, headwords with an apostrophe or full stops, an exact spelling that competes with one of
// those, and a line without phones.
const QByteArray sample = "don't D OW N T\n"
                          "lighthouse L AY T HH AW S\n"
                          "read R EH D\n"
                          "read(2) R IY D\n"
                          "u.s. Y UW EH S\n"
                          "us AH S\n"
                          "broken\n";

} // namespace

TEST(PronouncingDictionaryTest, FindsWordsTheirVariantsAndPunctuatedSpellings)
{
    const auto dictionary = PronouncingDictionary::fromText(sample);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(dictionary->pronunciations(QStringLiteral("Lighthouse")), QByteArrayList { "L AY T HH AW S" });
    EXPECT_EQ(dictionary->pronunciations(QStringLiteral("read")), (QByteArrayList { "R EH D", "R IY D" }));
    // The letters alone find a punctuated headword, unless a word is spelt exactly so.
    EXPECT_EQ(dictionary->pronunciations(QStringLiteral("dont")), QByteArrayList { "D OW N T" });
    // "u.s." also comes down to the letters "us", but the exact headword wins and its phones come
    // back alone.
    EXPECT_EQ(dictionary->pronunciations(QStringLiteral("us")), QByteArrayList { "AH S" });
    EXPECT_TRUE(dictionary->pronunciations(QStringLiteral("broken")).isEmpty());
    EXPECT_TRUE(dictionary->pronunciations(QStringLiteral("lens")).isEmpty());
    EXPECT_TRUE(dictionary->phones().contains("HH"));
    // Six of the seven lines carry phones, read(2) among them.
    EXPECT_EQ(dictionary->size(), 6);
}

TEST(PronouncingDictionaryTest, TheInstalledEnglishDictionaryIsLoadedOnceAndShared)
{
    const QString path = QStringLiteral(VELMORA_PS_MODELDIR "/en-us/cmudict-en-us.dict");
    const auto first = PronouncingDictionary::load(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(PronouncingDictionary::load(path), first);
    EXPECT_GT(first->size(), 100000);
    // The CMU phone set without stress marks; AA0 and AA1 kept apart would exceed it.
    EXPECT_EQ(first->phones().size(), 39);
    EXPECT_EQ(first->pronunciations(QStringLiteral("keeper")), QByteArrayList { "K IY P ER" });
    EXPECT_FALSE(PronouncingDictionary::load(QStringLiteral("/nonexistent/words.dict")));
}
