// ctest-labels: speech
#include "platform/pocketsphinx/UtteranceSettler.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Words = std::vector<PocketSphinxDecoder::Word>;

// "text@first-last" words, separated by spaces; a trailing "|" marks a pause after the word.
Words timed(const char* spec)
{
    Words out;
    for (QString item : QString::fromLatin1(spec).split(u' ', Qt::SkipEmptyParts)) {
        const bool pauseAfter = item.endsWith(u'|');
        if (pauseAfter)
            item.chop(1);
        const QStringList parts = item.split(u'@');
        const QStringList frames = parts[1].split(u'-');
        out.push_back({ parts[0], frames[0].toInt(), frames[1].toInt(), pauseAfter });
    }
    return out;
}

QStringList plain(const char* text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

// The same partial hypothesis, reported three times: its words but the last settle.
constexpr const char* opening = "the@0-9 keeper@10-29 lit@30-39 the@40-44";

struct RevisionCase {
    const char* name;
    const char* later; // a hypothesis after the opening settled
    const char* reported;
};

class UtteranceSettlerRevisionTest : public testing::TestWithParam<RevisionCase> { };

} // namespace

TEST(UtteranceSettlerTest, SettlesAStableHeadShortOfTheLastWordAndKeepsIt)
{
    UtteranceSettler settler(3, false);
    EXPECT_EQ(settler.partial(timed("the@0-9 keeper@10-29")), plain("the keeper"));
    EXPECT_EQ(settler.partial(timed("the@0-9 keeper@10-29 lit@30-39")), plain("the keeper lit"));
    EXPECT_EQ(settler.settledCount(), 0) << "two hypotheses are not yet three";
    EXPECT_EQ(settler.partial(timed("the@0-9 keeper@10-29 lit@30-39")), plain("the keeper lit"));
    EXPECT_EQ(settler.settledCount(), 2) << "the last word may still grow";

    // A hypothesis that disagrees with the head does not settle anything further.
    EXPECT_EQ(settler.partial(timed("the@0-9 keeper@10-29 let@30-39")), plain("the keeper let"));
    EXPECT_EQ(settler.settledCount(), 2);

    settler.reset();
    EXPECT_EQ(settler.settledCount(), 0);
    EXPECT_EQ(settler.final(timed("a@0-5 lamp@6-20")), plain("a lamp"));
}

// Settling at pauses: a held head settles only up to the last word with a pause after it, so a
// reading inside the phrase can still change.
TEST(UtteranceSettlerTest, SettlesOnlyUpToAPauseWhenAskedTo)
{
    UtteranceSettler settler(3, true);
    for (int i = 0; i < 3; ++i)
        settler.partial(timed("the@0-9 keeper@10-29 lit@30-39 the@40-44"));
    EXPECT_EQ(settler.settledCount(), 0) << "no pause heard yet";

    for (int i = 0; i < 3; ++i)
        settler.partial(timed("the@0-9 keeper@10-29| lit@30-39 the@40-44"));
    EXPECT_EQ(settler.settledCount(), 2);
    EXPECT_EQ(settler.partial(timed("the@0-9 keeper@10-29| let@30-39 the@40-44 lamp@45-60")),
        plain("the keeper let the lamp"))
        << "the words after the pause are still open";
    EXPECT_EQ(settler.settledCount(), 2);

    for (int i = 0; i < 3; ++i)
        settler.partial(timed("the@0-9 keeper@10-29| lit@30-39| the@40-44 lamp@45-60"));
    EXPECT_EQ(settler.settledCount(), 3);
    EXPECT_EQ(
        settler.final(timed("the@0-9 keeper@10-29 lit@30-39 a@40-44 lamp@45-60")), plain("the keeper lit a lamp"));
}

