#pragma once

#include "app/platform/CorvaneCapabilities.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

namespace velmora {

// One of the signed-in user's workspaces.
struct CorvaneWorkspace {
    // Sent back as "workspace_id".
    QUuid id;
    QString slug;
    // The name shown to the user.
    QString name;
    QString locale;
    QString role;
    CorvaneCapabilities capabilities;

    // Every key, identifiers upper-case.
    QJsonObject toJson() const;
    // "id" and "capabilities" (an object, {} accepted) are required; the texts default to empty.
    static Result<CorvaneWorkspace> fromJson(const QJsonValue& value);

    // Texts by canonical equivalence.
    friend bool operator==(const CorvaneWorkspace& a, const CorvaneWorkspace& b);
};

} // namespace velmora
