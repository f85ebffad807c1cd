#pragma once

#include "app/platform/CorvaneWorkspace.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

namespace velmora {

// The reply of GET "workspaces": the user's workspaces in the server's order.
struct CorvaneWorkspaceList {
    // Kept, never compared with any value.
    qint64 version = 0;
    QList<CorvaneWorkspace> workspaces;

    // The workspaces that can receive at least one kind of destination, in the server's order.
    QList<CorvaneWorkspace> usable() const;

    QJsonObject toJson() const;
    // "version" (a whole number) and "workspaces" (an array, [] accepted) are required; one bad
    // workspace fails the whole reply.
    static Result<CorvaneWorkspaceList> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneWorkspaceList&, const CorvaneWorkspaceList&) = default;
};

} // namespace velmora
