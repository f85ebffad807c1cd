#pragma once

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/stores/JsonArrayStore.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/SerialQueue.h"
#include "platform/files/FileStore.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace velmora {

// Every script of the user, kept in "scripts.json" as one JSON array, newest first by first
// save. One store per file: the application builds it once and hands it on by reference.
//
// Operations run one at a time off the calling thread and are awaited; none reports an error to
// its caller. A failed or refused write is signalled by writeFailed (and kept in
// lastWriteError()), a file that cannot be used by readFailed (and readError()); every change of
// the list by changed. A missing file seeds the welcome sample; an undecodable one is moved aside
// first. A file that exists but cannot be read is left as it is: operations then return an empty
// list, make no change, and read it again next time.
class ScriptStore final : public FileStore {
    Q_OBJECT

public:
    static constexpr const char* fileName = "scripts.json";

    // The store over `filePath`; nothing is created until the first write, which makes the
    // missing folders. `clock` stamps every save.
    ScriptStore(const QString& filePath, Clock& clock, QObject* parent = nullptr);
    ~ScriptStore() override;

    const QString& filePath() const { return m_scripts.path(); }

    // The whole list; the file is read only the first time.
    QCoro::Task<QList<Script>> load();
    // Saves `script` stamped with the current time as its `updatedAt`: in place of the first
    // script with its id, or first in the list when the id is new. Returns the whole list.
    QCoro::Task<QList<Script>> upsert(Script script);
    // Removes every script with `id` and rewrites the file, also when none was there.
    QCoro::Task<QList<Script>> remove(QUuid id);
    // Takes over a script changed on another device: a new id goes first; a known one is
    // replaced, unstamped, only when the incoming `updatedAt` is later. True when the list changed.
    QCoro::Task<bool> applyRemote(Script script);
    // Removes a script deleted on another device. True when the list changed.
    QCoro::Task<bool> applyRemoteDelete(QUuid id);

private:
    QList<Script> upsertNow(Script script);
    bool applyRemoteNow(const Script& script);
    bool applyRemoteDeleteNow(const QUuid& id);

    Clock& m_clock;
    JsonArrayStore<Script> m_scripts;
    // Last, so that it is destroyed first and no queued work outlives the list.
    SerialQueue m_queue;
};

} // namespace velmora
