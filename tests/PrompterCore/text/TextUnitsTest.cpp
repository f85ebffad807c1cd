// ctest-labels: core
#include "PrompterCore/text/TextUnits.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(TextUnitsTest, GraphemeClusters)
{
    const struct {
        QString text;
        qsizetype count;
        qsizetype firstTwoUnits; // UTF-16 length of the first two characters
    } cases[] = {
        { QString(), 0, 0 }, { QStringLiteral("abc"), 3, 2 },
        { QStringLiteral("a\r\nb"), 3, 3 }, // CR LF is one character
        { QStringLiteral("a\u0308bc"), 3, 3 }, // base letter plus combining mark
        { QStringLiteral("\U0001F600x"), 2, 3 }, // a surrogate pair
        { QStringLiteral("\U0001F1F8\U0001F1EAx"), 2, 5 }, // a flag: two regional indicators
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextUnits::graphemeCount(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(TextUnits::leftGraphemes(c.text, 2).size(), c.firstTwoUnits) << c.text.toStdString();
    }
    EXPECT_EQ(TextUnits::leftGraphemes(QStringLiteral("abc"), 0).size(), 0);
}

TEST(TextUnitsTest, NfcComposes)
{
    EXPECT_EQ(TextUnits::nfc(QStringLiteral("a\u0308r")), QStringLiteral("\u00e4r"));
    EXPECT_EQ(TextUnits::nfc(QStringLiteral("plain")), QStringLiteral("plain"));
}
