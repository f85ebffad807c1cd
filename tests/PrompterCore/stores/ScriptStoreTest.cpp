// ctest-labels: scripts
#include "PrompterCore/stores/ScriptStore.h"
#include "PrompterCore/documents/PreferredLanguages.h"

#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/Ids.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using velmora::test::await;
using velmora::test::ids;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// The dates are fixed and whole seconds, so they come back equal after being written as text. Both
// start out the same, which lets a test see when upsert() stamps `updatedAt` and leaves
// `createdAt` alone.
Script makeScript(const QString& title, std::optional<QString> language = std::nullopt)
{
    const QDateTime created(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
    return Script { QUuid::createUuid(), title, title + QStringLiteral(" body"), std::move(language), created,
        created };
}

// Holds one date as seconds and one as text, so both forms are read. Tests spoil it by replacing
// exact pieces of this text; if the spacing changes, a replacement finds nothing and the script
// stays good.
const QByteArray goodScript = R"({"id": "6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22", "title": "Kept", "body": "Text",
    "createdAt": 0, "updatedAt": "2024-03-05T10:20:30Z"})";

// Each test gets its own folder and a clock that moves only when told to, so stamped times can be
// compared exactly.
class ScriptStoreTest : public ::testing::Test {
protected:
    // The override is static and outlives the test, so it is cleared here to keep it from choosing
    // the sample language in later tests.
    void TearDown() override { PreferredLanguages::setOverride(std::nullopt); }

    TempDir dir;
    const QString path = dir.file(QStringLiteral("scripts.json"));
    VirtualClock clock;

    // The ids in `file` as a new store reads them.
    QList<QUuid> storedIds(const QString& file) { return ids(await(ScriptStore(file, clock).load())); }
};

} // namespace

TEST_F(ScriptStoreTest, MissingFileIsSeededWithTheSampleOfTheFirstPreferredLanguage)
{
    // Only the first language counts: Swedish in second place still gives the English sample, and
    // so does an empty list.
    const struct {
        QStringList languages;
        Script sample;
    } cases[] = {
        { { "sv-SE", "en-GB" }, Script::swedishSample(clock) },
        { { "en-GB", "sv-SE" }, Script::englishSample(clock) },
        { {}, Script::englishSample(clock) },
    };
    for (const auto& c : cases) {
        // The file written for the case before must go, or the store would load it instead of
        // seeding.
        QFile::remove(path);
        PreferredLanguages::setOverride(c.languages);
        ScriptStore store(path, clock);
        // The expected sample was made by a separate call, so this also shows that a sample keeps
        // the same id each time it is made.
        EXPECT_EQ(await(store.load()), QList<Script> { c.sample });

        EXPECT_EQ(storedIds(path), QList<QUuid> { c.sample.id }); // the file holds exactly that script
        EXPECT_TRUE(store.lastWriteError().isEmpty());
    }
}

TEST_F(ScriptStoreTest, UpsertPutsNewScriptsFirstKeepsPlacesAndStampsTheTime)
{
    // An empty list, unlike a missing file, is not seeded, so the tests that start this way hold
    // just the scripts they add.
    writeAll(path, "[]");
    ScriptStore store(path, clock);
    EXPECT_TRUE(await(store.load()).isEmpty()); // an empty library is not seeded

    Script first = makeScript(QStringLiteral("First"));
    const Script second = makeScript(QStringLiteral("Second"));
    await(store.upsert(first));
    clock.advance(seconds(5));
    QList<Script> list = await(store.upsert(second));
    // The newest script goes first, so the list is in the reverse order of the calls.
    EXPECT_EQ(ids(list), (QList<QUuid> { second.id, first.id }));
    EXPECT_EQ(list.first().updatedAt, clock.now());

    clock.advance(seconds(60));
    first.title = QStringLiteral("First, edited");
    list = await(store.upsert(first));
    // An edit is matched by id and stays in second place, even though it is now the latest change.
    EXPECT_EQ(ids(list), (QList<QUuid> { second.id, first.id }));
    EXPECT_EQ(list[1].title, first.title);
    EXPECT_EQ(list[1].updatedAt, clock.now());
    // The clock moved 60 seconds after `second` was stored, and editing `first` must not stamp its
    // neighbour again.
    EXPECT_EQ(list[0].updatedAt, clock.now().addSecs(-60));
    EXPECT_NE(first.updatedAt, clock.now()); // the caller's copy keeps its own date

    // The file reads back as the same list.
    EXPECT_EQ(await(ScriptStore(path, clock).load()), list);
}

