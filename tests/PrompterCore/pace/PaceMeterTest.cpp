// ctest-labels: pace
#include "PrompterCore/pace/PaceMeter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace velmora;

namespace {

struct Step {
    double time;
    int token;
    std::optional<int> wpm;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

void runSteps(PaceMeter& meter, const Case& c)
{
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        EXPECT_EQ(meter.add(step.time, step.token), step.wpm) << c.name << ", step " << i;
    }
}

} // namespace

// The prompter's meter: a 20 s window, reporting after 5 s.
TEST(PaceMeterTest, WindowSpanAndWordRules)
{
    const std::nullopt_t none = std::nullopt;
    const Case cases[] = {
        { "the same word for 30 s", { { 0, 5, none }, { 10, 5, none }, { 20, 5, none }, { 30, 5, none } } },
        { "10 words per 5 s", { { 0, 0, none }, { 5, 10, 120 }, { 10, 20, 120 } } },
        { "shorter than the least span", { { 0, 0, none }, { 4.9, 30, none } } },
        { "three words are enough", { { 0, 0, none }, { 5, 3, 36 } } },
        { "two words are not", { { 0, 0, none }, { 5, 2, none }, { 30, 2, none } } },
        { "25 words in 10 s", { { 0, 0, none }, { 10, 25, 150 } } },
        { "an exact half rounds up", { { 0, 0, none }, { 8, 3, 23 } } },
        { "a forward jump counts as read", { { 0, 0, none }, { 5, 100, 1200 } } },
        { "a sample exactly a window old stays", { { 0, 0, none }, { 20, 40, 120 } } },
        // At 20.5 s the first sample is dropped: 40 words in 20 s, not 50 in 20.5 s.
        { "an older sample is dropped", { { 0, 0, none }, { 0.5, 10, none }, { 20.5, 50, 120 } } },
        // Back by 8 keeps the samples (42 words over 6 s) and lowers the count.
        { "back by 8 keeps the samples", { { 0, 0, none }, { 5, 50, 600 }, { 6, 42, 420 } } },
        // Back by 9 starts afresh: 10 words over the 5 s since, not 51 over 11 s.
        { "back by 9 starts afresh", { { 0, 0, none }, { 5, 50, 600 }, { 6, 41, none }, { 11, 51, 120 } } },
    };
    for (const Case& c : cases) {
        PaceMeter meter(20, 5);
        runSteps(meter, c);
    }
}

TEST(PaceMeterTest, ResetForgetsEverySample)
{
    PaceMeter meter(20, 5);
    runSteps(meter, { "before", { { 0, 0, std::nullopt }, { 5, 10, 120 } } });
    meter.reset();
    // Without the reset token 20 at 6 s would give 200 over the 6 s since token 0.
    runSteps(meter, { "after", { { 6, 20, std::nullopt }, { 11, 30, 120 } } });
}
