// ctest-labels: talk-prompts
#include "PrompterCore/talks/TalkPromptDocument.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Builds talks in memory and checks how a prompt document joins the slides' prompts into one text
// and maps its tokens back to slides. The document is built from the talk that talkOf makes, and
// words flattens its tokens for comparison. The tests then compare text ranges, token ranges and
// the slide to show for a spoken token, down to a talk with no slides.
Talk talkOf(const QList<SlidePrompt>& prompts)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    for (const SlidePrompt& prompt : prompts)
        talk.slides.append(Slide { QUuid::createUuid(), SlideLayout::Statement, {}, {}, {}, std::nullopt, prompt });
    return talk;
}

// Keeps token order, so a position in the result is the token index that slideTokenRanges and
// firstToken speak of.
QStringList words(const TokenizedScript& script)
{
    QStringList result;
    for (const ScriptToken& token : script.tokens())
        result.append(token.normalized);
    return result;
}

} // namespace

TEST(TalkPromptDocumentTest, ThreeSlidesBecomeOneFollowedText)
{
    const TalkPromptDocument document(talkOf({ SlidePrompt::script(QStringLiteral("\n  Hej där.\n\n")),
        SlidePrompt::free(), SlidePrompt::script(QStringLiteral("Nästa bild.")) }));
    EXPECT_EQ(document.tokenized().text(), QStringLiteral("Hej där.\n\n\n\nNästa bild."));
    // The first script is trimmed to 8 units, and each slide boundary adds two line feeds. The
    // free slide is therefore the empty range at 10, and the 11 units of the last script run from
    // 12 to 23.
    EXPECT_EQ(document.slideTextRanges(), (QList<Utf16Range> { { 0, 8 }, { 10, 10 }, { 12, 23 } }));
    EXPECT_EQ(words(document.tokenized()), (QStringList { "hej", "där", "nästa", "bild" }));
    // Ranges are half-open: the free slide owns nothing between its neighbours, and the last slide
    // owns tokens 2 and 3.
    EXPECT_EQ(document.slideTokenRanges(), (QList<TokenRange> { { 0, 2 }, { 2, 2 }, { 2, 4 } }));
    EXPECT_EQ(document.prompts().size(), 3);

    EXPECT_EQ(document.firstToken(0), 0);
    EXPECT_EQ(document.firstToken(1), std::nullopt) << "a free slide has no words";
    EXPECT_EQ(document.firstToken(2), 2);
    EXPECT_EQ(document.firstToken(3), std::nullopt);
    EXPECT_EQ(document.firstToken(-1), std::nullopt);
    EXPECT_EQ(document.slideIndex(3), 2);
    // There are four tokens, so 4 is one past the end and belongs to no slide.
    EXPECT_EQ(document.slideIndex(4), std::nullopt);

    const struct {
        qsizetype current;
        qsizetype token;
        std::optional<qsizetype> answer;
    } cases[] = {
        { 0, 0, std::nullopt }, // inside the shown slide
        { 0, 1, 1 }, // its last word, and the next slide is not a script
        { 1, 2, 2 }, // the voice reaches the next script slide
        { 0, 2, 2 }, // past the free slide directly
        { 2, 1, std::nullopt }, // never backwards
        { 2, 3, std::nullopt }, // the last word of the last slide
        { 1, 1, std::nullopt }, // a free slide is left by hand
        { 0, -1, std::nullopt },
        { 7, 1, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(document.slideToShow(c.current, c.token), c.answer) << c.current << ", " << c.token;
}

TEST(TalkPromptDocumentTest, KeywordSlidesAreBulletListsOfTokens)
{
    const TalkPromptDocument document(talkOf({ SlidePrompt::script(QStringLiteral("Om priset.")),
        SlidePrompt::keywords({ QStringLiteral("Pris"), QStringLiteral("Kvalitet") }),
        SlidePrompt::script(QStringLiteral("Slut.")) }));
    // Each keyword gets its own line, and the bullet sign gives no token, so "pris" is token 2 and
    // "kvalitet" token 3.
    EXPECT_EQ(document.tokenized().text(), QStringLiteral("Om priset.\n\n\u2022 Pris\n\u2022 Kvalitet\n\nSlut."));
    EXPECT_EQ(words(document.tokenized()), (QStringList { "om", "priset", "pris", "kvalitet", "slut" }));
    EXPECT_EQ(document.slideTokenRanges(), (QList<TokenRange> { { 0, 2 }, { 2, 4 }, { 4, 5 } }));
    EXPECT_EQ(document.slideToShow(0, 1), 1) << "on to the keyword slide after the script's last word";
    EXPECT_EQ(document.slideToShow(0, 3), std::nullopt) << "the voice moves into script slides only";
    EXPECT_EQ(document.slideToShow(1, 3), std::nullopt) << "a keyword slide is left by hand";
    // Token 4, "slut", lies in the next script slide, so the voice can leave a keyword slide by
    // reaching a later script.
    EXPECT_EQ(document.slideToShow(1, 4), 2);
}

TEST(TalkPromptDocumentTest, ATalkWithoutSlidesHasNothingToFollow)
{
    const TalkPromptDocument document(talkOf({}));
    EXPECT_TRUE(document.tokenized().text().isEmpty());
    EXPECT_TRUE(document.tokenized().isEmpty());
    EXPECT_TRUE(document.slideTextRanges().isEmpty());
    EXPECT_EQ(document.firstToken(0), std::nullopt);
    EXPECT_EQ(document.slideToShow(0, 0), std::nullopt);
}
