// ctest-labels: speech
#include "platform/speech/SpeechModelInventory.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A model folder laid out like the system's: acoustic model inside, dictionary and language
// model beside it.
void makeModel(const QString& root, const QString& name, bool withDictionary = true)
{
    // Writes only what tells a model apart: the file contents are placeholders. The
    // "-phone.lm.bin" file also ends in ".lm.bin", so a search by that ending alone could take it
    // for the language model.
    const QDir dir(root + u'/' + name);
    QDir().mkpath(dir.filePath(QStringLiteral("acoustic")));
    test::writeAll(dir.filePath(QStringLiteral("acoustic/mdef")), "mdef");
    test::writeAll(dir.filePath(name + QStringLiteral("-phone.lm.bin")), "phones");
    test::writeAll(dir.filePath(name + QStringLiteral(".lm.bin")), "lm");
    if (withDictionary)
        test::writeAll(dir.filePath(QStringLiteral("words.dict")), "a AH\n");
}

} // namespace

TEST(SpeechModelInventoryTest, FindsAModelByLocaleThenByLanguage)
{
    test::TempDir user;
    test::TempDir system;
    // The Swedish model is in both folders, spelled "sv-SE" here and "sv-se" in the system's, so
    // the lookups below also show that case does not matter and that the folder's own spelling is
    // given back.
    makeModel(user.path(), QStringLiteral("sv-SE"));
    makeModel(user.path(), QStringLiteral("de"), false);
    makeModel(system.path(), QStringLiteral("en-us"));
    makeModel(system.path(), QStringLiteral("en-gb"));
    makeModel(system.path(), QStringLiteral("sv-se"));
    // The order of this list is the order of preference.
    const SpeechModelInventory inventory({ user.path(), system.path() });

    const auto english = inventory.find(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->locale, QStringLiteral("en-us"));
    EXPECT_EQ(english->acousticModel, system.path() + QStringLiteral("/en-us/acoustic"));
    EXPECT_EQ(english->dictionary, system.path() + QStringLiteral("/en-us/words.dict"));
    EXPECT_EQ(english->languageModel, system.path() + QStringLiteral("/en-us/en-us.lm.bin"));

    // No Australian model exists, so the language alone decides, and of the two English ones
    // "en-gb" is expected although "en-us" was made first.
    EXPECT_EQ(inventory.find(QLocale(QLocale::English, QLocale::Australia))->locale, QStringLiteral("en-gb"));
    // The data folder comes first: a model dropped there wins over the system's.
    EXPECT_EQ(inventory.find(QLocale(QLocale::Swedish, QLocale::Sweden))->acousticModel,
        user.path() + QStringLiteral("/sv-SE/acoustic"));
    // Finland's Swedish has no folder of its own and falls back to the same language.
    EXPECT_EQ(inventory.find(QLocale(QLocale::Swedish, QLocale::Finland))->locale, QStringLiteral("sv-SE"));
    // A folder without a dictionary is no model.
    EXPECT_FALSE(inventory.find(QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_FALSE(inventory.find(QLocale(QLocale::French, QLocale::France)));
    EXPECT_FALSE(inventory.find(QLocale::c()));
    // Five folders were made and "de" lacks its dictionary, which leaves four: the system's
    // "sv-se" is still listed although find() prefers the user's.
    EXPECT_EQ(inventory.models().size(), 4);
}

TEST(SpeechModelInventoryTest, TheSystemHasEnglishAndNothingElse)
{
    // Reads the models of the machine the test runs on, so it needs the English ones installed and
    // fails where a Swedish one has been added.
    const SpeechModelInventory inventory = SpeechModelInventory::installed();
    EXPECT_TRUE(inventory.find(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_TRUE(inventory.find(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    EXPECT_FALSE(inventory.find(QLocale(QLocale::Swedish, QLocale::Sweden)));
}
