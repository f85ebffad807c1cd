// ctest-labels: talks-doc
#include "PrompterCore/stores/ScriptStore.h"
#include "PrompterCore/stores/TalkStore.h"

#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/Ids.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

// What the script store and the talk store share: a file that cannot be decoded is moved aside
// and the sample seeded, a file that cannot be read is never replaced, and a write that fails
// is signalled and retried. Each case runs over both stores.

namespace {

// Runs the same file-failure scenarios over two stores, through trait structs that hand the typed
// fixture a store type, an item type, one decodable JSON element, the sample and a factory. A test
// first puts a file or an obstacle on disk, then builds a store on that path, awaits its calls and
// checks the returned lists, the signals counted by spies and what lies on disk. Reading back goes
// through a new store on the same path, which has no list in memory and so must use the file.
struct ScriptStoreKind {
    using Store = ScriptStore;
    using Item = Script;
    // One array element without its brackets. The tests wrap it in a list and add a broken
    // neighbour, so it must decode on its own, or those cases would fail for the wrong reason.
    static constexpr const char* goodElement = R"({"id": "6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22", "title": "Kept",
        "body": "Text", "createdAt": "2024-03-05T10:20:30Z", "updatedAt": "2024-03-05T10:20:30Z"})";
    static Item sample(Clock& clock) { return Script::sample(clock); }
    static Item make(const QString& title, Clock& clock)
    {
        // Filled by position, so this depends on the field order of Script. The title doubles as
        // the body and the optional field stays empty.
        return Script { QUuid::createUuid(), title, title, std::nullopt, clock.now(), clock.now() };
    }
};

struct TalkStoreKind {
    using Store = TalkStore;
    using Item = Talk;
    static constexpr const char* goodElement = R"({"id": "6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22", "title": "Kept"})";
    static Item sample(Clock& clock) { return Talk::sample(clock); }
    static Item make(const QString& title, Clock& clock)
    {
        Talk talk;
        talk.id = QUuid::createUuid();
        talk.title = title;
        talk.createdAt = talk.updatedAt = clock.now();
        return talk;
    }
};

// The base class depends on Kind, which is why the tests reach the members through this->.
template<typename Kind> class StoreFileFailuresTest : public ::testing::Test {
protected:
    using Store = typename Kind::Store;
    using Item = typename Kind::Item;

    static QList<QUuid> ids(const QList<Item>& items) { return velmora::test::ids(items); }
    // Loading can write: a missing or undecodable file is seeded by this very call, so it is more
    // than a look at the disk.
    QList<QUuid> storedIds(const QString& file) { return ids(await(Store(file, clock).load())); }
    // Comparing ids is enough because the sample has the same id each time it is made.
    QList<QUuid> sampleIds() { return { Kind::sample(clock).id }; }

    TempDir dir;
    // Built from dir, which must therefore stay declared before it.
    const QString path = dir.file(QLatin1String(Store::fileName));
    VirtualClock clock;
};

using StoreKinds = ::testing::Types<ScriptStoreKind, TalkStoreKind>;
TYPED_TEST_SUITE(StoreFileFailuresTest, StoreKinds);

} // namespace

TYPED_TEST(StoreFileFailuresTest, UndecodableFilesAreMovedAsideAndTheSampleSeeded)
{
    const QByteArray good = TypeParam::goodElement;
    // In order: no JSON, an empty file, an object where a list is expected, a number among the
    // items, and an item without an id. In the last two a good element stands first, yet it is not
    // salvaged: one bad neighbour condemns the whole file.
    const QByteArray bad[] = {
        "not json",
        "",
        R"({"items": []})",
        "[" + good + ", 42]",
        "[" + good + R"(, {"title": "No id"}])",
    };
    for (const QByteArray& content : bad) {
        // Each content gets its own folder, or the .corrupt file of the previous round would be in
        // the way and be renamed.
        TempDir fresh;
        const QString file = fresh.file(QLatin1String(TypeParam::Store::fileName));
        writeAll(file, content);
        typename TypeParam::Store store(file, this->clock);
        // The spy has to exist before load, since it counts only signals sent after it connects.
        QSignalSpy readFailed(&store, &TypeParam::Store::readFailed);
        EXPECT_EQ(this->ids(await(store.load())), this->sampleIds()) << content.constData();
        EXPECT_EQ(readFailed.count(), 0) << "a file moved aside is no failure to read";
        EXPECT_EQ(readAll(file + QStringLiteral(".corrupt")), content);
        EXPECT_EQ(this->storedIds(file), this->sampleIds());
    }

    // A second undecodable file keeps the first copy under a time-stamped name.
    const QByteArray firstBad = "[42]";
    const QByteArray secondBad = "[{\"truncated";
    writeAll(this->path, firstBad);
    // Leaves firstBad in .corrupt and the seeded sample at path, which the next write overwrites
    // with secondBad.
    await(typename TypeParam::Store(this->path, this->clock).load());
    writeAll(this->path, secondBad);
    // This load is the one that meets secondBad and moves it aside.
    EXPECT_EQ(this->storedIds(this->path), this->sampleIds());
    // The plain .corrupt name belongs to the newest bad file; the older copy is the one renamed.
    EXPECT_EQ(readAll(this->path + QStringLiteral(".corrupt")), secondBad);
    const QStringList older
        = QDir(this->dir.path())
              .entryList({ QLatin1String(TypeParam::Store::fileName) + QStringLiteral(".corrupt-*") }, QDir::Files);
    ASSERT_EQ(older.size(), 1);
    EXPECT_EQ(readAll(this->dir.file(older.first())), firstBad);
}

