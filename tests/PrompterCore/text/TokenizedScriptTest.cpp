// ctest-labels: core
#include "PrompterCore/text/TokenizedScript.h"

#include "support/QtPrinters.h"

#include <QSet>

#include <gmock/gmock.h>

using namespace velmora;
using ::testing::ElementsAre;

namespace {

// Checks how a script text is cut into tokens and what is derived from them: normalised words,
// UTF-16 ranges, paragraph starts, vocabulary and the list of words and phrases for a recogniser.
// The helper words pairs each token with the text under its range, and IsWord compares both
// halves, so a wrong range shows up as wrong text. Later tests work through the ordering and
// scoring rules with small texts whose results can be counted by hand.
struct Word {
    QString normalized;
    QString covered; // the text under the token's range
};

// The ranges are half-open with begin and end, while mid wants a start and a length, hence
// length() for the second argument.
std::vector<Word> words(const TokenizedScript& script)
{
    std::vector<Word> out;
    for (const ScriptToken& token : script.tokens())
        out.push_back({ token.normalized, script.text().mid(token.utf16Range.begin, token.utf16Range.length()) });
    return out;
}

// The arguments are narrow literals, which QString reads as UTF-8, so words such as "världen" can
// be written plainly in the expectations.
MATCHER_P2(IsWord, normalized, covered, "")
{
    return arg.normalized == QString(normalized) && arg.covered == QString(covered);
}

} // namespace

TEST(TokenizedScriptTest, TokensCarryNormalisedFormsAndUtf16Ranges)
{
    const TokenizedScript script(QStringLiteral("Hej, världen! Don't stop."));
    EXPECT_THAT(words(script),
        ElementsAre(
            IsWord("hej", "Hej"), IsWord("världen", "världen"), IsWord("dont", "Don't"), IsWord("stop", "stop")));
    // "Don't" starts at unit 14 and is five units long. The apostrophe counts in the range
    // although the normalised form drops it.
    EXPECT_EQ(script[2].utf16Range, (Utf16Range { 14, 19 }));
}

TEST(TokenizedScriptTest, RangesAreUtf16OffsetsPastAstralCharacters)
{
    // U+1F600 takes two UTF-16 code units; the next word starts after both.
    const TokenizedScript script(QStringLiteral("ok \U0001F600 ja"));
    // The emoji gives no token of its own, which leaves only the two words.
    ASSERT_EQ(script.size(), 2);
    EXPECT_EQ(script[1].utf16Range, (Utf16Range { 6, 8 }));
}

