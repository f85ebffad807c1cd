// ctest-labels: hardening
#include "PrompterCore/stores/ScriptStore.h"

#include "platform/clock/VirtualClock.h"
#include "platform/dates/InternetDate.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// One stored script whose dates are `created` and `updated` as the file holds them.
QByteArray scriptsFile(const QByteArray& created, const QByteArray& updated)
{
    // The dates are pasted in without quotes, so a caller can pass a quoted text or a bare number
    // and test both forms the store reads.
    return R"([{"id": "6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22", "title": "Kept", "body": "Text", "createdAt": )" + created
        + R"(, "updatedAt": )" + updated + "}]";
}

class ScriptStoreHardeningTest : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after `dir`, which must exist before a path can be made in it.
    const QString path = dir.file(QStringLiteral("scripts.json"));
    VirtualClock clock;
};

} // namespace

// What is read is written back in a form that is read again, at every edge of the date range;
// what lies beyond the edges is refused when read, so no bad date is ever written.
TEST_F(ScriptStoreHardeningTest, EveryLoadedScriptSurvivesBeingWrittenBack)
{
    // Seconds count from the start of 2001, so this is a large negative number: 730485 days before
    // it, or -63113904000.
    const double firstSecond = InternetDate::toReferenceSeconds(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    // Offsets are judged by the moment they stand for in UTC. 02:00+02:00 on the first day is
    // exactly the first second and loads, while 00:30+01:00 falls half an hour before year 1. At
    // the other end 20:00-03:59 is 23:59 on the last day, but 23:30-01:00 is already 00:30 in year
    // 10000.
    const struct {
        const char* name;
        QByteArray created;
        QByteArray updated;
        bool loads;
    } cases[] = {
        { "the edges as text", R"("0001-01-01T00:00:00Z")", R"("9999-12-31T23:59:59Z")", true },
        { "offsets at the edges", R"("0001-01-01T02:00:00+02:00")", R"("9999-12-31T20:00:00-03:59")", true },
        { "the first second as seconds", QByteArray::number(firstSecond, 'f', 3), "0", true },
        { "an offset past the last second", "0", R"("9999-12-31T23:30:00-01:00")", false },
        { "an offset before the first second", R"("0001-01-01T00:30:00+01:00")", "0", false },
        { "seconds past year 9999", "0", "3.2e11", false },
        { "huge seconds", "1e300", "0", false },
        { "hugely negative seconds", "-1e300", "0", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so a ".corrupt" copy left by one case cannot be taken for
        // that of another.
        TempDir fresh;
        const QString file = fresh.file(QStringLiteral("scripts.json"));
        const QByteArray content = scriptsFile(c.created, c.updated);
        writeAll(file, content);
        {
            // The inner scope ends this store before the next one opens the same file, so the
            // second read depends on the disk alone.
            ScriptStore store(file, clock);
            const QList<Script> loaded = await(store.load());
            ASSERT_EQ(loaded.size(), 1);
            // A refused file is replaced by the sample, which is also one script, so the size
            // cannot tell the outcomes apart and the title has to.
            EXPECT_EQ(loaded.first().title, c.loads ? QStringLiteral("Kept") : Script::sample(clock).title);
            EXPECT_EQ(QFileInfo::exists(file + QStringLiteral(".corrupt")), !c.loads);
            // Any change writes the whole list back.
            await(store.remove(QUuid::createUuid()));
            // A date that was read but could not be written would show up here.
            EXPECT_TRUE(store.lastWriteError().isEmpty()) << store.lastWriteError().toStdString();
        }
        ScriptStore next(file, clock);
        const QList<Script> reloaded = await(next.load());
        // Holds for refused files too: after the bad one is moved aside, the sample stands in its
        // place and must read cleanly.
        EXPECT_TRUE(next.readError().isEmpty()) << "the written file reads again: " << readAll(file).toStdString();
        ASSERT_EQ(reloaded.size(), 1);
        EXPECT_EQ(reloaded.first().title, c.loads ? QStringLiteral("Kept") : Script::sample(clock).title);
    }
}

TEST_F(ScriptStoreHardeningTest, AScriptWithADateThatCannotBeStoredIsRefused)
{
    ScriptStore store(path, clock);
    // There is no file yet, so this seeds the sample, and `before` holds that one script.
    const QList<Script> before = await(store.load());
    QSignalSpy failed(&store, &ScriptStore::writeFailed);
    // Year 12000 is a valid QDateTime but lies beyond year 9999, the last the file can hold.
    const QDateTime far(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC);

    Script script { QUuid::createUuid(), QStringLiteral("Far"), QStringLiteral("Text"), std::nullopt, far, far };
    // A refused upsert returns the list as it was, so the bad script is kept neither in memory nor
    // in the file.
    EXPECT_EQ(await(store.upsert(script)), before);
    EXPECT_FALSE(await(store.applyRemote(script)));
    // A null date has no written form either and is refused in the same way.
    script.createdAt = QDateTime();
    EXPECT_EQ(await(store.upsert(script)), before);
    // One signal for each refusal: two upserts and one remote change.
    EXPECT_EQ(failed.count(), 3);
    // The message names the script by its id in the form the file uses, upper case without braces.
    EXPECT_TRUE(store.lastWriteError().contains(script.id.toString(QUuid::WithoutBraces).toUpper()));

    ScriptStore next(path, clock);
    EXPECT_EQ(await(next.load()), before) << "the file still holds what it held, and reads";
    EXPECT_TRUE(next.readError().isEmpty());
}

TEST_F(ScriptStoreHardeningTest, AMovedAsideFileIsToldWithWhereTheCopyIsKept)
{
    // This is 00:30 in year 10000 in UTC, so the JSON is well formed and the date alone makes the
    // file bad.
    const QByteArray bad = scriptsFile("0", R"("9999-12-31T23:30:00-01:00")");
    writeAll(path, bad);
    ScriptStore store(path, clock);
    // The spies are connected before load(), because the signals are sent while it runs.
    QSignalSpy movedAside(&store, &FileStore::movedAside);
    QSignalSpy readFailed(&store, &FileStore::readFailed);

    EXPECT_EQ(await(store.load()), QList<Script> { Script::sample(clock) });
    const QString copy = path + QStringLiteral(".corrupt");
    ASSERT_EQ(movedAside.count(), 1);
    EXPECT_EQ(movedAside.first().at(0).toString(), path);
    EXPECT_EQ(movedAside.first().at(1).toString(), copy);
    // The copy holds the very bytes that were refused, so nothing the user had is lost.
    EXPECT_EQ(readAll(copy), bad);
    EXPECT_EQ(readFailed.count(), 0) << "the store goes on with a new file";

    // The read error stays for the application to show, also after the next change.
    await(store.upsert(Script {
        QUuid::createUuid(), QStringLiteral("Ny"), QStringLiteral("Text"), std::nullopt, clock.now(), clock.now() }));
    EXPECT_TRUE(store.readError().contains(path)) << store.readError().toStdString();
    EXPECT_TRUE(store.readError().contains(copy)) << store.readError().toStdString();
    // The later write replaced a good file, so nothing more was moved aside.
    EXPECT_EQ(movedAside.count(), 1);

    // A second bad file keeps the first copy under a time-stamped name; the signal names the new one.
    writeAll(path, "not json");
    ScriptStore again(path, clock);
    // A new store needs its own spy; the earlier one listens to the first store.
    QSignalSpy movedAgain(&again, &FileStore::movedAside);
    await(again.load());
    ASSERT_EQ(movedAgain.count(), 1);
    EXPECT_EQ(movedAgain.first().at(1).toString(), copy);
    // The plain ".corrupt" name belongs to the latest bad file, so its content is now the second
    // one.
    EXPECT_EQ(readAll(copy), "not json");
}