TYPED_TEST(StoreFileFailuresTest, UnreadableFileIsNeverReplaced)
{
    // A folder where the file should be: nobody, not even root, can read it as a file.
    const QString fileName = QLatin1String(TypeParam::Store::fileName);
    // The inner folder gives the obstacle some content, so that its survival can be checked at the
    // end.
    QDir(this->dir.path()).mkpath(fileName + QStringLiteral("/inside"));
    typename TypeParam::Store store(this->path, this->clock);
    QSignalSpy readFailed(&store, &TypeParam::Store::readFailed);
    QSignalSpy writeFailed(&store, &TypeParam::Store::writeFailed);
    QSignalSpy changed(&store, &TypeParam::Store::changed);
    // Empty, not the sample: a file that exists but cannot be read is not treated like a missing
    // one.
    EXPECT_TRUE(await(store.load()).isEmpty());
    EXPECT_FALSE(store.readError().isEmpty());
    EXPECT_EQ(readFailed.count(), 1);
    EXPECT_EQ(writeFailed.count(), 0) << "nothing was to be written yet";

    EXPECT_TRUE(await(store.upsert(TypeParam::make(QStringLiteral("Lost?"), this->clock))).isEmpty());
    // Even removing an unknown id is refused and signalled, not passed over as a change without
    // effect.
    EXPECT_TRUE(await(store.remove(QUuid::createUuid())).isEmpty());
    EXPECT_FALSE(store.lastWriteError().isEmpty());
    EXPECT_EQ(writeFailed.count(), 2) << "each refused change says so";
    // Refused changes do not enter the list in memory either, unlike changes whose write fails.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(QFileInfo(this->dir.file(fileName + QStringLiteral("/inside"))).isDir());
    // The blocked name is the sole entry, so neither a .corrupt copy nor a temporary file was made
    // beside it.
    EXPECT_EQ(QDir(this->dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { fileName });

    // Once the file can be read, the next call reads it.
    QDir(this->path).removeRecursively();
    writeAll(this->path, "[" + QByteArray(TypeParam::goodElement) + "]");
    // The same store object is used again: a failed read is not remembered as an empty list, and a
    // successful one clears readError.
    const auto list = await(store.load());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().title, QStringLiteral("Kept"));
    EXPECT_TRUE(store.readError().isEmpty());
}

TYPED_TEST(StoreFileFailuresTest, FailedWritesAreExposedAndRetriedByTheNextChange)
{
    // A file where the folder should be: no write can succeed, whoever runs the test.
    const QString blocked = this->dir.file(QStringLiteral("data"));
    writeAll(blocked, "not a folder");
    // A path below a plain file: reading finds nothing there, so load seeds, and the write of the
    // seed then fails.
    const QString file = blocked + QLatin1Char('/') + QLatin1String(TypeParam::Store::fileName);
    typename TypeParam::Store store(file, this->clock);
    QSignalSpy writeFailed(&store, &TypeParam::Store::writeFailed);
    EXPECT_EQ(this->ids(await(store.load())), this->sampleIds());
    EXPECT_FALSE(store.lastWriteError().isEmpty());
    // Asserted because the next line indexes the first signal.
    ASSERT_EQ(writeFailed.count(), 1) << "the seeded sample could not be written";
    EXPECT_EQ(writeFailed.at(0).at(0).toString(), store.lastWriteError());

    const auto kept = TypeParam::make(QStringLiteral("Kept in memory"), this->clock);
    // The change is kept in memory and returned although its write failed, with the new item in
    // front.
    EXPECT_EQ(this->ids(await(store.upsert(kept))), (QList<QUuid> { kept.id, this->sampleIds().first() }));
    EXPECT_FALSE(store.lastWriteError().isEmpty());
    EXPECT_EQ(writeFailed.count(), 2);

    // Only the obstacle goes; the data folder is left for the store to make when it next writes.
    QFile::remove(blocked);
    const auto next = TypeParam::make(QStringLiteral("Next"), this->clock);
    await(store.upsert(next));
    EXPECT_TRUE(store.lastWriteError().isEmpty());
    EXPECT_EQ(writeFailed.count(), 2) << "a write that succeeds signals no failure";
    // A write carries the whole list, so one success also saves the sample and the item whose own
    // writes had failed.
    EXPECT_EQ(this->storedIds(file), (QList<QUuid> { next.id, kept.id, this->sampleIds().first() }));
}
