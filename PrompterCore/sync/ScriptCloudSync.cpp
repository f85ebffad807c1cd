/*
 * Translates between stored scripts and sync records and answers the engine's events. Local
 * changes queue only a record id; the text is read from the store when the engine asks for a
 * batch. Incoming records take the opposite way: they are parsed into scripts and offered to the
 * store, which decides by `updatedAt` whether to take them. The change callback runs once after a
 * whole event, not once per record.
 */
#include "PrompterCore/sync/ScriptCloudSync.h"

#include "PrompterCore/stores/ScriptStore.h"

#include "platform/clock/Clock.h"
#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"

#include <QJsonDocument>

namespace velmora {

namespace {

const QString titleField = QStringLiteral("title");
const QString bodyField = QStringLiteral("body");
const QString languageField = QStringLiteral("languageOverride");
const QString createdField = QStringLiteral("createdAt");
const QString updatedField = QStringLiteral("updatedAt");

// A missing key yields an invalid variant, which fails the type test like a wrong type does. The
// test is exact, so a number is not turned into text, while an empty text still counts as a value.
std::optional<QString> textField(const SyncRecord& record, const QString& key)
{
    const QVariant value = record.fields.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Gives the date in UTC, whatever time zone the record carried.
std::optional<QDateTime> dateField(const SyncRecord& record, const QString& key)
{
    const QVariant value = record.fields.value(key);
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime().toUTC();
}

// A record name in the standard UUID text (36 characters, either letter case).
std::optional<QUuid> uuidOf(const QString& name)
{
    // QUuid also reads the form in braces, which has 38 characters; the length test keeps that
    // out. Malformed text parses to the null id, so it is refused together with the all-zero UUID.
    if (name.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(name);
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}

} // namespace

ScriptCloudSync::ScriptCloudSync(
    ScriptStore& store, QString stateFilePath, Clock& clock, std::function<void()> onRemoteChange)
    : m_store(store)
    , m_stateFilePath(std::move(stateFilePath))
    , m_clock(clock)
    , m_onRemoteChange(std::move(onRemoteChange))
{
}

// The upper-case spelling is also the key by which nextRecordZoneChangeBatch() finds scripts, so
// both must keep coming from here.
SyncRecordID ScriptCloudSync::recordID(const QUuid& scriptId)
{
    return SyncRecordID { scriptId.toString(QUuid::WithoutBraces).toUpper(), QLatin1String(zoneName) };
}

// The store replaces a known script only for a strictly later date, so 1970 loses to any local
// script dated after it. A script with an unknown id is still added.
QDateTime ScriptCloudSync::undatedChange()
{
    return QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

SyncRecord ScriptCloudSync::record(const Script& script)
{
    SyncRecord record { QLatin1String(recordType), recordID(script.id), {} };
    record.fields.insert(titleField, script.title);
    record.fields.insert(bodyField, script.body);
    // The field is left out when no language is set, and script() reads a missing field back as no
    // language, so the distinction from an empty text survives the round trip.
    if (script.languageOverride)
        record.fields.insert(languageField, *script.languageOverride);
    record.fields.insert(createdField, script.createdAt);
    record.fields.insert(updatedField, script.updatedAt);
    return record;
}

std::optional<Script> ScriptCloudSync::script(const SyncRecord& record, const Clock& clock)
{
    const std::optional<QUuid> id = uuidOf(record.id.recordName);
    if (!id)
        return std::nullopt;
    Script script;
    script.id = *id;
    script.title = textField(record, titleField).value_or(QString());
    script.body = textField(record, bodyField).value_or(QString());
    script.languageOverride = textField(record, languageField);
    script.createdAt = dateField(record, createdField).value_or(clock.now());
    // Stamping an undated record with the present would let it replace newer local text.
    script.updatedAt = dateField(record, updatedField).value_or(undatedChange());
    return script;
}

// Does not read the script: edits made between this call and the next batch go out with it, in
// their latest form.
void ScriptCloudSync::scriptChanged(const QUuid& scriptId)
{
    if (m_engine)
        m_engine->addPendingRecordZoneChanges({ { PendingRecordZoneChange::Kind::SaveRecord, recordID(scriptId) } });
}

void ScriptCloudSync::scriptDeleted(const QUuid& scriptId)
{
    if (m_engine)
        m_engine->addPendingRecordZoneChanges({ { PendingRecordZoneChange::Kind::DeleteRecord, recordID(scriptId) } });
}

// The event is taken by value, so its lists can be moved into the coroutines that work through
// them. Events of the remaining kind, and the successfully saved records of a send, need no
// action.
QCoro::Task<> ScriptCloudSync::handleEvent(SyncEvent event, SyncEngine& engine)
{
    if (const auto* update = std::get_if<SyncEvent::StateUpdate>(&event.kind))
        writeState(update->stateSerialization);
    else if (std::holds_alternative<SyncEvent::AccountChange>(event.kind))
        co_await queueEveryScript(engine);
    else if (auto* fetched = std::get_if<SyncEvent::FetchedRecordZoneChanges>(&event.kind))
        co_await applyFetched(std::move(*fetched));
    else if (auto* sent = std::get_if<SyncEvent::SentRecordZoneChanges>(&event.kind))
        co_await applyConflicts(std::move(*sent));
}

// A failed write is logged and does not stop the sync; each later state update writes the complete
// serialization again.
void ScriptCloudSync::writeState(const QJsonObject& serialization) const
{
    const FileResult<void> written
        = SafeFile::write(m_stateFilePath, QJsonDocument(serialization).toJson(QJsonDocument::Compact));
    if (!written)
        qCWarning(lcFiles).noquote() << "the sync state is not kept:" << written.detail();
}

// After an account change the database in use may hold none of the local scripts, so a save is
// queued for each. It uses the engine that sent the event, not the attached one, and therefore
// works without attach().
QCoro::Task<> ScriptCloudSync::queueEveryScript(SyncEngine& engine)
{
    const QList<Script> scripts = co_await m_store.load();
    QList<PendingRecordZoneChange> saves;
    for (const Script& s : scripts)
        saves.append({ PendingRecordZoneChange::Kind::SaveRecord, recordID(s.id) });
    engine.addPendingRecordZoneChanges(saves);
}

// `changes` is a by-value parameter and so lives in the coroutine's frame; the loops keep
// references into it across each co_await, which a reference parameter would not guarantee.
QCoro::Task<> ScriptCloudSync::applyFetched(SyncEvent::FetchedRecordZoneChanges changes)
{
    bool changed = false;
    for (const SyncRecord& modified : std::as_const(changes.modifications)) {
        const std::optional<Script> incoming = script(modified, m_clock);
        if (!incoming) {
            qCInfo(lcFiles) << "skipped a fetched record whose name is no id:" << modified.id.recordName;
            continue;
        }
        if (co_await m_store.applyRemote(*incoming))
            changed = true;
    }
    // Deletions come after modifications, so an id present in both lists ends up removed. No dates
    // are compared: a deletion also removes a script edited later on this device.
    for (const SyncRecordID& deleted : std::as_const(changes.deletions)) {
        const std::optional<QUuid> id = uuidOf(deleted.recordName);
        if (!id)
            continue;
        co_await m_store.applyRemoteDelete(*id);
        changed = true;
    }
    if (changed && m_onRemoteChange)
        m_onRemoteChange();
}

// A refused save brings the server's copy, which goes through the same date rule as a fetched
// record. With the local script at 10:05, a server copy from 10:07 replaces it and one from 10:03
// is ignored. Failures with other codes, or without a server copy, leave the store alone.
QCoro::Task<> ScriptCloudSync::applyConflicts(SyncEvent::SentRecordZoneChanges sent)
{
    bool changed = false;
    for (const SyncEvent::SentRecordZoneChanges::FailedSave& failed : std::as_const(sent.failedSaves)) {
        if (failed.errorCode != SyncEvent::serverRecordChanged || !failed.serverRecord)
            continue;
        const std::optional<Script> server = script(*failed.serverRecord, m_clock);
        if (server && co_await m_store.applyRemote(*server))
            changed = true;
    }
    if (changed && m_onRemoteChange)
        m_onRemoteChange();
}

QCoro::Task<std::optional<SyncChangeBatch>> ScriptCloudSync::nextRecordZoneChangeBatch(
    SyncSendScope scope, SyncEngine& engine)
{
    // The scope is applied before the store is loaded, so a send with nothing to cover costs no
    // read. The list is a snapshot: changes queued while load() is awaited wait for a later batch.
    QList<PendingRecordZoneChange> pending;
    for (const PendingRecordZoneChange& change : engine.pendingRecordZoneChanges()) {
        if (scope.contains(change.id))
            pending.append(change);
    }
    if (pending.isEmpty())
        co_return std::nullopt;

    const QList<Script> scripts = co_await m_store.load();
    QHash<QString, Script> byName;
    for (const Script& s : scripts)
        byName.insert(recordID(s.id).recordName, s);
    SyncChangeBatch batch;
    for (const PendingRecordZoneChange& change : std::as_const(pending)) {
        // A deletion needs only the id, as the script itself is normally gone from the store by
        // now.
        if (change.kind == PendingRecordZoneChange::Kind::DeleteRecord) {
            batch.recordIDsToDelete.append(change.id);
            continue;
        }
        // A script deleted since its save was queued has no record to send.
        const auto found = byName.constFind(change.id.recordName);
        if (found != byName.cend())
            batch.recordsToSave.append(record(*found));
    }
    co_return batch;
}

} // namespace velmora
