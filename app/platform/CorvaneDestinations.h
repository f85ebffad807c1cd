#pragma once

#include "app/platform/CorvaneCapabilities.h"
#include "app/platform/CorvaneCourse.h"
#include "app/platform/CorvaneWorkspaceSummary.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

namespace velmora {

// The reply of GET "destinations" for one workspace: where a film can go.
struct CorvaneDestinations {
    // Kept, never compared with any value.
    qint64 version = 0;
    CorvaneWorkspaceSummary workspace;
    CorvaneCapabilities capabilities;
    QList<CorvaneCourse> courses;

    QJsonObject toJson() const;
    // "version", "workspace" and "capabilities" ({} accepted) are required; "courses" missing or
    // null is none. One bad lesson anywhere fails the whole reply.
    static Result<CorvaneDestinations> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneDestinations&, const CorvaneDestinations&) = default;
};

} // namespace velmora
