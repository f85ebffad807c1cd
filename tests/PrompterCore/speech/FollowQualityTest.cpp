// ctest-labels: follow-quality
#include "tests/PrompterCore/speech/FollowedCase.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

using namespace velmora;
namespace speech = velmora::test::speech;
using speech::Variant;

namespace {

struct QualityCase {
    speech::CaseSpec spec;
    // Spoken commands that must be heard, at least.
    int commandsToHear = 0;
    // The longest the cursor may stand still while the reader reads on, seconds.
    double longestStall = 3.0;
    // The longest the cursor may take to pick up the sentence the reader comes back with after an
    // aside, seconds into it.
    double resumeAfterAside = 2.5;
    // The most of the spoken words that may be heard wrong.
    double wordError = 1.0;
};

// A failing reading names itself.
void PrintTo(const QualityCase& c, std::ostream* out)
{
    *out << c.spec.name.toStdString();
}

// Real speech through the external-audio path into the classic back end, the real recogniser
// and the follow engine, faster than real time but timed by the audio (FollowedCase.h), so the
// figures are the same on every run and the bounds below need no allowance for a busy machine.
class FollowQualityTest : public testing::TestWithParam<QualityCase> { };

} // namespace

// A new user reading aloud: the cursor follows to the end without running ahead of the voice,
// holds still while the reader talks off the script, hears a spoken command and none that was
// not said.
TEST_P(FollowQualityTest, FollowsTheReaderAndHearsOnlyWhatWasSaid)
{
    const QualityCase& c = GetParam();
    QString error;
    const std::optional<speech::SpokenCase> spoken = speech::speakCase(c.spec, &error);
    ASSERT_TRUE(spoken) << error.toStdString();

    const speech::Observed observed = speech::followAsIfLive(*spoken, speech::AudioPath::external);
    ASSERT_TRUE(observed.failures.isEmpty()) << observed.failures.join(u'\n').toStdString();
    const speech::Figures f = speech::measure(*spoken, observed);
    std::printf("%s: reach %.1f %%, wrong jumps %d (largest %lld), aside moved %lld, resumed after %.1f s, lag median "
                "%.2f s p90 %.2f s, longest stall %.1f s, word error %.1f %%, commands %d of %d\n",
        qPrintable(c.spec.name), 100 * f.reach, f.wrongJumps, static_cast<long long>(f.largestOvershoot),
        static_cast<long long>(f.asideMoved), f.resumeAfterAside, f.lagMedian, f.lagP90, f.longestStall,
        100 * f.wordError, f.commandsHeard, f.commandsSpoken);

    EXPECT_GE(f.reach, 0.97);
    EXPECT_EQ(f.wrongJumps, 0) << "the cursor ran " << f.largestOvershoot << " tokens past the voice";
    EXPECT_EQ(f.asideMoved, 0);
    // Each pause begins an utterance that expects the script's next words; without that, a
    // sentence's opening heard as other words held the cursor until the next stretch it could place.
    EXPECT_LE(f.longestStall, c.longestStall);
    // An aside leaves the place where it was: without that, the sentence after it was weighed
    // against nothing in particular and the cursor waited for three of its words.
    EXPECT_LE(f.resumeAfterAside, c.resumeAfterAside);
    EXPECT_EQ(observed.records, 0);
    EXPECT_GE(observed.retakes, c.commandsToHear) << "of " << spoken->commandsSpoken << " said";
    EXPECT_LE(observed.retakes, spoken->commandsSpoken);
    // After a few sentences the recogniser has adapted to the voice.
    EXPECT_LE(f.wordError, c.wordError);
}

INSTANTIATE_TEST_SUITE_P(Readings, FollowQualityTest,
    testing::Values(
        // Heard once the recogniser has adapted to the voice, the aside's "a second" became "and
        // count the", a phrase of the script far ahead, and the cursor went there.
        QualityCase { { "aside", "repair-cafe.txt", "en-us+f3", 140, Variant::aside }, 0, 2.5, 1.6, 0.13 },
        // Before the recogniser adapted to the voice it heard this aside as silence with a word
        // here and there ("so read the oclock place and the second"), words that took the cursor
        // 92 tokens ahead; adapted, it heard "a moment" as "remembers" and "cinnamon", long words
        // of the script far ahead.
        QualityCase { { "asideHeardAsSilence", "river-bakery.txt", "en-gb", 160, Variant::aside }, 0, 2.5, 2.5, 0.13 },
        // Adapted, the recogniser hears "gusts" before the first "ta om" as the script's word, so
        // the phrase follows no misheard word and counts.
        QualityCase {
            { "command", "mountain-station.txt", "en-us+f4", 130, Variant::spokenCommand }, 2, 2.5, 2.5, 0.08 },
        QualityCase { { "straight", "mountain-station.txt", "en-gb+f2", 170, Variant::straight }, 0, 2.5, 2.5, 0.12 }),
    [](const testing::TestParamInfo<QualityCase>& tested) { return tested.param.spec.name.toStdString(); });

// The recogniser decodes in slices of its own; a source's buffers come in any size (a capture
// device's of 1,024 frames, a microphone's of a few milliseconds). Whatever their size, the same
// sound is heard as the same words: the part of a slice that an utterance's end leaves over is
// the next utterance's, not dropped, and slices keep their place in the stream.
TEST(FollowQualityFeedingTest, WhatIsHeardDoesNotTurnOnTheSizeOfTheSourcesBuffers)
{
    QString error;
    const std::optional<speech::SpokenCase> spoken
        = speech::speakCase({ "feeding", "mountain-station.txt", "en-gb+f2", 170, Variant::straight }, &error);
    ASSERT_TRUE(spoken) << error.toStdString();

    struct Pair {
        speech::Feeding reference;
        speech::Feeding other;
    };
    for (const Pair& pair : { Pair { { false, 1600 }, { false, 1000 } }, Pair { { true, 4800 }, { true, 1024 } } }) {
        std::vector<QStringList> heard;
        for (const speech::Feeding& feeding : { pair.reference, pair.other }) {
            const speech::Observed observed
                = speech::followAsIfLive(*spoken, speech::AudioPath::external, 3.0, {}, feeding);
            ASSERT_TRUE(observed.failures.isEmpty()) << observed.failures.join(u'\n').toStdString();
            heard.push_back(observed.heard);
        }
        EXPECT_EQ(heard[1], heard[0]) << (pair.reference.captureRate ? "48 kHz" : "16 kHz") << " in buffers of "
                                      << pair.other.framesPerBuffer << " frames";
    }
}
