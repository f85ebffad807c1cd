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

// Another accent's way of saying a script word joins the dictionary's as a variant; a word it
// says the same way gets none.
TEST(ScriptLanguageModelTest, AnotherAccentAddsItsPronunciationsAsVariants)
{
    const auto dictionary = PronouncingDictionary::fromText(dictionaryText);
    const EspeakPhonemizer british(QStringLiteral("en-gb"), dictionary->phones());
    ScriptLanguageModel::Extras extras;
    extras.accent = &british;
    const ScriptLanguageModel model = ScriptLanguageModel::build(
        { QStringLiteral("the old harbour of the lighthouse") }, *dictionary, nullptr, extras);

    const QByteArray text = model.dictionaryText();
    EXPECT_TRUE(text.contains("harbour HH AA R B ER\nharbour(2) HH AA B AH\n")) << text.constData();
    EXPECT_TRUE(text.contains("of AH V\nof(2) AA V\n")) << text.constData();
    EXPECT_TRUE(text.contains("old OW L D\nthe DH AH\nthe(2) DH IY\n")) << text.constData();
    EXPECT_FALSE(text.contains("lighthouse(2)")) << text.constData();
}
