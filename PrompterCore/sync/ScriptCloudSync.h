#pragma once

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/sync/SyncEngine.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace velmora {

class Clock;
class ScriptStore;

// Keeps the scripts of a script store in step with the user's private cloud database through a
// record-sync engine, as its delegate: each script is one record of type "Script" in the zone
// "Scripts", named by its id; local changes are queued for upload, the engine is given their
// records on request, and records fetched from other devices go into the store, where the later
// `updatedAt` wins. A record without a change date is older than every local script.
//
// The application builds none: the sync stays off until an engine is attached, and without one
// the queueing operations do nothing. Every call comes from one thread at a time; the engine
// awaits each before it makes the next.
class ScriptCloudSync final : public SyncEngineDelegate {
public:
    static constexpr const char* recordType = "Script";
    static constexpr const char* zoneName = "Scripts";
    // The engine's state is kept in this file of the data folder.
    static constexpr const char* stateFileName = "cksync-state.data";

    // `onRemoteChange` is called, on the thread of the event, after fetched or conflicting records
    // changed the store.
    ScriptCloudSync(ScriptStore& store, QString stateFilePath, Clock& clock, std::function<void()> onRemoteChange);

    // The engine whose pending changes scriptChanged() and scriptDeleted() add to; none at first.
    void attach(SyncEngine* engine) { m_engine = engine; }

    // Queue a save, or a deletion, of the script's record.
    void scriptChanged(const QUuid& scriptId);
    void scriptDeleted(const QUuid& scriptId);

    QCoro::Task<> handleEvent(SyncEvent event, SyncEngine& engine) override;
    QCoro::Task<std::optional<SyncChangeBatch>> nextRecordZoneChangeBatch(
        SyncSendScope scope, SyncEngine& engine) override;

    static SyncRecordID recordID(const QUuid& scriptId);
    static SyncRecord record(const Script& script);
    // The script a record holds; nothing when its name is not a UUID. Fields that are missing or
    // of the wrong type read as empty texts, no language and, for the creation date, now; a
    // missing change date reads as the oldest date, so such a record replaces no local script.
    static std::optional<Script> script(const SyncRecord& record, const Clock& clock);
    // The change date of a record without one.
    static QDateTime undatedChange();

    const QString& stateFilePath() const { return m_stateFilePath; }

private:
    QCoro::Task<> applyFetched(SyncEvent::FetchedRecordZoneChanges changes);
    QCoro::Task<> applyConflicts(SyncEvent::SentRecordZoneChanges sent);
    QCoro::Task<> queueEveryScript(SyncEngine& engine);
    void writeState(const QJsonObject& serialization) const;

    ScriptStore& m_store;
    QString m_stateFilePath;
    Clock& m_clock;
    std::function<void()> m_onRemoteChange;
    SyncEngine* m_engine = nullptr;
};

} // namespace velmora
