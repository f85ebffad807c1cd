// ctest-labels: follow
#include "PrompterCore/follow/FollowEngine.h"

#include "support/QtPrinters.h"

#include <gmock/gmock.h>

#include <map>
#include <vector>

using namespace velmora;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The cursor after each heard word, fed one by one.
std::vector<qsizetype> cursors(FollowEngine& engine, const char* heard)
{
    std::vector<qsizetype> out;
    for (const QString& word : words(heard))
        out.push_back(engine.acceptStable({ word }).tokenIndex);
    return out;
}

const char* const nato = "alfa bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike "
                         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu";

// Heard words that resemble nothing in the scripts below.
const char* const junk = "zzz xxxx qqq wwww zxzx qwq xqx wzw zqz xwx";

QStringList junkWords(int count)
{
    return words(junk).mid(0, count);
}

// A script of `count` different made-up words of five letters, with real words placed at
// some indices. The made-up words use no e, i, y, ä or ö, so they stay unlike the real ones.
TokenizedScript madeUpScript(int count, const std::map<int, const char*>& placed = {})
{
    static const char consonants[] = "bfgklmprst";
    static const char vowels[] = "aou";
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const auto it = placed.find(i);
        if (it != placed.end()) {
            out.append(QString::fromUtf8(it->second));
            continue;
        }
        const char word[] = { consonants[i % 10], vowels[(i / 10) % 3], consonants[(i / 30) % 10],
            vowels[(i / 300) % 3], consonants[(i / 900) % 10], 0 };
        out.append(QString::fromLatin1(word));
    }
    return TokenizedScript(out.join(QLatin1Char(' ')));
}

// Puts the cursor on `index` and makes the speaker go off script with four unmatched words.
void goOffScript(FollowEngine& engine, qsizetype index)
{
    engine.reset(index);
    ASSERT_TRUE(engine.acceptStable(junkWords(4)).isOffScript);
}

} // namespace

TEST(FollowEngineTest, FirstWordStartsTheCursorWithFullConfidence)
{
    FollowEngine engine(TokenizedScript(QStringLiteral("Hej, alla! Välkomna hit.")));
    EXPECT_EQ(engine.state(), FollowState::initial());
    EXPECT_EQ(engine.acceptStable({ QStringLiteral("Hej") }), (FollowState { 0, 3, false, 1.0 }));
    EXPECT_EQ(engine.acceptStable({ QStringLiteral("alla") }), (FollowState { 1, 9, false, 1.0 }));
}

TEST(FollowEngineTest, ReadingMovesOneTokenPerWord)
{
    const TokenizedScript script(QStringLiteral("Det var en gång en katt som hette Måns, och i en by bodde han."));
    FollowEngine engine(script);
    for (qsizetype i = 0; i < script.size(); ++i) {
        const FollowState state = engine.acceptStable({ script[i].normalized });
        EXPECT_EQ(state, (FollowState { i, script[i].utf16Range.end, false, 1.0 })) << "word " << i;
        EXPECT_EQ(engine.consecutiveMisses(), 0);
    }
}

