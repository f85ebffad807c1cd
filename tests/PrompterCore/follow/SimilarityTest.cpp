// ctest-labels: follow
#include "PrompterCore/follow/Similarity.h"

#include <QString>

#include <gtest/gtest.h>

using namespace velmora;

TEST(SimilarityTest, ScoreTable)
{
    const struct {
        QString a;
        QString b;
        double expected;
    } cases[] = {
        { QStringLiteral("hund"), QStringLiteral("hund"), 1.0 },
        { QString(), QStringLiteral("hund"), 0.0 },
        { QString(), QString(), 1.0 },
        // Spoken equivalents.
        { QStringLiteral("mig"), QStringLiteral("mej"), 0.96 },
        { QStringLiteral("20"), QStringLiteral("tjugo"), 0.96 },
        { QStringLiteral("dem"), QStringLiteral("dom"), 0.96 },
        { QStringLiteral("någon"), QStringLiteral("nån"), 0.96 },
        { QStringLiteral("hundra"), QStringLiteral("100"), 0.96 },
        // Different groups fall through to the edit distance: three edits over three characters.
        { QStringLiteral("de"), QStringLiteral("mig"), 0.0 },
        { QStringLiteral("20"), QStringLiteral("30"), 0.5 },
        // Prefixes of at least four characters.
        { QStringLiteral("sverige"), QStringLiteral("sveriges"), 1.0 - 0.06 },
        { QStringLiteral("kall"), QStringLiteral("kalla"), 1.0 - 0.06 },
        { QStringLiteral("test"), QStringLiteral("testerna"), 0.82 },
        { QStringLiteral("abc"), QStringLiteral("abcd"), 0.75 },
        // Edit distance over the longer length.
        { QStringLiteral("katt"), QStringLiteral("hatt"), 0.75 },
        { QStringLiteral("katt"), QStringLiteral("tack"), 0.25 },
        { QStringLiteral("matsal"), QStringLiteral("mat"), 0.5 },
        // Letters outside Latin-1 are single characters too.
        { QStringLiteral("привет"), QStringLiteral("приветы"), 1.0 - 0.06 },
        { QStringLiteral("köket"), QStringLiteral("koket"), 0.8 },
        // Astral letters: one code point, one character, two UTF-16 units.
        { QStringLiteral("\U0001D51E\U0001D51F\U0001D520\U0001D521"), QStringLiteral("\U0001D51E\U0001D51F\U0001D520"),
            0.75 },
        // A letter with a combining mark that has no composed form is one character of two code
        // points: the distance counts code points, the length characters.
        { QStringLiteral("x\u0331x\u0331"), QStringLiteral("yy"), 1.0 - 4.0 / 2.0 },
        // A prefix that ends inside a character is no prefix: two insertions over five characters.
        { QStringLiteral("abcx"), QStringLiteral("abcx\u0331y"), 0.6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.a + u'/' + c.b).toStdString());
        EXPECT_DOUBLE_EQ(Similarity::score(c.a, c.b), c.expected);
        EXPECT_EQ(Similarity::score(c.b, c.a), Similarity::score(c.a, c.b));
    }
}

TEST(SimilarityTest, MeasuredWordsScoreAsPlainOnes)
{
    const QString a = QStringLiteral("fåglarna");
    const QString b = QStringLiteral("fåglar");
    const QString c = QStringLiteral("fa\u0331glarna");
    EXPECT_EQ(Similarity::measure(c).characters, 8);
    EXPECT_EQ(Similarity::score(Similarity::measure(a), Similarity::measure(b)), Similarity::score(a, b));
    EXPECT_EQ(Similarity::score(Similarity::measure(a), Similarity::measure(c)), Similarity::score(a, c));
}
