// ctest-labels: pace
#include "app/prompter/MicrophonePreflight.h"

#include "platform/clock/VirtualClock.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;

namespace {

// One reading in a sequence fed to a single preflight object. The hold is carried from one update
// to the next, so reordering the steps of a case changes the expected states.
struct Step {
    float level;
    // An absolute time that must not decrease within a case; two steps may share a time, which
    // advances the clock by nothing.
    double time; // seconds on the clock
    MicrophoneCheckState state;
};

const char* name(MicrophoneCheckState state)
{
    switch (state) {
    case MicrophoneCheckState::Waiting:
        return "waiting";
    case MicrophoneCheckState::Low:
        return "low";
    case MicrophoneCheckState::Ready:
        return "ready";
    case MicrophoneCheckState::TooLoud:
        return "tooLoud";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a state is added; this line covers values outside the enumeration.
    return "?";
}

} // namespace

// The hold runs on the caller's monotonic clock: each step moves a virtual clock to its time and
// passes the clock's reading.
TEST(MicrophonePreflightTest, ThresholdsAndTheFourSecondHold)
{
    using S = MicrophoneCheckState;
    // Each limit belongs to the state above it: 0.035 is Low, 0.14 is Ready and 0.92 is TooLoud. A
    // healthy level at 100 s keeps quiet readings Ready until just before 104 s; another at 103 s
    // moves that end to 107 s, so 106.9 s is still Ready.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        { "the hold after a healthy level",
            { { 0.2f, 100, S::Ready }, { 0.01f, 103.9, S::Ready }, { 0.01f, 104, S::Waiting },
                { 0.05f, 104, S::Low } } },
        { "a healthy level renews the hold",
            { { 0.2f, 100, S::Ready }, { 0.14f, 103, S::Ready }, { 0, 106.9, S::Ready } } },
        { "too loud neither starts nor extends the hold",
            { { 0.2f, 100, S::Ready }, { 0.95f, 102, S::TooLoud }, { 0.01f, 103, S::Ready },
                { 0.01f, 104.5, S::Waiting }, { 0.05f, 104.5, S::Low } } },
        { "too loud alone holds nothing", { { 0.95f, 100, S::TooLoud }, { 0.01f, 100.1, S::Waiting } } },
        { "no hold at first", { { 0.01f, 0, S::Waiting }, { 0.0349f, 1, S::Waiting }, { 0.035f, 2, S::Low } } },
        { "the limits", { { 0.92f, 0, S::TooLoud }, { 0.9199f, 0, S::Ready }, { 0.14f, 0, S::Ready } } },
        { "just below healthy", { { 0.1399f, 0, S::Low } } },
    };
    for (const auto& c : cases) {
        VirtualClock clock;
        MicrophonePreflight preflight;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Turns the absolute time into the distance still to go: from 100 s to a step at 103.9
            // s the clock advances 3.9 s.
            clock.advance(seconds(step.time) - clock.elapsed());
            const S state = preflight.update(step.level, clock.elapsedSeconds());
            EXPECT_EQ(state, step.state) << c.name << ", step " << i << ": " << name(state);
        }
    }
}

TEST(MicrophonePreflightTest, Labels)
{
    const struct {
        MicrophoneCheckState state;
        QString text;
    } cases[] = {
        { MicrophoneCheckState::Waiting, QStringLiteral("Säg något för att testa") },
        { MicrophoneCheckState::Low, QStringLiteral("Svag signal") },
        { MicrophoneCheckState::Ready, QStringLiteral("Mikrofon klar") },
        { MicrophoneCheckState::TooLoud, QStringLiteral("Sänk nivån") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(label(c.state), c.text) << name(c.state);
}
