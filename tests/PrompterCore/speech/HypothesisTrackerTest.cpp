// ctest-labels: speech
#include "PrompterCore/speech/HypothesisTracker.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Empty parts are dropped, so "" becomes an empty list; that is how a step says it expects no
// words.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// One call on the tracker: a partial or final hypothesis and the update it must give.
struct Step {
    bool isFinal;
    const char* hypothesis;
    // Holds what this step alone adds to the final words, not the total so far: after "a b" has
    // settled, the step that settles the third word lists just "c".
    const char* newlyFinal;
    const char* volatileWords;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HypothesisSettling : public testing::TestWithParam<Case> { };

} // namespace

TEST_P(HypothesisSettling, GivesTheExpectedUpdates)
{
    // Words settle once three hypotheses in a row share them. One tracker serves all steps of a
    // case, because each expected update depends on the hypotheses and promotions before it.
    HypothesisTracker tracker(3);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const QStringList hypothesis = words(step.hypothesis);
        const TranscriptUpdate update = step.isFinal ? tracker.finalize(hypothesis) : tracker.partial(hypothesis);
        EXPECT_EQ(update.newlyFinalWords, words(step.newlyFinal)) << "step " << index;
        EXPECT_EQ(update.volatileWords, words(step.volatileWords)) << "step " << index;
        ++index;
    }
}

// Promotion goes by word count. In the second case "a b" is promoted, so when the guess turns into
// "x y c d" its first two words are skipped, "c d" stays volatile, and it settles at the third
// identical guess; "x y" is never given out. A final gives whatever lies past the promoted count
// and clears the history, so the "d" after it needs three sightings of its own.
INSTANTIATE_TEST_SUITE_P(Table, HypothesisSettling,
    testing::Values(Case { "PrefixSharedByThreeSettles",
                        { { false, "a b", "", "a b" }, { false, "a b c", "", "a b c" },
                            { false, "a b c d", "a b", "c d" }, { false, "a b c d e", "c", "d e" } } },
        Case { "RevisedWordsBeforeThePromotedOnesStayFinal",
            { { false, "a b", "", "a b" }, { false, "a b", "", "a b" }, { false, "a b c", "a b", "c" },
                { false, "x y c d", "", "c d" }, { false, "x y c d", "", "c d" }, { false, "x y c d", "c d", "" } } },
        Case { "HypothesisShorterThanThePromotedPartGivesNothing",
            { { false, "a b c", "", "a b c" }, { false, "a b c", "", "a b c" }, { false, "a b c", "a b c", "" },
                { false, "a", "", "" } } },
        Case { "FinalGivesTheRestAndStartsAFreshSegment",
            { { false, "a b", "", "a b" }, { false, "a b", "", "a b" }, { false, "a b", "a b", "" },
                { true, "a b c", "c", "" }, { false, "d", "", "d" }, { false, "d", "", "d" },
                { false, "d", "d", "" } } },
        Case { "FinalWithNothingPromotedGivesEveryWord", { { false, "a", "", "a" }, { true, "a b", "a b", "" } } },
        Case { "EmptyFinalGivesAnEmptyUpdate", { { true, "", "", "" } } },
        Case { "DifferentWordsNeverSettle",
            { { false, "a", "", "a" }, { false, "b", "", "b" }, { false, "c", "", "c" }, { false, "d", "", "d" } } }),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });
