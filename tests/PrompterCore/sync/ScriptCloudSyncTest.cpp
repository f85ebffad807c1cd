// ctest-labels: sync
#include "PrompterCore/sync/ScriptCloudSync.h"

#include "PrompterCore/stores/ScriptStore.h"

#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::readAll;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// An engine that only keeps its queue of pending changes; the test delivers the events.
class FakeSyncEngine final : public SyncEngine {
public:
    QList<PendingRecordZoneChange> pendingRecordZoneChanges() const override { return pending; }
    // Appends without merging duplicates, so the tests see each queued change in the order it
    // came. Nothing leaves the queue until a test clears it.
    void addPendingRecordZoneChanges(const QList<PendingRecordZoneChange>& changes) override { pending += changes; }

    QList<PendingRecordZoneChange> pending;
};

// The base date for scripts here; newer and older versions are made by shifting updatedAt a few
// seconds from it.
const QDateTime may(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC);

Script makeScript(const QString& title, const QDateTime& updated = may)
{
    return Script { QUuid::createUuid(), title, title + QStringLiteral(" text"), std::nullopt, may, updated };
}

PendingRecordZoneChange save(const QUuid& id)
{
    return { PendingRecordZoneChange::Kind::SaveRecord, ScriptCloudSync::recordID(id) };
}

PendingRecordZoneChange deletion(const QUuid& id)
{
    return { PendingRecordZoneChange::Kind::DeleteRecord, ScriptCloudSync::recordID(id) };
}

// Events enter through deliver, ScriptCloudSync applies them to a real store in a temporary
// folder, and scripts() shows the outcome, while remoteChanges counts the callback. The other way,
// scriptChanged and scriptDeleted fill the engine's queue, from which nextRecordZoneChangeBatch
// builds records. The engine is not attached at first, so a test of local changes must call attach
// itself. sync is declared last because it is built from the members above it.
class ScriptCloudSyncTest : public ::testing::Test {
protected:
    // An empty list keeps the sample out. The store object already exists at this point, so this
    // relies on the file being read by the first call and not on construction.
    ScriptCloudSyncTest() { writeAll(dir.file(QStringLiteral("scripts.json")), "[]"); }

    // Puts `scripts` in the store, the first one first.
    void keep(const QList<Script>& scripts)
    {
        // applyRemote puts a new script in front, hence the walk from the back. It also keeps
        // updatedAt as given, and the comparisons of later and earlier changes depend on that.
        for (auto it = scripts.crbegin(); it != scripts.crend(); ++it)
            await(store.applyRemote(*it));
    }
    QList<Script> scripts() { return await(store.load()); }
    // The engine is passed with each event, so events can be delivered before attach.
    void deliver(SyncEvent::Kind kind) { await(sync.handleEvent(SyncEvent { std::move(kind) }, engine)); }

    TempDir dir;
    VirtualClock clock;
    ScriptStore store { dir.file(QStringLiteral("scripts.json")), clock };
    FakeSyncEngine engine;
    int remoteChanges = 0;
    ScriptCloudSync sync { store, dir.file(QStringLiteral("Tindrel/cksync-state.data")), clock,
        [this] { ++remoteChanges; } };
};

} // namespace

