// ctest-labels: core
#include "platform/settings/Settings.h"

#include "support/QtPrinters.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;

// Two Settings objects share one ini file. The first lives in the inner block and is gone before
// the second opens, so what the second reads has come from the file and not from the first one's
// memory.
TEST(SettingsTest, DottedKeysRoundTripAndEqualValuesAreNotWritten)
{
    test::TempDir dir;
    const QString ini = dir.file(QStringLiteral("settings.ini"));
    {
        Settings settings(ini);
        // The spy counts real changes: of the four writes below only the first of each equal pair
        // counts, so it must stand at 2, and setJson has to compare documents as setValue compares
        // values.
        QSignalSpy changed(&settings, &Settings::valueChanged);
        EXPECT_TRUE(settings.setValue(QStringLiteral("prompter.mirror"), true));
        EXPECT_FALSE(settings.setValue(QStringLiteral("prompter.mirror"), true));
        EXPECT_TRUE(
            settings.setJson(QStringLiteral("prompterPlayback.v1"), QJsonDocument(QJsonObject { { "pace", 140 } })));
        EXPECT_FALSE(
            settings.setJson(QStringLiteral("prompterPlayback.v1"), QJsonDocument(QJsonObject { { "pace", 140 } })));
        EXPECT_EQ(changed.count(), 2);
        settings.remove(QStringLiteral("velmora.target.ABC"));
        EXPECT_EQ(changed.count(), 2) << "removing a missing key does nothing";
        EXPECT_EQ(failureOf(settings.sync()), std::nullopt);
    }
    Settings reopened(ini);
    EXPECT_TRUE(reopened.value(QStringLiteral("prompter.mirror")).toBool());
    const auto record = reopened.json(QStringLiteral("prompterPlayback.v1"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->object().value(QStringLiteral("pace")).toInt(), 140);
    EXPECT_FALSE(reopened.json(QStringLiteral("missing")).has_value());

    // Text that does not parse reads as nothing, just like a missing key, so a caller of json()
    // has one case to handle.
    reopened.setValue(QStringLiteral("broken.v1"), QStringLiteral("{not json"));
    EXPECT_FALSE(reopened.json(QStringLiteral("broken.v1")).has_value());
}

TEST(SettingsTest, SyncSaysWhenTheDefaultsCannotBeWritten)
{
    test::TempDir dir;
    // A file where the folder should be: nothing can be written there, whoever runs the test.
    test::writeAll(dir.file(QStringLiteral("blocked")), "not a folder");
    // Neither opening the file nor setting the value reports the trouble here; only sync() does,
    // with the path in its detail.
    Settings settings(dir.file(QStringLiteral("blocked/settings.ini")));
    settings.setValue(QStringLiteral("prompter.mirror"), true);
    const Result<void> synced = settings.sync();
    ASSERT_FALSE(synced);
    EXPECT_EQ(synced.failure().kind, CommonFailure::Io);
    EXPECT_TRUE(synced.detail().contains(QStringLiteral("blocked/settings.ini"))) << synced.detail().toStdString();
}
