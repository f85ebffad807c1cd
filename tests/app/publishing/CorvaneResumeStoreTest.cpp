// ctest-labels: upload-rules
#include "app/publishing/CorvaneSettingsResumeStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::TempDir;

namespace {

const QString fingerprint = QString(64, QLatin1Char('a'));

class ResumeStoreTest : public ::testing::Test {
protected:
    // Counts the age back from the virtual clock, which no test here moves, so it is exact to the
    // second. A negative age puts updatedAt in the future.
    CorvaneResumeMetadata record(qint64 ageSeconds, std::optional<QUuid> exportID = std::nullopt) const
    {
        CorvaneResumeMetadata metadata;
        metadata.requestFingerprint = fingerprint;
        metadata.workspaceID = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
        metadata.idempotencyKey = QStringLiteral("0e0f1a2b-3c4d-4e5f-8a6b-7c8d9e0f1a2b");
        metadata.exportID = exportID;
        metadata.updatedAt = clock.now().addSecs(-ageSeconds);
        return metadata;
    }

    // Declaration order matters: settings needs the directory, and the store is built on settings
    // and clock, so the store is also destroyed before them.
    TempDir dir;
    Settings settings { dir.file(QStringLiteral("defaults.ini")) };
    VirtualClock clock;
    CorvaneSettingsResumeStore store { settings, clock };
};

} // namespace

// The limit is 8 x 86,400 = 691,200 seconds and the age must stay below it: 691,199 is kept,
// 691,200 is dropped. An age of -86,400, a record dated one day ahead, is kept too.
TEST_F(ResumeStoreTest, keepsRecordsYoungerThanEightDaysAndDropsOlderOnes)
{
    const struct {
        qint64 ageSeconds;
        bool kept;
    } cases[] = { { 0, true }, { 691'199, true }, { 691'200, false }, { 900'000, false }, { -86'400, true } };
    for (const auto& c : cases) {
        const CorvaneResumeMetadata saved = record(c.ageSeconds);
        store.save(saved);
        const std::optional<CorvaneResumeMetadata> loaded = store.load(fingerprint);
        EXPECT_EQ(loaded.has_value(), c.kept) << c.ageSeconds;
        if (loaded) {
            EXPECT_EQ(*loaded, saved) << c.ageSeconds;
        }
        // Once load() has returned, an expired record is gone from the settings as well, not just
        // hidden from the caller.
        EXPECT_EQ(settings.contains(CorvaneSettingsResumeStore::keyFor(fingerprint)), c.kept) << c.ageSeconds;
    }
}

TEST_F(ResumeStoreTest, writesTheExportIdOnlyWhenThereIsOne)
{
    // Spelled out instead of taken from keyFor(), so that a changed prefix fails here: records
    // saved under the old key would no longer be found.
    const QString key = QStringLiteral("velmora.corvane.exportSession.v1.") + fingerprint;
    store.save(record(10));
    const QJsonObject without = settings.json(key).value().object();
    EXPECT_FALSE(without.contains(QStringLiteral("exportID")));
    // record() parses the UUID from lower case; the stored form is upper case without braces.
    EXPECT_EQ(without.value(QStringLiteral("workspaceID")).toString(),
        QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
    EXPECT_EQ(store.load(fingerprint)->exportID, std::nullopt);

    const QUuid exportID = QUuid::createUuid();
    store.save(record(5, exportID));
    EXPECT_EQ(settings.json(key).value().object().value(QStringLiteral("exportID")).toString(),
        exportID.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(store.load(fingerprint)->exportID, exportID);

    store.remove(fingerprint);
    EXPECT_FALSE(settings.contains(key));
    EXPECT_EQ(store.load(fingerprint), std::nullopt);
}

TEST_F(ResumeStoreTest, readsAnUndecodableValueAsNoneAndLeavesItInPlace)
{
    const QString key = CorvaneSettingsResumeStore::keyFor(fingerprint);
    const QJsonObject good = record(0).toJson();
    QJsonObject noDate = good;
    noDate.remove(QStringLiteral("updatedAt"));
    QJsonObject badExport = good;
    badExport.insert(QStringLiteral("exportID"), QStringLiteral("not-a-uuid"));
    QJsonObject dateAsText = good;
    dateAsText.insert(QStringLiteral("updatedAt"), QStringLiteral("2026-12-16T10:00:00Z"));
    // Each value fails in its own way: broken JSON, an array instead of an object, no date, an
    // invalid export ID, a date given as text. The bad export ID rejects the whole record instead
    // of being read as absent.
    for (const QVariant& value : { QVariant(QStringLiteral("{ broken")), QVariant(QStringLiteral("[1, 2]")),
             QVariant(QString::fromUtf8(QJsonDocument(noDate).toJson())),
             QVariant(QString::fromUtf8(QJsonDocument(badExport).toJson())),
             QVariant(QString::fromUtf8(QJsonDocument(dateAsText).toJson())) }) {
        settings.setValue(key, value);
        EXPECT_EQ(store.load(fingerprint), std::nullopt) << value.toString().toStdString();
        // Unlike an expired record, which load() removes, an undecodable one is not deleted.
        EXPECT_EQ(settings.value(key), value);
    }
    // The next save for the fingerprint replaces it.
    store.save(record(0));
    EXPECT_TRUE(store.load(fingerprint).has_value());
}

TEST_F(ResumeStoreTest, keepsOneRecordPerFingerprint)
{
    CorvaneResumeMetadata first = record(0);
    CorvaneResumeMetadata second = record(0, QUuid::createUuid());
    second.idempotencyKey = QStringLiteral("second");
    CorvaneResumeMetadata other = record(0);
    other.requestFingerprint = QString(64, QLatin1Char('b'));
    // The save for another fingerprint comes between the two for the same one, so second must
    // replace first without touching other.
    store.save(first);
    store.save(other);
    store.save(second);
    EXPECT_EQ(store.load(fingerprint), second);
    EXPECT_EQ(store.load(other.requestFingerprint), other);
}