TEST(FollowEngineTest, SkipsAndJumps)
{
    const char* const park = "solen lyser över staden och barnen leker i parken medan fåglarna sjunger";
    const char* const walk = "vi går till parken och sedan går vi hem från parken igen";
    const struct {
        const char* script;
        const char* heard;
        std::vector<qsizetype> cursors;
    } cases[] = {
        // Skipping one unambiguous long word is taken at once.
        { park, "solen lyser staden", { 0, 1, 3 } },
        // A skip to a word of three characters waits for the next word.
        { park, "solen lyser över och barnen", { 0, 1, 2, 2, 5 } },
        // A skip to a word that stands twice in the window waits; the word after it confirms.
        { walk, "vi går parken och", { 0, 1, 1, 4 } },
        // A far jump is confirmed by the next word, or by the one after it.
        { nato, "alfa bravo hotel india", { 0, 1, 1, 8 } },
        { nato, "alfa bravo hotel juliett", { 0, 1, 1, 9 } },
        // Another far word restarts the pending jump there.
        { nato, "alfa bravo hotel kilo lima", { 0, 1, 1, 1, 11 } },
        // The next script word moves the cursor and drops the pending jump.
        { nato, "alfa bravo hotel charlie india", { 0, 1, 1, 2, 2 } },
        // The window stays at the cursor while a jump is pending: a target at its far end cannot
        // be confirmed.
        { nato, "alfa sierra tango", { 0, 0, 0 } },
        { nato, "alfa bravo sierra tango", { 0, 1, 1, 19 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        FollowEngine engine((TokenizedScript(QString::fromUtf8(c.script))));
        EXPECT_THAT(cursors(engine, c.heard), ElementsAreArray(c.cursors));
    }
}

TEST(FollowEngineTest, PendingJumpKeepsConfidenceAndClearsMisses)
{
    FollowEngine engine((TokenizedScript(QString::fromUtf8(nato))));
    engine.acceptStable(words("alfa bravo zzz"));
    ASSERT_EQ(engine.consecutiveMisses(), 1);
    const FollowState state = engine.acceptStable({ QStringLiteral("hotel") });
    EXPECT_EQ(state.tokenIndex, 1);
    EXPECT_EQ(engine.consecutiveMisses(), 0);
    EXPECT_DOUBLE_EQ(state.confidence, 0.75 * 0.75 + 0.25);
}

TEST(FollowEngineTest, RepeatedWord)
{
    // "bravo" again `ahead` tokens after the first: up to five ahead the later one wins and, being
    // ambiguous, waits for confirmation; at six the values tie and the current token wins.
    const struct {
        int ahead;
        int misses;
        double confidence;
    } cases[] = {
        { 0, 1, 0.875 },
        { 5, 0, 1.0 },
        { 6, 1, 0.875 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ahead);
        QStringList list = words(nato);
        if (c.ahead > 0)
            list.insert(1 + c.ahead, QStringLiteral("bravo"));
        FollowEngine engine(TokenizedScript(list.join(QLatin1Char(' '))));
        engine.acceptStable(words("alfa bravo"));
        const FollowState state = engine.acceptStable({ QStringLiteral("bravo") });
        EXPECT_EQ(state.tokenIndex, 1);
        EXPECT_EQ(engine.consecutiveMisses(), c.misses);
        EXPECT_DOUBLE_EQ(state.confidence, c.confidence);
    }
}

TEST(FollowEngineTest, FourMissesInARowGoOffScript)
{
    FollowEngine engine((TokenizedScript(QString::fromUtf8(nato))));
    engine.acceptStable({ QStringLiteral("alfa") });
    FollowState state = engine.acceptStable(junkWords(3));
    EXPECT_FALSE(state.isOffScript);
    EXPECT_DOUBLE_EQ(state.confidence, 0.421875);
    EXPECT_EQ(engine.consecutiveMisses(), 3);
    state = engine.acceptStable({ QStringLiteral("wwww") });
    EXPECT_TRUE(state.isOffScript);
    EXPECT_EQ(state.tokenIndex, 0);
    EXPECT_DOUBLE_EQ(state.confidence, 0.31640625);

    // Repeats count as misses too, at half the decay.
    FollowEngine repeating((TokenizedScript(QString::fromUtf8(nato))));
    repeating.acceptStable(words("alfa bravo bravo bravo bravo bravo bravo bravo"));
    EXPECT_FALSE(repeating.state().isOffScript); // 0.875^6 = 0.45
    EXPECT_TRUE(repeating.acceptStable(words("bravo bravo")).isOffScript);
}

TEST(FollowEngineTest, ShortWordsNeedNearlyExactMatches)
{
    const char* const script = "jag ser dig och katten nu";
    const struct {
        const char* heard;
        std::vector<qsizetype> cursors;
    } cases[] = {
        { "jag ser dej", { 0, 1, 2 } }, // a spoken equivalent
        { "jag sen", { 0, 0 } }, // three letters, one wrong: 0.67
        { "jag ser diga", { 0, 1, 1 } }, // three letters against four: 0.75
        { "jag ser dig och katter", { 0, 1, 2, 3, 4 } }, // five letters, one wrong: 0.8
        { "jag ser dig och kat", { 0, 1, 2, 3, 3 } }, // three letters: no prefix rule
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        FollowEngine engine((TokenizedScript(QString::fromUtf8(script))));
        EXPECT_THAT(cursors(engine, c.heard), ElementsAreArray(c.cursors));
    }

    // A four-letter word needs 0.75: one wrong letter passes.
    FollowEngine four((TokenizedScript(QStringLiteral("en katt sov"))));
    EXPECT_THAT(cursors(four, "en hatt"), ElementsAre(0, 1));
}

TEST(FollowEngineTest, CompoundWords)
{
    const struct {
        const char* script;
        const char* heard;
        std::vector<qsizetype> cursors;
    } cases[] = {
        // The recogniser joined two script words.
        { "vi ses i dag på kontoret", "vi ses idag på", { 0, 1, 3, 4 } },
        // The recogniser split one script word: the second half matches the whole word.
        { "nu går vi till matsal och äter", "nu går vi till mat sal och", { 0, 1, 2, 3, 3, 4, 5 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heard);
        FollowEngine engine((TokenizedScript(QString::fromUtf8(c.script))));
        EXPECT_THAT(cursors(engine, c.heard), ElementsAreArray(c.cursors));
        EXPECT_EQ(engine.consecutiveMisses(), 0);
    }
}

TEST(FollowEngineTest, UniqueLongWordReanchorsInTheWindowAtOnce)
{
    // The cursor is at 100; the window runs from 60 to 200.
    const struct {
        int at;
        bool anchors;
    } cases[] = { { 60, true }, { 59, false }, { 200, true }, { 201, false }, { 150, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        FollowEngine engine(madeUpScript(300, { { c.at, "kontoret" } }));
        goOffScript(engine, 100);
        const FollowState state = engine.acceptStable({ QStringLiteral("Kontoret") });
        if (c.anchors) {
            EXPECT_EQ(state, (FollowState { c.at, engine.script()[c.at].utf16Range.end, false, 0.6 }));
            EXPECT_THAT(engine.recentSpokenWords(), IsEmpty());
            EXPECT_EQ(engine.consecutiveMisses(), 0);
        } else {
            EXPECT_TRUE(state.isOffScript);
            EXPECT_EQ(state.tokenIndex, 100);
        }
    }
}

TEST(FollowEngineTest, SequencesReanchorOffScript)
{
    const struct {
        const char* name;
        std::map<int, const char*> placed;
        QStringList heard;
        qsizetype anchor; // -1: stays off script
    } cases[] = {
        // A long word that stands twice is no anchor by itself; the three words before it are.
        { "repeated long word", { { 150, "kontoret" }, { 178, "den" }, { 179, "nya" }, { 180, "kontoret" } },
            words("den nya kontoret"), 180 },
        { "repeated long word alone", { { 150, "kontoret" }, { 180, "kontoret" } }, words("kontoret"), -1 },
        // Three short words, one of them misheard.
        { "three words", { { 170, "den" }, { 171, "nya" }, { 172, "vän" } }, words("den nya ven"), 172 },
        // Two words, one of at least four letters.
        { "two words", {}, madeUpScript(300).text().split(QLatin1Char(' ')).mid(150, 2), 151 },
        { "two short words", { { 150, "den" }, { 151, "nya" } }, words("den nya"), -1 },
    };
    // In a short script and in one with more different words than the window holds.
    for (const int length : { 300, 1000 }) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << length << " words");
            FollowEngine engine(madeUpScript(length, c.placed));
            goOffScript(engine, 100);
            const FollowState state = engine.acceptStable(c.heard);
            EXPECT_EQ(state.isOffScript, c.anchor < 0);
            EXPECT_EQ(state.tokenIndex, c.anchor < 0 ? 100 : c.anchor);
        }
    }
}

TEST(FollowEngineTest, FromTheSeventhOffScriptWordTheWholeScriptIsSearched)
{
    for (const int junkFirst : { 5, 6 }) {
        SCOPED_TRACE(junkFirst);
        FollowEngine engine(madeUpScript(400, { { 300, "fåglarna" } }));
        goOffScript(engine, 100);
        engine.acceptStable(junkWords(junkFirst));
        const FollowState state = engine.acceptStable({ QStringLiteral("fåglarna") });
        EXPECT_EQ(state.tokenIndex, junkFirst == 6 ? 300 : 100);
        EXPECT_EQ(state.isOffScript, junkFirst == 5);
    }
}

TEST(FollowEngineTest, WholeScriptSearchPrefersNearbyPlaces)
{
    // A perfect sequence loses 0.002 per token ahead of the cursor and 0.003 per token behind:
    // 500 tokens ahead or 334 behind it can never win.
    const struct {
        int cursor;
        int end; // where the heard sequence ends in the script
        bool anchors;
    } cases[] = { { 0, 499, true }, { 0, 500, false }, { 600, 267, true }, { 600, 266, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor << " -> " << c.end);
        FollowEngine engine(madeUpScript(700, { { c.end - 2, "den" }, { c.end - 1, "nya" }, { c.end, "vän" } }));
        goOffScript(engine, c.cursor);
        engine.acceptStable(junkWords(6));
        const FollowState state = engine.acceptStable(words("den nya vän"));
        EXPECT_EQ(state.tokenIndex, c.anchors ? c.end : c.cursor);
    }

    // Of two equal sequences the nearer one wins, behind counting half as much again as ahead.
    FollowEngine engine(madeUpScript(
        700, { { 98, "den" }, { 99, "nya" }, { 100, "vän" }, { 397, "den" }, { 398, "nya" }, { 399, "vän" } }));
    goOffScript(engine, 260); // 160 behind (costing 240) against 139 ahead
    engine.acceptStable(junkWords(6));
    EXPECT_EQ(engine.acceptStable(words("den nya vän")).tokenIndex, 399);
}

TEST(FollowEngineTest, ResetClampsToTheTokens)
{
    const struct {
        qsizetype tokens;
        qsizetype requested;
        qsizetype cursor;
    } cases[] = { { 10, 1000, 9 }, { 10, -5, -1 }, { 10, 4, 4 }, { 0, 3, -1 }, { 0, -1, -1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tokens << " tokens, " << c.requested);
        FollowEngine engine(madeUpScript(int(c.tokens)));
        engine.acceptStable(words("zzz xxxx qqq wwww zxzx"));
        engine.reset(c.requested);
        const FollowState state = engine.state();
        EXPECT_EQ(state.tokenIndex, c.cursor);
        EXPECT_EQ(state.utf16Offset, c.cursor >= 0 ? engine.script()[c.cursor].utf16Range.end : 0);
        EXPECT_FALSE(state.isOffScript);
        EXPECT_EQ(state.confidence, 1.0);
        EXPECT_EQ(engine.consecutiveMisses(), 0);
        EXPECT_THAT(engine.recentSpokenWords(), IsEmpty());
    }
}

TEST(FollowEngineTest, PreviewLeavesTheEngineAlone)
{
    const TokenizedScript script = madeUpScript(400, { { 300, "fåglarna" } });
    const QStringList previewed = junkWords(8) << QStringLiteral("fåglarna");
    // From following and from off script (where the preview searches the whole script).
    for (const bool offScript : { false, true }) {
        SCOPED_TRACE(offScript);
        FollowEngine engine(script);
        FollowEngine twin(script);
        for (FollowEngine* e : { &engine, &twin }) {
            e->acceptStable(script.text().split(QLatin1Char(' ')).mid(0, 3));
            if (offScript)
                e->acceptStable(junkWords(5));
        }
        const FollowState before = engine.state();
        const QStringList recentBefore = engine.recentSpokenWords();
        const int missesBefore = engine.consecutiveMisses();

        EXPECT_EQ(engine.previewVolatile({}), before);
        EXPECT_EQ(engine.previewVolatile(previewed), twin.acceptStable(previewed));
        EXPECT_EQ(engine.state(), before);
        EXPECT_EQ(engine.recentSpokenWords(), recentBefore);
        EXPECT_EQ(engine.consecutiveMisses(), missesBefore);
    }
}

TEST(FollowEngineTest, WordsWithoutLettersChangeNothing)
{
    FollowEngine engine((TokenizedScript(QString::fromUtf8(nato))));
    engine.acceptStable(words("alfa bravo zzz"));
    const FollowState before = engine.state();
    EXPECT_EQ(engine.acceptStable({ QStringLiteral("—"), QStringLiteral("!?"), QString() }), before);
    EXPECT_THAT(engine.recentSpokenWords(),
        ElementsAre(QStringLiteral("alfa"), QStringLiteral("bravo"), QStringLiteral("zzz")));
    EXPECT_EQ(engine.consecutiveMisses(), 1);

    // An empty script follows nothing and keeps no words.
    FollowEngine empty((TokenizedScript()));
    EXPECT_EQ(empty.acceptStable(words("alfa bravo")), FollowState::initial());
    EXPECT_THAT(empty.recentSpokenWords(), IsEmpty());
}

TEST(FollowEngineTest, RecentWordsKeepTheLastSix)
{
    FollowEngine engine((TokenizedScript(QString::fromUtf8(nato))));
    engine.acceptStable(words("Alfa Bravo Charlie Delta Echo Foxtrot Golf Hotel"));
    EXPECT_EQ(engine.recentSpokenWords(), words("charlie delta echo foxtrot golf hotel"));
}
