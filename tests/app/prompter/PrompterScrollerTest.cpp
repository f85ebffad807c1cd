// ctest-labels: prompter
#include "app/prompter/PrompterScroller.h"

#include "platform/clock/VirtualClock.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Drive = PrompterScroller::Drive;
using Frame = PrompterScroller::Frame;

// A playing prompter in `mode` at the set pace of 140 words a minute, on the script after a word.
Drive playing(PromptMode mode)
{
    Drive drive;
    drive.running = true;
    drive.mode = mode;
    drive.hasAnchor = true;
    return drive;
}

class PrompterScrollerTest : public ::testing::Test {
protected:
    // A text 100000 points high in a view 200 high, 8 points a word, position p at height 10 p.
    PrompterScrollerTest()
    {
        scroller.setGeometry({ 100000, 200, 8, [](qsizetype p) { return 10.0 * double(p); } });
    }

    // Where a tick of `dt` from `offset` ends, relative to `offset`.
    double moved(double offset, double dt, const Drive& drive)
    {
        scroller.setOffset(offset);
        return scroller.tick(dt, drive) - offset;
    }

    VirtualClock clock;
    PrompterScroller scroller { clock };
};

} // namespace

TEST_F(PrompterScrollerTest, FixedPaceMovesByThePaceAndStallsMoveNothing)
{
    const Drive drive = playing(PromptMode::Wpm); // 18.67 points a second
    const struct {
        double dt;
        double moved;
    } frames[] = { { 0.25, 4.667 }, { 0.499, 9.315 }, { 0.5, 0 }, { 0.7, 0 }, { 0, 0 }, { -0.1, 0 } };
    for (const auto& f : frames)
        EXPECT_NEAR(moved(1000, f.dt, drive), f.moved, 0.001) << "dt " << f.dt;

    EXPECT_EQ(moved(1000, 0.25, playing(PromptMode::Manual)), 0);
    Drive stopped = drive;
    stopped.running = false;
    EXPECT_EQ(moved(1000, 0.25, stopped), 0);
}

TEST_F(PrompterScrollerTest, VoiceModeEasesTowardsTheTargetAndRunsBackSlowlyOrQuickly)
{
    Drive drive = playing(PromptMode::Voice);
    EXPECT_EQ(moved(1000, 0.1, drive), 0) << "no target, no movement";
    scroller.steerTo(1500);
    const struct {
        double distance; // target minus offset
        double speed; // points a second
    } cases[] = {
        { 1000, 220 }, // capped
        { 30, 90 }, // three times the distance
        { -50, -14.93 }, // a small overshoot runs back slowly: 0.8 of the pace
        { -120, -14.93 }, { -200, -220 }, // far above runs back quickly
    };
    for (const auto& c : cases)
        EXPECT_NEAR(moved(1500 - c.distance, 0.1, drive), 0.1 * c.speed, 0.001) << "distance " << c.distance;

    // The cap grows with a fast pace: three times the base speed when that is more than 220.
    drive.wpm = 600; // 80 points a second, cap 240
    EXPECT_NEAR(moved(500, 0.1, drive), 24, 1e-9);
}

TEST_F(PrompterScrollerTest, HybridGlidesAtTheWholeSetPaceThenFadesAndNeverRunsBack)
{
    Drive drive = playing(PromptMode::Hybrid);
    drive.wpm = 150.7;
    EXPECT_EQ(moved(1000, 0.1, drive), 0) << "before the first words the text stands still";

    scroller.steerTo(1000);
    drive.lastSpeechAt = clock.elapsedSeconds();
    // Just behind the target, within the grace after speech: 150 words a minute, not 150.7.
    EXPECT_NEAR(moved(999, 0.1, drive), 2.0, 1e-9);
    drive.liveWPM = 180; // the measured pace wins
    EXPECT_NEAR(moved(999, 0.1, drive), 2.4, 1e-9);

    // Quiet for the grace and the fade: only the catch-up remains.
    clock.advance(seconds(3.5));
    EXPECT_NEAR(moved(999, 0.1, drive), 0.3, 1e-9);
    // Ahead of the voice it waits instead of running back; off script it holds.
    EXPECT_EQ(moved(1010, 0.1, drive), 0);
    drive.isOffScript = true;
    EXPECT_EQ(moved(900, 0.1, drive), 0);
}

