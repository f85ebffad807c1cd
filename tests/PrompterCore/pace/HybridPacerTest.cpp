// ctest-labels: pace
#include "PrompterCore/pace/HybridPacer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

namespace {
// The prompter's pacer: full base speed for 1.15 s after the last word, faded out by 3.5 s.
const HybridPacer prompterPacer { 1.15, 2.35, 3.5 };
} // namespace

TEST(HybridPacerTest, ContinuationHoldsThenFades)
{
    // Halfway through the fade is 1.15 + 2.35 / 2 = 2.325 s, hence the factor 0.5. No speech yet
    // and a negative time both give 0, not full speed.
    const struct {
        std::optional<double> seconds;
        double factor;
    } cases[] = {
        { std::nullopt, 0 },
        { -0.1, 0 },
        { 0, 1 },
        { 1.15, 1 },
        { 2.325, 0.5 },
        { 3.5, 0 },
        { 10, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(prompterPacer.continuationFactor(c.seconds), c.factor, 1e-12) << c.seconds.value_or(-99);

    // With a fade of zero length the factor drops straight from 1 to 0 after the hold, with no
    // division by the fade.
    const HybridPacer noFade { 1.15, 0, 3.5 };
    EXPECT_EQ(noFade.continuationFactor(1.15), 1);
    EXPECT_EQ(noFade.continuationFactor(1.16), 0);
}

TEST(HybridPacerTest, Velocity)
{
    const std::optional<double> inGrace = 0.5, halfFaded = 2.325, faded = 5, never = std::nullopt;
    // The near rows fit the larger of the faded base speed and three times the distance: at
    // distance 5 and half fade that is max(25, 15) = 25. With words 40 high the allowed lead is
    // 3.5 x 40 = 140, so -100 keeps moving and -200 stops.
    const struct {
        const char* name;
        double base;
        double delta;
        std::optional<double> sinceSpeech;
        double wordHeight;
        double velocity;
    } cases[] = {
        { "far behind: the cap of 220", 50, 1000, inGrace, 40, 220 },
        { "cap of 3 x base", 100, 1000, inGrace, 40, 300 },
        { "near: base speed while speaking", 50, 10, inGrace, 40, 50 },
        { "near: half the base speed halfway through the fade", 50, 5, halfFaded, 40, 25 },
        { "near after the fade: catch-up only", 50, 10, faded, 40, 30 },
        { "near before any speech: catch-up only", 50, 10, never, 40, 30 },
        { "slightly ahead while speaking: base speed", 50, -20, inGrace, 40, 50 },
        { "slightly ahead after the fade: waits", 50, -20, faded, 40, 0 },
        { "less than 3.5 words ahead: base speed", 50, -100, inGrace, 40, 50 },
        { "more than 3.5 words ahead: stops", 50, -200, inGrace, 40, 0 },
        { "a word height below 1 counts as 1", 50, -4, inGrace, 0, 0 },
        { "within 3.5 px of lead", 50, -3, inGrace, 0, 50 },
        { "a negative base speed counts as 0", -50, 10, inGrace, 40, 30 },
    };
    for (const auto& c : cases) {
        // The two flags are off script and having a follow position, in that order.
        EXPECT_NEAR(prompterPacer.velocity(c.base, c.delta, c.sinceSpeech, false, true, c.wordHeight), c.velocity, 1e-9)
            << c.name;
    }
}

TEST(HybridPacerTest, WaitsWithoutAFollowPositionOrOffScript)
{
    // Speech 0.5 s ago is within the hold, so each of these distances would give a non-zero speed
    // if the flags were ignored. Being off script stops the text even when a follow position
    // exists.
    for (const double delta : { 1000.0, 10.0, -10.0 }) {
        EXPECT_EQ(prompterPacer.velocity(50, delta, 0.5, false, false, 40), 0) << "no follow position, " << delta;
        EXPECT_EQ(prompterPacer.velocity(50, delta, 0.5, true, true, 40), 0) << "off script, " << delta;
    }
}
