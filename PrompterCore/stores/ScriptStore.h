#pragma once

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/stores/ArrayFileStore.h"

#include "platform/clock/Clock.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace velmora {

// Every script of the user, kept in "scripts.json" as one JSON array, newest first by first
// save; a missing file seeds the welcome sample. One store per file: the application builds it
// once and hands it on by reference. Loading, saving and removing work as for every
// ArrayFileStore; the cloud sync adds the changes of other devices.
class ScriptStore final : public ArrayFileStore<Script> {
    Q_OBJECT

public:
    static constexpr const char* fileName = "scripts.json";

    // The store over `filePath`; nothing is created until the first write, which makes the
    // missing folders. `clock` stamps every save.
    ScriptStore(const QString& filePath, Clock& clock, QObject* parent = nullptr);
    ~ScriptStore() override;

    // Takes over a script changed on another device: a new id goes first; a known one is
    // replaced, unstamped, only when the incoming `updatedAt` is later. True when the list changed.
    // A script whose dates cannot be stored is refused like in upsert().
    QCoro::Task<bool> applyRemote(Script script);
    // Removes a script deleted on another device. True when the list changed.
    QCoro::Task<bool> applyRemoteDelete(QUuid id);

private:
    bool applyRemoteNow(const Script& script);
    bool applyRemoteDeleteNow(const QUuid& id);
};

} // namespace velmora