TEST_F(ScriptStoreTest, ConcurrentCallsRunOneAtATime)
{
    writeAll(path, "[]");
    ScriptStore store(path, clock);
    // The calls are collected without being awaited, so later ones are made before earlier ones
    // have been waited for. Two overlapping changes to the same list would lose one of the
    // scripts.
    std::vector<QCoro::Task<QList<Script>>> pending;
    QList<QUuid> expected;
    for (int i = 0; i < 20; ++i) {
        const Script script = makeScript(QString::number(i));
        // Each upsert puts its script first, so the expected order is 19 down to 0, which holds
        // only if the calls ran in the order they were made.
        expected.prepend(script.id);
        pending.push_back(store.upsert(script));
    }
    for (auto& task : pending)
        await(std::move(task));
    EXPECT_EQ(ids(await(store.load())), expected);
    // Checked on disk as well as in memory, since writes finishing out of order could leave an
    // older list in the file.
    EXPECT_EQ(storedIds(path), expected);
}

TEST_F(ScriptStoreTest, RemoveRewritesTheFileEvenWhenNothingWasRemoved)
{
    writeAll(path, "[]");
    ScriptStore store(path, clock);
    const Script a = makeScript(QStringLiteral("A"));
    const Script b = makeScript(QStringLiteral("B"));
    await(store.upsert(a));
    await(store.upsert(b));

    EXPECT_EQ(ids(await(store.remove(a.id))), QList<QUuid> { b.id });
    // With the file gone, its return after the next call proves that the call wrote it.
    QFile::remove(path);
    // The id is unknown, so the list stays the same, yet all of it is written from memory.
    EXPECT_EQ(ids(await(store.remove(QUuid::createUuid()))), QList<QUuid> { b.id });
    EXPECT_EQ(storedIds(path), QList<QUuid> { b.id });
}

TEST_F(ScriptStoreTest, RemoteChangesApplyOnlyWhenNewer)
{
    writeAll(path, "[]");
    ScriptStore store(path, clock);
    // Takes the stored script from the returned list, because upsert() stamped its `updatedAt` and
    // the remote date is compared with that one.
    const Script local = await(store.upsert(makeScript(QStringLiteral("Local")))).first();
    QFile::remove(path); // any write brings the file back

    QSignalSpy changed(&store, &ScriptStore::changed);
    Script remote = local;
    remote.title = QStringLiteral("Remote");
    // An equal date is not newer, so the local title wins.
    EXPECT_FALSE(await(store.applyRemote(remote))); // same updatedAt
    EXPECT_FALSE(await(store.applyRemoteDelete(QUuid::createUuid())));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(changed.count(), 0);

    // One second later is enough to win.
    remote.updatedAt = local.updatedAt.addSecs(1);
    EXPECT_TRUE(await(store.applyRemote(remote)));
    // A remote change keeps the date it came with, unlike an upsert. Stamping it with the local
    // time would make it look newer than the version it was copied from.
    EXPECT_EQ(await(store.load()), QList<Script> { remote }); // not restamped

    // There is no local script with this id to compare dates with, so it is taken and put first.
    const Script other = makeScript(QStringLiteral("Other device"));
    EXPECT_TRUE(await(store.applyRemote(other)));
    EXPECT_EQ(ids(await(store.load())), (QList<QUuid> { other.id, local.id }));
    EXPECT_TRUE(await(store.applyRemoteDelete(local.id)));
    // One signal each for the edit, the new script and the delete; the two refused calls sent
    // none.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(await(ScriptStore(path, clock).load()), QList<Script> { other });
}