// Once words have settled, a later hypothesis that reads the settled stretch otherwise is
// reported as the settled words and then only what the decoder places after them: no settled
// word is repeated, dropped or replaced, and the words after them are kept.
TEST_P(UtteranceSettlerRevisionTest, LaterHypothesesOnlyAddAfterTheSettledWords)
{
    const RevisionCase& c = GetParam();
    for (const bool isFinal : { false, true }) {
        UtteranceSettler settler(3, false);
        for (int i = 0; i < 3; ++i)
            settler.partial(timed(opening));
        ASSERT_EQ(settler.settledCount(), 3);
        const QStringList reported = isFinal ? settler.final(timed(c.later)) : settler.partial(timed(c.later));
        EXPECT_EQ(reported, plain(c.reported)) << (isFinal ? "final" : "partial");
    }
}

INSTANTIATE_TEST_SUITE_P(Revisions, UtteranceSettlerRevisionTest,
    testing::Values(
        RevisionCase { "unchanged", "the@0-9 keeper@10-29 lit@30-39 the@40-44 lamp@45-60", "the keeper lit the lamp" },
        // One settled word heard as two: with positions instead of frames "lit" would come twice.
        RevisionCase { "splitInsideTheSettled", "the@0-9 keep@10-19 her@20-29 lit@30-39 the@40-44 lamp@45-60",
            "the keeper lit the lamp" },
        // Two settled words heard as one: with positions the next "the" would be lost.
        RevisionCase {
            "mergedInsideTheSettled", "thee@0-29 lit@30-39 the@40-44 lamp@45-60", "the keeper lit the lamp" },
        RevisionCase {
            "boundaryMovedEarlier", "the@0-9 keeper@10-29 lit@30-36 the@37-44 lamp@45-60", "the keeper lit the lamp" },
        RevisionCase {
            "boundaryMovedLater", "the@0-9 keeper@10-29 lit@30-42 the@43-47 lamp@48-60", "the keeper lit the lamp" },
        RevisionCase { "nothingAfter", "the@0-9 keeper@10-29 lit@30-39", "the keeper lit" },
        RevisionCase { "empty", "", "the keeper lit" }),
    [](const testing::TestParamInfo<RevisionCase>& tested) { return std::string(tested.param.name); });

// Inside a phrase, a held reading settles as far as it runs along the script three words at a
// time; a word the script does not hold there stops it, and so does the last word, which may
// still grow.
TEST(UtteranceSettlerTest, SettlesStretchesOfTheScriptInsideAPhrase)
{
    struct Case {
        const char* hypothesis;
        qsizetype settled;
        bool words = false; // anchoredWords
    };
    const Case cases[] = {
        { "the@0-9 keeper@10-29 lit@30-39 the@40-44", 3 },
        { "the@0-9 keeper@10-29 lit@30-39", 0 }, // the only run of three ends with the last word
        { "the@0-9 keeper@10-29 let@30-39 the@40-44 lamp@45-60 at@61-70", 0 },
        { "a@0-5 keeper@10-29 lit@30-39 the@40-44 lamp@45-60", 0 }, // settling goes in order
        { "the@0-9 keeper@10-29 lit@30-39 the@40-44 lamp@45-60 and@61-70", 5 },
        // Across the end of one string of the script and the start of the next.
        { "at@0-9 dusk@10-19 the@20-29 gulls@30-39 came@40-49", 0 },
        // After a pause, the words up to it settle whatever they are.
        { "thee@0-9 keeper@10-29| lit@30-39 the@40-44 lamp@45-60 at@61-70", 5 },
    };
    for (const Case& c : cases) {
        UtteranceSettler settler(3, true);
        settler.setScriptRuns(
            { QStringLiteral("the keeper lit the lamp at dusk"), QStringLiteral("the gulls came") }, 3);
        for (int i = 0; i < 3; ++i)
            settler.partial(timed(c.hypothesis));
        EXPECT_EQ(settler.settledCount(), c.settled) << c.hypothesis;
    }

    // Without runs, inside a phrase nothing settles.
    UtteranceSettler settler(3, true);
    settler.setScriptRuns({ QStringLiteral("the keeper lit the lamp at dusk") }, 0);
    for (int i = 0; i < 3; ++i)
        settler.partial(timed("the@0-9 keeper@10-29 lit@30-39 the@40-44"));
    EXPECT_EQ(settler.settledCount(), 0);
}