TEST(TokenizedScriptTest, NormaliseTable)
{
    // normalize takes one word and drops whatever is neither letter nor digit, which is why
    // "väl-känd" becomes one word here while the tokenizer splits it at the hyphen. A word with
    // nothing left gives an empty string.
    const struct {
        QString word;
        QString expected;
    } cases[] = {
        { QStringLiteral("Åre"), QStringLiteral("åre") },
        { QStringLiteral("Don't"), QStringLiteral("dont") },
        { QStringLiteral("2024"), QStringLiteral("2024") },
        { QStringLiteral("e\u0301"), QStringLiteral("\u00e9") }, // decomposed é composes
        { QStringLiteral("\u2014"), QString() }, // a dash alone
        { QStringLiteral("kö"), QStringLiteral("kö") }, // diacritics stay
        { QStringLiteral("väl-känd"), QStringLiteral("välkänd") },
        { QStringLiteral("STRASSE"), QStringLiteral("strasse") },
        { QStringLiteral("ÖVER"), QStringLiteral("över") },
        { QStringLiteral("\u0130"), QStringLiteral("i\u0307") }, // full, locale-independent lower-casing
        { QStringLiteral("\U0001F600"), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TokenizedScript::normalize(c.word), c.expected) << c.word.toStdString();
}

TEST(TokenizedScriptTest, DecomposedAndPrecomposedTextsGiveEqualTokens)
{
    const TokenizedScript decomposed(QStringLiteral("Sa\u0308ng och da\u0308rmed"));
    const TokenizedScript precomposed(QStringLiteral("S\u00e4ng och d\u00e4rmed"));
    // Asserted before the loop, which reads tokens 0 to 2 by index.
    ASSERT_EQ(decomposed.size(), 3);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_EQ(decomposed[i].normalized, precomposed[i].normalized);
    // The ranges still describe the text as written.
    EXPECT_EQ(decomposed[0].utf16Range, (Utf16Range { 0, 5 }));
    // The same word is one unit shorter here, because "ä" is a single unit instead of a letter and
    // a combining mark.
    EXPECT_EQ(precomposed[0].utf16Range, (Utf16Range { 0, 4 }));
}

TEST(TokenizedScriptTest, HyphenatedPairsAreTwoWordsAndPunctuationIsNone)
{
    // A hyphen separates words, but a full stop between digits doesn't: "10.30" stays one token,
    // covers all five units and is normalised to "1030".
    EXPECT_THAT(words(TokenizedScript(QStringLiteral("väl-känd, 10.30!"))),
        ElementsAre(IsWord("väl", "väl"), IsWord("känd", "känd"), IsWord("1030", "10.30")));
}

TEST(TokenizedScriptTest, EmptyAndPunctuationOnlyTexts)
{
    for (const QString& text : { QString(), QStringLiteral(" ,.;— !? \n\n") }) {
        const TokenizedScript script(text);
        EXPECT_TRUE(script.isEmpty());
        // An empty script answers 0 here as well, so a caller must check isEmpty before using the
        // answer as a token index.
        EXPECT_EQ(script.paragraphStartTokenIndex(3), 0);
        EXPECT_TRUE(script.vocabulary(10).isEmpty());
        EXPECT_TRUE(script.recognitionContext(10).isEmpty());
        EXPECT_EQ(TokenizedScript::wordCount(text), 0);
    }
}

TEST(TokenizedScriptTest, CopiesShareTheTokenList)
{
    const TokenizedScript script(QStringLiteral("one two three"));
    const TokenizedScript copy = script;
    // Compares addresses, not contents: tokens() must refer to storage that both objects share,
    // and a copied list would fail even with equal words.
    EXPECT_EQ(&script.tokens(), &copy.tokens());
}

TEST(TokenizedScriptTest, ParagraphStarts)
{
    // tokens:                       0   1          2     3           4    5
    const QString lf = QStringLiteral("One two\nthree\n\nfour five\n \t\nsix");
    // In lf the break between "two" and "three" is single and starts nothing. The empty line makes
    // "four", token 3, a start, and the line holding only a blank and a tab counts as empty too,
    // so "six", token 5, is the next.
    const struct {
        QString text;
        std::vector<qsizetype> starts; // expected answer for each index 0..n-1
    } cases[] = {
        { lf, { 0, 0, 0, 3, 3, 5 } },
        { QString(lf).replace(QLatin1String("\n"), QLatin1String("\r\n")), { 0, 0, 0, 3, 3, 5 } },
        { QString(lf).replace(QLatin1String("\n"), QLatin1String("\r")), { 0, 0, 0, 3, 3, 5 } },
        { QStringLiteral("a\nb\nc"), { 0, 0, 0 } }, // single line breaks: one paragraph
        { QStringLiteral("a\r\nb\r\nc"), { 0, 0, 0 } }, // CR LF alone is no blank line
        { QStringLiteral("\n\nfirst\n\n\n\nsecond"), { 0, 1 } }, // a blank line before the first word
    };
    for (const auto& c : cases) {
        const TokenizedScript script(c.text);
        ASSERT_EQ(script.size(), qsizetype(c.starts.size())) << c.text.toStdString();
        for (qsizetype i = 0; i < script.size(); ++i)
            EXPECT_EQ(script.paragraphStartTokenIndex(i), c.starts[size_t(i)])
                << c.text.toStdString() << " index " << i;
    }
    const TokenizedScript script(lf);
    // Indices outside the script are answered as the nearest token would be: -4 like token 0, and
    // 99 like token 5, which starts its own paragraph.
    EXPECT_EQ(script.paragraphStartTokenIndex(-4), 0);
    EXPECT_EQ(script.paragraphStartTokenIndex(99), 5);
}

TEST(TokenizedScriptTest, VocabularyIsDistinctLongWordsLongestFirstStable)
{
    const TokenizedScript script(QStringLiteral("Ett två tre fyra fem sex sju åtta nio tio elva tolv tretton. "
                                                "Fyra fyra FYRA. Tretton igen, äpple och päron; ab x"));
    // Words below three characters, "ab" and "x", are left out, and the repeats of "fyra" and
    // "tretton" count once whatever their case. Words of equal length keep the order of their
    // first appearance, so "fyra" precedes "åtta" and "igen".
    EXPECT_THAT(script.vocabulary(100),
        ElementsAre("tretton", "äpple", "päron", "fyra", "åtta", "elva", "tolv", "igen", "ett", "två", "tre", "fem",
            "sex", "sju", "nio", "tio", "och"));
    // The limit cuts the sorted list, so it keeps the longest words and not the first ones in the
    // text.
    EXPECT_THAT(script.vocabulary(2), ElementsAre("tretton", "äpple"));
    EXPECT_TRUE(script.vocabulary(0).isEmpty());
}

TEST(TokenizedScriptTest, VocabularyCountsCharactersNotCodeUnits)
{
    // "e" + combining acute is one character after composition; "a\u0308b" is two characters
    // even though nothing composes it further.
    const TokenizedScript script(QStringLiteral("xe\u0301 a\u0308b abc"));
    EXPECT_THAT(script.vocabulary(10), ElementsAre("abc"));
}

TEST(TokenizedScriptTest, RecognitionContextMixesWordsAndScoredPhrases)
{
    const TokenizedScript script(QStringLiteral("the teleprompter follows you. the teleprompter follows you. "
                                                "the teleprompter follows you. a camera sees everything"));
    // Seven distinct words have three characters or more, and six places go to words. "the" and
    // "you" tie for the last one, and "the" comes earlier in the text.
    const QStringList context = script.recognitionContext(10);
    // ceil(10 * 0.6) = 6 words first, longest first.
    EXPECT_THAT(context.mid(0, 6), ElementsAre("teleprompter", "everything", "follows", "camera", "sees", "the"));
    // Thrice-repeated three-word phrases score 4*12 + 22 + 60 = 130, ahead of every phrase seen
    // once; of two equal scores the earlier start comes first.
    EXPECT_THAT(context.mid(6, 2), ElementsAre("the teleprompter follows", "teleprompter follows you"));
    // The four places the words leave are all filled with phrases.
    EXPECT_EQ(context.size(), 10);
    EXPECT_EQ(QSet<QString>(context.begin(), context.end()).size(), context.size());
}

TEST(TokenizedScriptTest, RecognitionContextLimits)
{
    const TokenizedScript shortWords(QStringLiteral("one two three four five six seven"));
    const QStringList context = shortWords.recognitionContext(100);
    for (const QString& entry : context)
        EXPECT_FALSE(entry.contains(QLatin1Char(' '))) << "no phrases when every word is 5 characters or fewer";
    // The word share of 100 would be 60, but the text has only seven words, and the unused places
    // stay empty.
    EXPECT_EQ(context.size(), 7);

    const TokenizedScript script(QStringLiteral("alpha beta gammadelta epsilon zeta"));
    // ceil(1 * 0.6) = 1, so a single place goes to a word and none is left for a phrase.
    EXPECT_THAT(script.recognitionContext(1), ElementsAre("gammadelta"));
    EXPECT_TRUE(script.recognitionContext(0).isEmpty());
    EXPECT_TRUE(script.recognitionContext(-3).isEmpty());
    // One-letter words are too short for the vocabulary and give no phrases either, so the list
    // stays empty despite the free place.
    EXPECT_TRUE(TokenizedScript(QStringLiteral("a b c")).recognitionContext(1).isEmpty());
}

TEST(TokenizedScriptTest, RepeatedPhraseBeatsSinglePhrasesWithin60Points)
{
    // "abcdef xy" twice scores 4*6+8+30 = 62; "abcdefghijkl xy" once scores 4*12+14 = 62 too and
    // starts later, so the repeated one comes first; a single one 61 points higher would win.
    const TokenizedScript script(QStringLiteral("abcdef xy abcdef xy abcdefghijkl xy"));
    // A limit of 20 leaves room for both phrases, so their order is decided by the score alone.
    const QStringList context = script.recognitionContext(20);
    const auto at = [&](const char* phrase) { return context.indexOf(QString::fromUtf8(phrase)); };
    // indexOf gives -1 for a missing phrase, which would pass the comparison below as the earlier
    // one, so presence is asserted first.
    ASSERT_GE(at("abcdef xy"), 0);
    ASSERT_GE(at("abcdefghijkl xy"), 0);
    EXPECT_LT(at("abcdef xy"), at("abcdefghijkl xy"));
}