TEST_F(ScriptStoreTest, WrittenFileHasUpperCaseIdsSortedKeysAndReadsBackEqual)
{
    writeAll(path, "[]");
    ScriptStore store(path, clock);
    await(store.upsert(makeScript(QStringLiteral("Plain"))));
    // The later script comes first, so list[0] has a language and list[1] has none.
    const QList<Script> list = await(store.upsert(makeScript(QStringLiteral("Svensk"), QStringLiteral("sv-SE"))));

    const QString text = QString::fromUtf8(readAll(path));
    // The raw string needs its own delimiter, because the pattern contains a bracket followed by a
    // quote, which would end a plain raw string early.
    const QRegularExpression idLine(QStringLiteral(R"re("id": "([^"]*)")re"));
    QStringList writtenIds;
    for (auto it = idLine.globalMatch(text); it.hasNext();)
        writtenIds.append(it.next().captured(1));
    EXPECT_EQ(writtenIds,
        (QStringList { list[0].id.toString(QUuid::WithoutBraces).toUpper(),
            list[1].id.toString(QUuid::WithoutBraces).toUpper() }));

    // The keys of each object, in the order they are written.
    const QRegularExpression keyLine(QStringLiteral(R"re(^\s*"(\w+)":)re"), QRegularExpression::MultilineOption);
    // Relies on the indented layout: a line with just an opening brace starts a new object, and
    // the keys after it, one to a line, are added to the latest.
    QList<QStringList> objects;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.trimmed() == QLatin1String("{"))
            objects.append(QStringList());
        else if (const auto match = keyLine.match(line); match.hasMatch())
            objects.last().append(match.captured(1));
    }
    // The keys are in alphabetical order, and a script without a language leaves out
    // `languageOverride` instead of writing null.
    EXPECT_EQ(objects,
        (QList<QStringList> { { "body", "createdAt", "id", "languageOverride", "title", "updatedAt" },
            { "body", "createdAt", "id", "title", "updatedAt" } }));
    EXPECT_TRUE(text.contains(QStringLiteral("\"createdAt\": \"2025-06-01T09:30:00Z\"")));

    EXPECT_EQ(await(ScriptStore(path, clock).load()), list);
}

// Files that no store could use are in StoreFileFailuresTest; these fail a script alone.
TEST_F(ScriptStoreTest, UndecodableScriptsAreMovedAsideAndTheSampleSeeded)
{
    // Each case spoils one field: the title is missing, a date is not in the expected form, or the
    // body is a number. QByteArray::replace() changes its object in place, so each case works on a
    // copy.
    const QByteArray bad[] = {
        "[" + QByteArray(goodScript).replace("\"title\": \"Kept\", ", "") + "]",
        "[" + QByteArray(goodScript).replace("2024-03-05T10:20:30Z", "5 mars 2024") + "]",
        "[" + QByteArray(goodScript).replace("\"body\": \"Text\"", "\"body\": 1") + "]",
    };
    for (const QByteArray& content : bad) {
        // A fresh folder for each case, so the copy checked below can only come from this content.
        TempDir fresh;
        const QString file = fresh.file(QStringLiteral("scripts.json"));
        writeAll(file, content);
        EXPECT_EQ(await(ScriptStore(file, clock).load()), QList<Script> { Script::sample(clock) })
            << content.constData();
        // The original bytes are kept as they were, while the file itself now holds the sample.
        EXPECT_EQ(readAll(file + QStringLiteral(".corrupt")), content);
        EXPECT_EQ(storedIds(file), QList<QUuid> { Script::sample(clock).id });
    }
}

TEST_F(ScriptStoreTest, RemoteChangesAreRefusedWhileTheFileCannotBeRead)
{
    // Makes a folder where the file should be, so opening it as a file fails, whichever user runs
    // the test.
    QDir(dir.path()).mkpath(QStringLiteral("scripts.json/inside"));
    ScriptStore store(path, clock);
    QSignalSpy writeFailed(&store, &ScriptStore::writeFailed);
    // Nothing was loaded before this, so the change itself has to read the file first. With the
    // stored scripts unknown, applying it could overwrite them.
    EXPECT_FALSE(await(store.applyRemote(makeScript(QStringLiteral("Remote")))));
    EXPECT_FALSE(await(store.applyRemoteDelete(QUuid::createUuid())));
    // Both refusals are reported as failed writes, so a remote change that was not kept does not
    // go unnoticed.
    EXPECT_EQ(writeFailed.count(), 2);

    // Once the file can be read, a remote date given as seconds since 2001 reads too.
    QDir(path).removeRecursively();
    writeAll(path, "[" + goodScript + "]");
    // The same store is used again, which shows that an earlier failed read does not stop a later
    // one.
    const QList<Script> list = await(store.load());
    ASSERT_EQ(list.size(), 1);
    // `createdAt` is 0 in the file, which is the very start of 2001 in UTC.
    EXPECT_EQ(list.first().createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(ScriptStoreTest, MissingFoldersAreMadeByTheFirstWrite)
{
    // Two levels of folders are missing, so making just the last one would not be enough.
    const QString deep = dir.file(QStringLiteral("Tindrel/inner/scripts.json"));
    ScriptStore store(deep, clock);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Tindrel")))) << "constructing creates nothing";
    EXPECT_EQ(store.filePath(), deep);
    // Loading is enough to make the folders, since a missing file is seeded and the sample is
    // written at once.
    await(store.load());
    EXPECT_EQ(storedIds(deep), QList<QUuid> { Script::sample(clock).id });
    EXPECT_TRUE(store.lastWriteError().isEmpty());
}
