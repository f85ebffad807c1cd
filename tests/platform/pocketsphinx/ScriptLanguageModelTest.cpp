// ctest-labels: speech
#include "platform/pocketsphinx/ScriptLanguageModel.h"

#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const QByteArray dictionaryText = "the DH AH\n"
                                  "the(2) DH IY\n"
                                  "old OW L D\n"
                                  "lighthouse L AY T HH AW S\n"
                                  "of AH V\n"
                                  "harbour HH AA R B ER\n";

} // namespace

TEST(ScriptLanguageModelTest, DictionaryHoldsTheScriptWordsAndEspeakFillsTheGaps)
{
    const auto dictionary = PronouncingDictionary::fromText(dictionaryText);
    const EspeakPhonemizer phonemizer(
        QStringLiteral("en-us"), dictionary->phones() + QSet<QByteArray> { "N", "AE", "K" });
    const ScriptLanguageModel model = ScriptLanguageModel::build(
        { QStringLiteral("the old lighthouse"), QStringLiteral("harbour of Brannoch") }, *dictionary, &phonemizer);

    EXPECT_EQ(model.words(),
        (QStringList { QStringLiteral("brannoch"), QStringLiteral("harbour"), QStringLiteral("lighthouse"),
            QStringLiteral("of"), QStringLiteral("old"), QStringLiteral("the") }));
    EXPECT_EQ(model.spokenByEspeak(), QStringList { QStringLiteral("brannoch") });
    EXPECT_TRUE(model.leftOut().isEmpty());
    EXPECT_EQ(model.dictionaryText(),
        QByteArray("brannoch B R AE N AA K\n"
                   "harbour HH AA R B ER\n"
                   "lighthouse L AY T HH AW S\n"
                   "of AH V\n"
                   "old OW L D\n"
                   "the DH AH\n"
                   "the(2) DH IY\n"));
    EXPECT_TRUE(model.arpaText().contains(" the old lighthouse\n"));
    EXPECT_TRUE(model.arpaText().contains(" of brannoch "));
}

TEST(ScriptLanguageModelTest, UnpronounceableWordsAreLeftOutAndSplitTheirString)
{
    const auto dictionary = PronouncingDictionary::fromText(dictionaryText);
    const ScriptLanguageModel model
        = ScriptLanguageModel::build({ QStringLiteral("the xqzt old"), QStringLiteral("  ") }, *dictionary, nullptr);
    EXPECT_EQ(model.leftOut(), QStringList { QStringLiteral("xqzt") });
    EXPECT_EQ(model.words(), (QStringList { QStringLiteral("old"), QStringLiteral("the") }));
    EXPECT_FALSE(model.arpaText().contains("2-grams"));

    EXPECT_TRUE(ScriptLanguageModel::build({}, *dictionary, nullptr).isEmpty());
}
