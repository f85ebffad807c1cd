// ctest-labels: core
#include "platform/settings/Settings.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;

TEST(SettingsTest, DottedKeysRoundTripAndEqualValuesAreNotWritten)
{
    test::TempDir dir;
    const QString ini = dir.file(QStringLiteral("settings.ini"));
    {
        Settings settings(ini);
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
        EXPECT_TRUE(settings.sync());
    }
    Settings reopened(ini);
    EXPECT_TRUE(reopened.value(QStringLiteral("prompter.mirror")).toBool());
    const auto record = reopened.json(QStringLiteral("prompterPlayback.v1"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->object().value(QStringLiteral("pace")).toInt(), 140);
    EXPECT_FALSE(reopened.json(QStringLiteral("missing")).has_value());

    reopened.setValue(QStringLiteral("broken.v1"), QStringLiteral("{not json"));
    EXPECT_FALSE(reopened.json(QStringLiteral("broken.v1")).has_value());
}
