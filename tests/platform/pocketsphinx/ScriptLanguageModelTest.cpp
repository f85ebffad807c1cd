// ctest-labels: speech
#include "platform/pocketsphinx/ScriptLanguageModel.h"

#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"

#include "tests/platform/pocketsphinx/ArpaModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ArpaModel;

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

// What may come next after the last words said: the words after each place the script holds the
// last two of them (or the last one), as long as the place is clear.
TEST(ScriptLanguageModelTest, TheWordsAfterTheLastOnesSaidAreWhatItExpects)
{
    const auto dictionary = PronouncingDictionary::fromText(dictionaryText);
    const ScriptLanguageModel model = ScriptLanguageModel::build(
        { QStringLiteral("the old lighthouse of the harbour of the old harbour"), QStringLiteral("harbour of old") },
        *dictionary, nullptr);
    const auto list = [](std::initializer_list<const char*> runs) {
        QList<QStringList> out;
        for (const char* run : runs)
            out.append(QString::fromLatin1(run).split(u' ', Qt::SkipEmptyParts));
        return out;
    };
    struct Case {
        const char* said;
        int ahead;
        int places;
        QList<QStringList> expected;
    };
    const Case cases[] = {
        // Nothing said: the start of each string.
        { "", 2, 3, list({ "the old", "harbour of" }) },
        { "lighthouse of", 3, 3, list({ "the harbour of" }) },
        // Two words held in two places; a run cut short by the string's end.
        { "of the", 2, 3, list({ "harbour of", "old harbour" }) },
        { "the old", 5, 3, list({ "lighthouse of the harbour of", "harbour" }) },
        // The last two words held nowhere: the last one alone.
        { "harbour lighthouse", 1, 3, list({ "of" }) },
        // Held only where nothing follows: the last one alone.
        { "old harbour", 1, 3, list({ "of", "of" }) },
        // Too many places to tell, or none at all.
        { "of", 1, 3, list({ "the", "the", "old" }) },
        { "of", 1, 2, {} },
        { "keeper", 1, 3, {} },
    };
    for (const Case& c : cases) {
        const QStringList said = QString::fromLatin1(c.said).split(u' ', Qt::SkipEmptyParts);
        EXPECT_EQ(model.wordsAfter(said, c.ahead, c.places), c.expected) << c.said;
    }
}

// Speech reads the script when two of its words stand in a row in it, in that order and in one
// of its strings; anything else (an aside, a command, a word alone) reads none of it.
TEST(ScriptLanguageModelTest, ReadsTheScriptOnlyWithTwoOfItsWordsInARow)
{
    const auto dictionary = PronouncingDictionary::fromText(dictionaryText);
    const ScriptLanguageModel model = ScriptLanguageModel::build(
        { QStringLiteral("the old lighthouse"), QStringLiteral("harbour of the") }, *dictionary, nullptr);
    struct Case {
        const char* said;
        bool reads;
    };
    const Case cases[] = {
        { "", false },
        { "lighthouse", false },
        { "the old", true },
        { "so i said of the keeper", true },
        { "old the", false },
        // The end of one string and the start of the next are not in a row.
        { "lighthouse harbour", false },
        { "the lighthouse the harbour", false },
    };
    for (const Case& c : cases) {
        const QStringList said = QString::fromLatin1(c.said).split(u' ', Qt::SkipEmptyParts);
        EXPECT_EQ(model.readsScript(said), c.reads) << c.said;
    }
}

// A spoken command is said on its own, between sentences: its words are likely where an
// utterance begins and far less so inside one, where the script's own words lead on.
TEST(ScriptLanguageModelTest, CommandWordsAreLikelyWhereAnUtteranceBegins)
{
    const auto dictionary
        = PronouncingDictionary::fromText(dictionaryText + "ta T AA\nom AO M\ntagningen T AA G N IH NG EH N\n");
    ScriptLanguageModel::Extras extras;
    extras.commandPhrases = { QStringLiteral("ta om"), QStringLiteral("ta om tagningen") };
    extras.commandMass = 0.005;
    extras.commandStartShare = 0.06;
    const ScriptLanguageModel model = ScriptLanguageModel::build(
        { QStringLiteral("the old lighthouse of the harbour") }, *dictionary, nullptr, extras);

    for (const QByteArray& text : { model.arpaText(), model.arpaText({ { QStringLiteral("harbour") } }, 0.5, 0.05) }) {
        const ArpaModel arpa(text);
        for (const char* word : { "ta", "om", "tagningen" }) {
            const QString w = QString::fromLatin1(word);
            EXPECT_GT(arpa.prob({ QStringLiteral("<s>") }, w), 0.015) << word;
            EXPECT_LT(arpa.prob({ QStringLiteral("the") }, w), 0.002) << word;
        }
        // The phrase still runs on once begun.
        EXPECT_GT(arpa.prob({ QStringLiteral("<s>"), QStringLiteral("ta") }, QStringLiteral("om")), 0.5);
    }
}