TEST_F(PrompterScrollerTest, TheTextStopsWithItsEndAt40PercentOfTheView)
{
    scroller.setGeometry({ 1000, 200 });
    EXPECT_EQ(scroller.scrollLimit(), 920);
    const Drive drive = playing(PromptMode::Wpm);
    scroller.setOffset(917);
    EXPECT_EQ(scroller.tick(0.25, drive), 920);
    EXPECT_EQ(scroller.tick(0.25, drive), 920);

    scroller.setGeometry({ 50, 200 }); // shorter than 40 % of the view
    EXPECT_EQ(scroller.tick(0.25, drive), 0);
    scroller.setGeometry({ 1000, 200 });
    scroller.setOffset(-30);
    EXPECT_GE(scroller.tick(0.01, drive), 0);

    // Paging moves half a view within the same range.
    const struct {
        double from;
        bool forward;
        double to;
    } pages[] = { { 300, false, 200 }, { 50, false, 0 }, { 300, true, 400 }, { 850, true, 920 } };
    for (const auto& p : pages) {
        scroller.setOffset(p.from);
        p.forward ? scroller.pageForward() : scroller.pageBack();
        EXPECT_EQ(scroller.offset(), p.to) << p.from << (p.forward ? " forward" : " back");
    }
}

TEST_F(PrompterScrollerTest, APositionIsPlacedOnTheReadingLine)
{
    EXPECT_EQ(scroller.offsetPlacing(10), 100 - 24);
    EXPECT_EQ(scroller.offsetPlacing(1), 0) << "never above the top";
    scroller.setFocusFraction(0.5);
    EXPECT_EQ(scroller.offsetPlacing(10), 0);
    scroller.setFocusInsetOverride(32);
    EXPECT_EQ(scroller.focusInset(), 32);
    EXPECT_EQ(scroller.offsetPlacing(10), 68);

    PrompterScroller unlaid(clock);
    EXPECT_FALSE(unlaid.canPlace());
    EXPECT_EQ(unlaid.offsetPlacing(10), std::nullopt);
}

// Two views of one prompter hand over their frames; time that one has advanced is not advanced
// again for the other, so the text moves as far as with one view.
TEST_F(PrompterScrollerTest, FramesOfTwoViewsAdvanceTheTimeOnce)
{
    const Drive drive = playing(PromptMode::Wpm); // 18.67 points a second
    const double frame = 1.0 / 60;
    scroller.setOffset(0);
    scroller.tick(Frame { 10, frame }, drive); // the first view's first frame
    scroller.tick(Frame { 10, frame }, drive); // the second view at the same moment
    EXPECT_NEAR(scroller.offset(), 18.667 * frame, 0.001);

    // Frames at their own moments: the second view advances only what passed since the first.
    scroller.tick(Frame { 10.1, 0.1 }, drive);
    scroller.tick(Frame { 10.105, 0.105 }, drive);
    EXPECT_NEAR(scroller.offset(), 18.667 * (frame + 0.105), 0.001);

    // A view shown again starts with one frame, not with the time it was hidden.
    scroller.tick(Frame { 12, frame }, drive);
    EXPECT_NEAR(scroller.offset(), 18.667 * (2 * frame + 0.105), 0.001);
    // A stall is a stall whichever view sees it.
    scroller.tick(Frame { 13, 1 }, drive);
    EXPECT_NEAR(scroller.offset(), 18.667 * (2 * frame + 0.105), 0.001);
}
