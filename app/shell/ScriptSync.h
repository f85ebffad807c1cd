#pragma once

#include "PrompterCore/documents/Script.h"

#include <QUuid>

#include <QCoro/QCoroTask>

namespace velmora {

// Synchronisation of the scripts with other devices, told of every saved and deleted script.
// Nothing makes one yet: the application model skips every use while it has none.
class ScriptSync {
public:
    virtual ~ScriptSync() = default;

    virtual QCoro::Task<> scriptChanged(Script script) = 0;
    virtual QCoro::Task<> scriptDeleted(QUuid id) = 0;
};

} // namespace velmora
