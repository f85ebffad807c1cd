#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>
#include <variant>

namespace velmora {

// A small record-sync engine seen from its delegate: a private cloud database of records in
// zones, kept in step by an engine that queues local changes, asks its delegate for the records
// to send and hands it what it fetched. Nothing here talks to a network; an engine is a
// platform's, and tests drive a fake one.

// A record's identity: its name within a zone of the user's own database.
struct SyncRecordID {
    QString recordName;
    QString zoneName;

    friend bool operator==(const SyncRecordID&, const SyncRecordID&) = default;
};

// One record: a type and named fields (texts, dates, numbers).
struct SyncRecord {
    QString recordType;
    SyncRecordID id;
    QHash<QString, QVariant> fields;

    friend bool operator==(const SyncRecord&, const SyncRecord&) = default;
};

// A local change waiting to be sent.
struct PendingRecordZoneChange {
    enum class Kind { SaveRecord, DeleteRecord };
    Kind kind;
    SyncRecordID id;

    friend bool operator==(const PendingRecordZoneChange&, const PendingRecordZoneChange&) = default;
};

// What the delegate hears from its engine.
struct SyncEvent {
    // The engine's state changed; the delegate keeps its serialization (the engine's own form).
    struct StateUpdate {
        QJsonObject stateSerialization;
    };
    // The user signed in, out, or switched accounts.
    struct AccountChange { };
    // Records changed or deleted on other devices.
    struct FetchedRecordZoneChanges {
        QList<SyncRecord> modifications;
        QList<SyncRecordID> deletions;
    };
    // What became of the records sent.
    struct SentRecordZoneChanges {
        struct FailedSave {
            SyncRecord record;
            int errorCode = 0;
            // The server's version, when the save failed because the server's record changed.
            std::optional<SyncRecord> serverRecord;
        };
        QList<SyncRecord> savedRecords;
        QList<FailedSave> failedSaves;
    };
    // Any event that needs nothing of the delegate.
    struct Other { };

    using Kind = std::variant<StateUpdate, AccountChange, FetchedRecordZoneChanges, SentRecordZoneChanges, Other>;
    Kind kind;

    // The error code of a save refused because the server's copy changed since it was fetched.
    static constexpr int serverRecordChanged = 14;
};

// Which pending changes a send covers: all, or those of some zones or records.
struct SyncSendScope {
    std::optional<QSet<QString>> zoneNames;
    std::optional<QList<SyncRecordID>> recordIDs;

    bool contains(const SyncRecordID& id) const
    {
        return (!zoneNames || zoneNames->contains(id.zoneName)) && (!recordIDs || recordIDs->contains(id));
    }
};

// The records to save and the ids to delete in one send.
struct SyncChangeBatch {
    QList<SyncRecord> recordsToSave;
    QList<SyncRecordID> recordIDsToDelete;
};

// The engine's side that its delegate uses: its queue of pending changes.
class SyncEngine {
public:
    virtual ~SyncEngine() = default;
    virtual QList<PendingRecordZoneChange> pendingRecordZoneChanges() const = 0;
    virtual void addPendingRecordZoneChanges(const QList<PendingRecordZoneChange>& changes) = 0;
};

// What an engine calls; it awaits each call before it makes the next.
class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;
    virtual QCoro::Task<> handleEvent(SyncEvent event, SyncEngine& engine) = 0;
    // The next changes to send within `scope`; nothing when none is pending.
    virtual QCoro::Task<std::optional<SyncChangeBatch>> nextRecordZoneChangeBatch(
        SyncSendScope scope, SyncEngine& engine)
        = 0;
};

} // namespace velmora