// A misheard word inside a phrase does not hold back the stretch of the script after it: up to
// the allowed number of stray words in a row settle with the run that follows them, but never
// without one.
TEST(UtteranceSettlerTest, StrayWordsSettleOnlyWithTheScriptAfterThem)
{
    struct Case {
        int strays;
        const char* hypothesis;
        qsizetype settled;
        bool words = false; // anchoredWords
    };
    const Case cases[] = {
        { 0, "a@0-5 keeper@10-29 lit@30-39 the@40-44 lamp@45-60", 0 },
        { 1, "a@0-5 keeper@10-29 lit@30-39 the@40-44 lamp@45-60", 4 },
        { 1, "a@0-5 an@6-9 keeper@10-29 lit@30-39 the@40-44 lamp@45-60", 0 },
        { 3, "a@0-5 an@6-9 keeper@10-29 lit@30-39 the@40-44 lamp@45-60", 5 },
        // Between two stretches of the script.
        { 1, "the@0-9 keeper@10-29 lit@30-39 a@40-44 lamp@45-60 at@61-70 dusk@71-80 and@81-90", 7 },
        // Stray words after the last stretch wait, and so does a phrase with no stretch at all.
        { 3, "the@0-9 keeper@10-29 lit@30-39 zz@40-44 yy@45-60 xx@61-70", 3 },
        { 3, "zz@0-9 yy@10-29 xx@30-39 ww@40-44", 0 },
    };
    for (const Case& c : cases) {
        UtteranceSettler settler(3, true);
        settler.setScriptRuns({ QStringLiteral("the keeper lit the lamp at dusk") }, 3, c.strays);
        for (int i = 0; i < 3; ++i)
            settler.partial(timed(c.hypothesis));
        EXPECT_EQ(settler.settledCount(), c.settled) << c.strays << ": " << c.hypothesis;
    }
}

// After a pause the next utterance's first words settle as soon as they read on from the words
// the last one ended with, instead of waiting for a whole stretch of their own.
TEST(UtteranceSettlerTest, AStretchMayBeginInTheWordsTheLastUtteranceEndedWith)
{
    struct Case {
        const char* ended; // the previous utterance's final words; nullptr: none before
        const char* hypothesis;
        qsizetype settled;
        bool words = false; // anchoredWords
    };
    const Case cases[] = {
        { nullptr, "the@0-9 lamp@10-29 at@30-39", 0 },
        { "the keeper lit", "the@0-9 lamp@10-29 at@30-39", 2 },
        // Only the last words count, and they must run on into the new ones.
        { "the keeper", "the@0-9 lamp@10-29 at@30-39", 0 },
        { "lit the lamp at", "the@0-9 lamp@10-29 at@30-39", 0 },
        // An utterance in which nothing was heard leaves the words before it.
        { "the keeper lit|", "the@0-9 lamp@10-29 at@30-39", 2 },
        // The last word of a hypothesis still waits.
        { "the keeper lit", "the@0-9 lamp@10-29", 1 },
    };
    for (const Case& c : cases) {
        UtteranceSettler settler(3, true);
        settler.setScriptRuns({ QStringLiteral("the keeper lit the lamp at dusk") }, 3);
        if (c.ended) {
            QString ended = QString::fromLatin1(c.ended);
            const bool thenSilence = ended.endsWith(u'|');
            ended.remove(u'|');
            settler.carryOver(ended.split(u' '));
            settler.reset();
            if (thenSilence) {
                settler.carryOver({});
                settler.reset();
            }
        }
        for (int i = 0; i < 3; ++i)
            settler.partial(timed(c.hypothesis));
        EXPECT_EQ(settler.settledCount(), c.settled) << (c.ended ? c.ended : "-") << ": " << c.hypothesis;
    }

    // A new script forgets the words carried over.
    UtteranceSettler settler(3, true);
    settler.setScriptRuns({ QStringLiteral("the keeper lit the lamp at dusk") }, 3);
    settler.carryOver(plain("the keeper lit"));
    settler.setScriptRuns({ QStringLiteral("the keeper lit the lamp at dusk") }, 3);
    for (int i = 0; i < 3; ++i)
        settler.partial(timed("the@0-9 lamp@10-29 at@30-39"));
    EXPECT_EQ(settler.settledCount(), 0);
}