TEST_F(ScriptCloudSyncTest, ScriptsBecomeRecordsAndBack)
{
    Script script = makeScript(QStringLiteral("Manus"));
    // Set so that the round trip below covers the optional field as well.
    script.languageOverride = QStringLiteral("sv-SE");
    const SyncRecord record = ScriptCloudSync::record(script);
    EXPECT_EQ(record.recordType, QStringLiteral("Script"));
    EXPECT_EQ(record.id.zoneName, QStringLiteral("Scripts"));
    EXPECT_EQ(record.id.recordName, script.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(record.fields.value("title"), QVariant(script.title));
    EXPECT_EQ(record.fields.value("updatedAt"), QVariant(may));
    EXPECT_EQ(ScriptCloudSync::script(record, clock), script);
    script.languageOverride.reset();
    // An empty optional leaves the field out of the record altogether.
    EXPECT_FALSE(ScriptCloudSync::record(script).fields.contains("languageOverride"));

    // One field changed from the record; an invalid QVariant removes it.
    const auto read = [&](const char* key, const QVariant& value, QString name = {}) {
        SyncRecord changed = record;
        // A null name means "keep the record's own"; when a name is given, key and value are
        // ignored.
        if (!name.isNull())
            changed.id.recordName = name;
        else if (value.isValid())
            changed.fields.insert(QLatin1String(key), value);
        else
            changed.fields.remove(QLatin1String(key));
        return ScriptCloudSync::script(changed, clock);
    };
    EXPECT_EQ(read("title", {})->title, QString());
    // A value of the wrong type counts as missing and is not converted: 42 gives an empty title,
    // not "42".
    EXPECT_EQ(read("title", 42)->title, QString());
    // A null QDateTime still makes a valid QVariant, so this inserts a value of the wrong type and
    // does not remove the field.
    EXPECT_EQ(read("body", QDateTime())->body, QString());
    EXPECT_EQ(read("languageOverride", 7)->languageOverride, std::nullopt);
    EXPECT_EQ(read("createdAt", {})->createdAt, clock.now());
    // A date must come as a date; text is not parsed, even when it is a well-formed one.
    EXPECT_EQ(read("createdAt", QStringLiteral("2025-05-01"))->createdAt, clock.now());
    // The two dates fall back differently. A missing createdAt becomes now, but a missing
    // updatedAt becomes a moment far in the past, so that an undated record loses against dated
    // local text.
    EXPECT_EQ(read("updatedAt", {})->updatedAt, ScriptCloudSync::undatedChange());
    EXPECT_LT(ScriptCloudSync::undatedChange(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(read("", {}, QStringLiteral("not-a-uuid")), std::nullopt);
    // Braces are refused although QUuid could parse them, while the lower-case form below is
    // accepted.
    EXPECT_EQ(read("", {}, QStringLiteral("{") + record.id.recordName + QStringLiteral("}")), std::nullopt);
    EXPECT_EQ(read("", {}, record.id.recordName.toLower())->id, script.id);
}

TEST_F(ScriptCloudSyncTest, FetchedChangesAndDeletionsReachTheStore)
{
    const Script kept = makeScript(QStringLiteral("Oförändrat"));
    const Script edited = makeScript(QStringLiteral("Redigerat"));
    const Script gone = makeScript(QStringLiteral("Borttaget"));
    keep({ kept, edited, gone });

    Script newer = edited;
    newer.body = QStringLiteral("Ny text från en annan dator");
    newer.updatedAt = may.addSecs(60);
    Script older = kept;
    older.body = QStringLiteral("Gammal text");
    older.updatedAt = may.addSecs(-60);
    const Script arrived = makeScript(QStringLiteral("Ny"));
    // Carries the content of arrived under a name that is no id. It must be skipped without
    // stopping the rest of the event.
    SyncRecord nameless = ScriptCloudSync::record(arrived);
    nameless.id.recordName = QStringLiteral("inte ett id");

    deliver(SyncEvent::FetchedRecordZoneChanges {
        { ScriptCloudSync::record(newer), ScriptCloudSync::record(older), ScriptCloudSync::record(arrived), nameless },
        { ScriptCloudSync::recordID(gone.id),
            SyncRecordID { QStringLiteral("trasigt"), QStringLiteral("Scripts") } } });
    // arrived is new and goes in front; newer replaces edited in its place; gone is removed; kept
    // stays because older is dated 60 seconds before it.
    EXPECT_EQ(scripts(), (QList<Script> { arrived, kept, newer }));
    // One call for the whole event, though three scripts changed.
    EXPECT_EQ(remoteChanges, 1);

    // Nothing new: no call. A deletion of an unknown id: a call all the same.
    deliver(SyncEvent::FetchedRecordZoneChanges { { ScriptCloudSync::record(older) }, {} });
    EXPECT_EQ(remoteChanges, 1);
    deliver(SyncEvent::FetchedRecordZoneChanges { {}, { ScriptCloudSync::recordID(QUuid::createUuid()) } });
    EXPECT_EQ(remoteChanges, 2);
    // The unknown deletion triggered the callback but left the list as it was.
    EXPECT_EQ(scripts().size(), 3);
}

TEST_F(ScriptCloudSyncTest, AnUndatedRecordNeverReplacesLocalText)
{
    // One day after the bound that undatedChange is held to above, so even a very old local date
    // is the later one.
    const Script local = makeScript(QStringLiteral("Lokal"), QDateTime(QDate(2001, 1, 2), QTime(0, 0), Qt::UTC));
    keep({ local });
    SyncRecord undated = ScriptCloudSync::record(local);
    undated.fields.insert(QStringLiteral("body"), QStringLiteral("Text utan datum"));
    undated.fields.remove(QStringLiteral("updatedAt"));

    // Moves now far past the local date. If a missing updatedAt were read as now, the record would
    // win and the local text be lost.
    clock.advance(seconds(3600));
    deliver(SyncEvent::FetchedRecordZoneChanges { { undated }, {} });
    EXPECT_EQ(scripts(), QList<Script> { local });
    EXPECT_EQ(remoteChanges, 0);
}

TEST_F(ScriptCloudSyncTest, AServerChangedConflictIsSettledByTheLaterChange)
{
    const Script local = makeScript(QStringLiteral("Lokal"));
    keep({ local });
    Script serverOlder = local;
    serverOlder.body = QStringLiteral("Äldre på servern");
    serverOlder.updatedAt = may.addSecs(-1);
    Script serverNewer = local;
    serverNewer.body = QStringLiteral("Nyare på servern");
    serverNewer.updatedAt = may.addSecs(1);
    // The record whose save failed. What decides is the server's record that comes with the
    // failure, compared with the script in the store.
    const SyncRecord mine = ScriptCloudSync::record(local);
    using Sent = SyncEvent::SentRecordZoneChanges;

    // The first list, of successful saves, is empty; only the failures matter here.
    deliver(Sent {
        {}, { Sent::FailedSave { mine, SyncEvent::serverRecordChanged, ScriptCloudSync::record(serverOlder) } } });
    EXPECT_EQ(scripts(), QList<Script> { local });
    EXPECT_EQ(remoteChanges, 0);

    // Other failures are dropped, also when they carry a record.
    deliver(Sent { {},
        { Sent::FailedSave { mine, 26, ScriptCloudSync::record(serverNewer) },
            Sent::FailedSave { mine, SyncEvent::serverRecordChanged, std::nullopt } } });
    // The first failure has a newer record but another code, the second the right code but no
    // record. Both parts are needed before the store is touched.
    EXPECT_EQ(scripts(), QList<Script> { local });

    deliver(Sent {
        {}, { Sent::FailedSave { mine, SyncEvent::serverRecordChanged, ScriptCloudSync::record(serverNewer) } } });
    EXPECT_EQ(scripts(), QList<Script> { serverNewer });
    // Still the first call, so the earlier conflict and the dropped failures made none.
    EXPECT_EQ(remoteChanges, 1);
}

TEST_F(ScriptCloudSyncTest, LocalChangesAreQueuedAndSentAsRecords)
{
    const Script a = makeScript(QStringLiteral("A"));
    const Script b = makeScript(QStringLiteral("B"));
    keep({ a, b });

    sync.scriptChanged(a.id);
    EXPECT_TRUE(engine.pending.isEmpty()) << "without an engine nothing is queued";
    sync.attach(&engine);
    // An account change queues a save for each script in the store, in list order.
    deliver(SyncEvent::AccountChange {});
    EXPECT_EQ(engine.pending, (QList<PendingRecordZoneChange> { save(a.id), save(b.id) }));

    const QUuid removed = QUuid::createUuid();
    // The fake queue never empties itself, so the saves from the account change are cleared before
    // the next check.
    engine.pending.clear();
    sync.scriptChanged(a.id);
    sync.scriptChanged(removed); // deleted locally before the batch is asked for
    sync.scriptDeleted(b.id);
    // Queueing does not ask whether the script exists, so the save of the unknown id is accepted
    // here and sorted out when the batch is built.
    EXPECT_EQ(engine.pending, (QList<PendingRecordZoneChange> { save(a.id), save(removed), deletion(b.id) }));

    // An empty scope sets no limit. The content of a save is read from the store only now, so the
    // id without a script drops out: it becomes neither a record nor a deletion.
    const std::optional<SyncChangeBatch> batch = await(sync.nextRecordZoneChangeBatch({}, engine));
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->recordsToSave, QList<SyncRecord> { ScriptCloudSync::record(a) });
    EXPECT_EQ(batch->recordIDsToDelete, QList<SyncRecordID> { ScriptCloudSync::recordID(b.id) });

    // The scope's first part limits zones, the second record ids; nullopt leaves that part open.
    const SyncSendScope onlyB { std::nullopt, QList<SyncRecordID> { ScriptCloudSync::recordID(b.id) } };
    // a is outside the scope, and b is pending only as a deletion. That deletion is why there is a
    // batch to dereference.
    EXPECT_TRUE(await(sync.nextRecordZoneChangeBatch(onlyB, engine))->recordsToSave.isEmpty());
    const SyncSendScope otherZone { QSet<QString> { QStringLiteral("Talks") }, std::nullopt };
    // With no change left in scope the answer is nullopt, not an empty batch; the same holds for
    // an empty queue below.
    EXPECT_EQ(await(sync.nextRecordZoneChangeBatch(otherZone, engine)), std::nullopt);
    engine.pending.clear();
    EXPECT_EQ(await(sync.nextRecordZoneChangeBatch({}, engine)), std::nullopt);
}

TEST_F(ScriptCloudSyncTest, TheEngineStateIsKeptInItsFile)
{
    const QString path = dir.file(QStringLiteral("Tindrel/cksync-state.data"));
    EXPECT_EQ(sync.stateFilePath(), path);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("Tindrel")))) << "nothing is made before a state arrives";

    deliver(SyncEvent::StateUpdate { QJsonObject { { "token", "abc" }, { "zones", 1 } } });
    // Compared as parsed objects, so the order of the keys does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path)).object(), (QJsonObject { { "token", "abc" }, { "zones", 1 } }));
    EXPECT_FALSE(readAll(path).contains('\n')) << "compact";
    deliver(SyncEvent::StateUpdate { QJsonObject { { "token", "def" } } });
    // The new state replaces the old one and is not merged into it: "zones" is gone.
    EXPECT_EQ(readAll(path), QByteArray(R"({"token":"def"})"));
    // Hidden files are listed too, so a temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("Tindrel"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { "cksync-state.data" })
        << "replaced whole, no temporary left";

    // A state that cannot be written is dropped; what was kept stays.
    QDir().mkpath(dir.file(QStringLiteral("blocked")));
    writeAll(dir.file(QStringLiteral("blocked/Tindrel")), "a file where the folder should be");
    ScriptCloudSync blocked(store, dir.file(QStringLiteral("blocked/Tindrel/cksync-state.data")), clock, {});
    await(blocked.handleEvent(SyncEvent { SyncEvent::StateUpdate { QJsonObject { { "token", "x" } } } }, engine));
    // Other kinds of event leave the kept state alone.
    deliver(SyncEvent::Other {});
    EXPECT_EQ(readAll(path), QByteArray(R"({"token":"def"})"));
}
