// ctest-labels: speech
#include "platform/pocketsphinx/NgramModelBuilder.h"

#include "tests/platform/pocketsphinx/ArpaModel.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::ArpaModel;

namespace {

QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(NgramModelBuilderTest, EveryHistoryGivesAProperDistribution)
{
    NgramModelBuilder builder;
    builder.addFragment(words("the keeper of the old lighthouse"));
    builder.addFragment(words("the old lighthouse"));
    builder.addFragment(words("of the great lens"));
    const ArpaModel model(builder.arpa());

    QStringList outcomes = builder.words();
    outcomes.append(QStringLiteral("</s>"));
    for (const char* history : { "", "the", "old", "lens", "keeper of", "the old", "of the", "lens the" }) {
        double sum = 0;
        for (const QString& word : outcomes)
            sum += model.prob(words(history), word);
        EXPECT_NEAR(sum, 1.0, 2e-3) << "history '" << history << "'";
    }
    // The script's own continuations are the likely ones.
    EXPECT_GT(model.prob(words("the old"), QStringLiteral("lighthouse")), 0.5);
    EXPECT_GT(model.prob(words("of the"), QStringLiteral("old")),
        model.prob(words("of the"), QStringLiteral("keeper")) * 0.9);
    EXPECT_GT(model.prob(words("of"), QStringLiteral("the")), 10 * model.prob(words("of"), QStringLiteral("lens")));
}

TEST(NgramModelBuilderTest, FillersShareTheirMassAndLeaveTheFragmentsSequencesLikely)
{
    NgramModelBuilder builder;
    builder.addFragment(words("the keeper of the old lighthouse"));
    builder.addFillers(words("sorry the moment again again"), 0.2);
    const ArpaModel model(builder.arpa());

    QStringList outcomes = builder.words();
    outcomes.append(QStringLiteral("</s>"));
    EXPECT_EQ(outcomes.size(), 9); // five distinct script words, three new fillers, the end
    for (const char* history : { "", "the", "old", "sorry", "keeper of", "moment again" }) {
        double sum = 0;
        for (const QString& word : outcomes)
            sum += model.prob(words(history), word);
        EXPECT_NEAR(sum, 1.0, 2e-3) << "history '" << history << "'";
    }
    // Four fillers (one of them a script word) share the mass evenly on top of the script's own.
    EXPECT_NEAR(model.prob({}, QStringLiteral("sorry")), 0.05, 1e-3);
    EXPECT_NEAR(model.prob({}, QStringLiteral("moment")), 0.05, 1e-3);
    EXPECT_GT(model.prob({}, QStringLiteral("the")), model.prob({}, QStringLiteral("keeper")) + 0.05);
    // Inside the script its continuations stay far more likely than any filler.
    EXPECT_GT(model.prob(words("the old"), QStringLiteral("lighthouse")), 0.5);
    EXPECT_GT(model.prob(words("keeper of"), QStringLiteral("the")),
        20 * model.prob(words("keeper of"), QStringLiteral("sorry")));

    // Without fragments the fillers alone make no model.
    NgramModelBuilder fillersOnly;
    fillersOnly.addFillers(words("sorry again"), 0.2);
    EXPECT_TRUE(fillersOnly.isEmpty());
}

TEST(NgramModelBuilderTest, WritesTheSectionsAPocketSphinxReaderExpects)
{
    NgramModelBuilder builder;
    builder.addFragment(words("alone"));
    const QByteArray arpa = builder.arpa();
    EXPECT_TRUE(arpa.startsWith("\\data\\\nngram 1=3\n\n\\1-grams:\n")) << arpa.constData();
    EXPECT_TRUE(arpa.contains("-99.0000 <s> 0.0000\n"));
    EXPECT_FALSE(arpa.contains("2-grams"));
    EXPECT_TRUE(arpa.endsWith("\\end\\\n"));
    EXPECT_EQ(builder.words(), words("alone"));
}

// The words expected next: an utterance's first word is likelier to be one of the start words,
// and the window's words likelier anywhere a history backs off, while every history still gives
// a proper distribution.
TEST(NgramModelBuilderTest, ExpectedWordsTakeTheirSharesAndKeepDistributionsProper)
{
    NgramModelBuilder builder;
    builder.addFragment(words("the keeper of the old lighthouse"));
    builder.addFillers(words("sorry again"), 0.2);
    const ArpaModel plain(builder.arpa());
    const ArpaModel expecting(builder.arpa(
        { { QStringLiteral("old"), 0.3 }, { QStringLiteral("unknown"), 0.3 } }, words("old lighthouse nowhere"), 0.1));

    QStringList outcomes = builder.words();
    outcomes.append(QStringLiteral("</s>"));
    for (const char* history : { "", "<s>", "the", "old", "sorry", "keeper of", "<s> old" }) {
        double sum = 0;
        for (const QString& word : outcomes)
            sum += expecting.prob(words(history), word);
        EXPECT_NEAR(sum, 1.0, 2e-3) << "history '" << history << "'";
    }
    // Words the model does not hold take nothing.
    const auto unigram = [&plain](const char* word) { return plain.prob({}, QString::fromUtf8(word)); };
    EXPECT_NEAR(expecting.prob({}, QStringLiteral("old")), 0.9 * unigram("old") + 0.05, 1e-3);
    EXPECT_NEAR(expecting.prob({}, QStringLiteral("keeper")), 0.9 * unigram("keeper"), 1e-3);
    EXPECT_NEAR(expecting.prob(words("<s>"), QStringLiteral("old")), 0.3 + 0.7 * (0.9 * unigram("old") + 0.05), 2e-3);
    EXPECT_NEAR(expecting.prob(words("<s>"), QStringLiteral("keeper")), 0.7 * 0.9 * unigram("keeper"), 1e-3);
    // Inside the script its continuations stay the likely ones.
    EXPECT_GT(expecting.prob(words("the old"), QStringLiteral("lighthouse")), 0.5);
    EXPECT_GT(expecting.prob(words("keeper of"), QStringLiteral("the")), 0.5);
}
