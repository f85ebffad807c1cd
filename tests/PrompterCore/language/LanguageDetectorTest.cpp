// ctest-labels: core
#include "PrompterCore/language/LanguageDetector.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Each sample runs to a few sentences, since a text as short as three words is not detected
// reliably and gets the fallback locale.
const QString english
    = QStringLiteral("Start voice following and read this text out loud at your own pace. The text scrolls as you "
                     "speak, pauses when you pause, and waits calmly if you start improvising off script.");
const QString swedish
    = QStringLiteral("Starta röstföljning och läs den här texten högt i din egen takt. Texten scrollar när du talar, "
                     "pausar när du pausar, och väntar lugnt om du börjar improvisera utanför manus.");
const QString german
    = QStringLiteral("Die Sprecherin liest den Text laut vor, und der Text rollt mit, während sie spricht. Wenn sie "
                     "eine Pause macht, wartet das Programm geduldig auf den nächsten Satz.");

} // namespace

TEST(LanguageDetectorTest, LocalesByLanguage)
{
    // The fallback is en-US while detected English is plain en, so the table can tell a guess from
    // a default. Swedish is expected with its region, German without.
    const struct {
        QString text;
        QString locale;
    } cases[] = {
        { QString(), QStringLiteral("en-US") },
        { QStringLiteral("   \n\t  "), QStringLiteral("en-US") },
        { QStringLiteral("hej min vän"), QStringLiteral("en-US") }, // too short to be reliable
        { english, QStringLiteral("en") },
        { swedish, QStringLiteral("sv-SE") },
        { german, QStringLiteral("de") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageDetector::locale(c.text), c.locale) << c.text.toStdString();
}

TEST(LanguageDetectorTest, OnlyTheFirst2000CharactersCount)
{
    QString text;
    while (text.size() < 2000)
        text += english + QLatin1Char(' ');
    // Cutting at exactly 2000 makes all the Swedish start beyond the limit. It adds 30 times 173,
    // or 5190 characters, so a detector that read the whole text would see far more Swedish than
    // English.
    text.truncate(2000);
    const QString mixed = text + QStringLiteral(" ") + swedish.repeated(30);
    EXPECT_EQ(LanguageDetector::locale(mixed), QStringLiteral("en"));
    // The same Swedish text moved to the front decides the other way.
    EXPECT_EQ(LanguageDetector::locale(swedish.repeated(30) + text), QStringLiteral("sv-SE"));
}