// A phrase misheard in the middle settles as soon as two words of the script after it read on
// from the words before it, at a distance the script allows for, instead of once a whole
// stretch of three has been heard after it; where asked to, so does one word the script holds
// in few places.
TEST(UtteranceSettlerTest, MisheardWordsSettleWithTwoWordsThatReadOnFromTheWordsBeforeThem)
{
    const QString script = QStringLiteral("the keeper climbs the narrow stair and lights the great lamp at dusk");
    // Words ten frames apart, no pause between them.
    const auto spaced = [](const char* text) {
        Words out;
        int frame = 0;
        for (const QString& word : plain(text)) {
            out.push_back({ word, frame, frame + 9, false });
            frame += 10;
        }
        return out;
    };
    struct Case {
        int gap; // anchoredGap
        const char* ended; // the previous utterance's final words; nullptr: none before
        const char* hypothesis;
        qsizetype settled;
        bool words = false; // anchoredWords
    };
    const Case cases[] = {
        // "zz" in the place of "the"; the last word still waits.
        { 3, nullptr, "keeper climbs zz narrow stair qq", 5 },
        { 0, nullptr, "keeper climbs zz narrow stair qq", 0 },
        // The decoder dropped the word; it heard one more than the script has; or two more.
        { 3, nullptr, "keeper climbs narrow stair qq", 4 },
        { 3, nullptr, "keeper climbs zz yy narrow stair qq", 6 },
        { 3, nullptr, "keeper climbs zz yy xx narrow stair qq", 0 },
        // Six words of the script lie between "climbs" and "great lamp".
        { 3, nullptr, "keeper climbs zz great lamp qq", 0 },
        { 6, nullptr, "keeper climbs zz great lamp qq", 5 },
        // One word anchors where the script holds it in one place, but "the" is in three.
        { 3, nullptr, "lights yy great lamp qq", 4 },
        { 3, nullptr, "the yy great lamp qq", 0 },
        // The two words must lie after the anchor in the script.
        { 3, nullptr, "great lamp zz keeper climbs qq", 0 },
        // The anchor and misheard words may lie in the words the last utterance ended with.
        { 3, "the keeper climbs", "zz narrow stair qq", 3 },
        { 3, "lights the zz", "yy lamp at qq", 3 },
        // One word of the script, with a word after it that held too.
        { 3, nullptr, "keeper climbs zz narrow qq yy", 4, true },
        { 3, nullptr, "keeper climbs zz narrow qq yy", 0 },
        { 3, nullptr, "keeper climbs zz narrow qq", 0, true },
        { 3, nullptr, "keeper climbs zz yy xx narrow qq yy", 0, true },
        { 6, nullptr, "keeper climbs zz great qq yy", 4, true },
        { 3, nullptr, "keeper climbs zz great qq yy", 0, true },
        // Not one the script holds in three places, nor one anchored by a single word, nor one
        // right after the anchor: a dropped word is no misheard one.
        { 3, nullptr, "keeper climbs zz the qq yy", 0, true },
        { 3, nullptr, "lights yy lamp qq xx", 0, true },
        { 3, nullptr, "keeper climbs narrow qq yy", 0, true },
    };
    for (const Case& c : cases) {
        UtteranceSettler settler(3, true);
        settler.setScriptRuns({ script }, 3, 0, c.gap, c.words);
        if (c.ended) {
            settler.carryOver(plain(c.ended));
            settler.reset();
        }
        for (int i = 0; i < 3; ++i)
            settler.partial(spaced(c.hypothesis));
        EXPECT_EQ(settler.settledCount(), c.settled)
            << c.gap << (c.words ? "+words" : "") << ": " << (c.ended ? c.ended : "-") << " / " << c.hypothesis;
    }
}
