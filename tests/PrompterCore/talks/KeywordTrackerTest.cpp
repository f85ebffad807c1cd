// ctest-labels: talk-prompts
#include "PrompterCore/talks/KeywordTracker.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Feeds batches of words to a KeywordTracker and checks which keyword indices each call to hear
// reports. The tracker remembers earlier batches, so their order matters: a later batch can
// complete a keyword, and one already covered is not reported again.
QStringList heard(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// In the window case "låg" is followed by twelve words, so it is gone when "kostnad" arrives; in
// the case before, seven words and then "låg" make eight, which fits.
TEST(KeywordTrackerTest, KeywordsAreCoveredByTheLastTwelveWords)
{
    const struct {
        const char* what;
        QStringList keywords;
        QList<QStringList> batches;
        QList<QList<int>> answers;
    } cases[] = {
        { "a single word, inflected", { "Kvalitet" }, { heard("vi pratar om kvaliteten nu") }, { { 0 } } },
        { "a short word must be close", { "bil" }, { heard("en bild"), heard("min bil") }, { {}, { 0 } } },
        { "two words in any order, apart", { "låg kostnad" },
            { heard("kostnaden är viktig men den ska vara"), heard("låg") }, { {}, { 0 } } },
        { "a word that has left the window does not count", { "låg kostnad" },
            { heard("låg ett två tre fyra fem sex sju åtta nio tio elva tolv"), heard("kostnad") }, { {}, {} } },
        { "reported once", { "pris" }, { heard("pris"), heard("pris igen") }, { { 0 }, {} } },
        { "in the order covered", { "alfa", "beta", "gamma" }, { heard("gamma och alfa") }, { { 2, 0 } } },
        { "nothing heard", { "alfa" }, { {}, heard("— … !") }, { {}, {} } },
        { "a keyword without words", { "", "…" }, { heard("allt möjligt") }, { {} } },
        { "spoken equivalents", { "dem" }, { heard("dom") }, { { 0 } } },
    };
    for (const auto& c : cases) {
        // A new tracker for each case, since coverage would carry over.
        KeywordTracker tracker(c.keywords);
        for (qsizetype i = 0; i < c.batches.size(); ++i)
            EXPECT_EQ(tracker.hear(c.batches[i]), c.answers[i]) << c.what << ", batch " << i;
    }
}

TEST(KeywordTrackerTest, PunctuationDoesNotPushWordsOutOfTheWindow)
{
    KeywordTracker tracker({ QStringLiteral("lång utandning") });
    tracker.hear({ QStringLiteral("lång") });
    // Forty dashes would fill the window of twelve several times over if they counted as words.
    QStringList noise(40, QStringLiteral("—"));
    EXPECT_TRUE(tracker.hear(noise).isEmpty());
    EXPECT_EQ(tracker.hear({ QStringLiteral("utandning.") }), QList<int> { 0 });
    // covered() keeps what hear reports only once.
    EXPECT_EQ(tracker.covered(), QSet<int> { 0 });
}
