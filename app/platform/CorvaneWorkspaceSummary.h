#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

namespace velmora {

// The workspace a destinations reply is about.
struct CorvaneWorkspaceSummary {
    QUuid id;
    QString slug;
    QString name;

    QJsonObject toJson() const;
    // "id", "slug" and "name" are all required.
    static Result<CorvaneWorkspaceSummary> fromJson(const QJsonValue& value);

    // Texts by canonical equivalence.
    friend bool operator==(const CorvaneWorkspaceSummary& a, const CorvaneWorkspaceSummary& b);
};

} // namespace velmora
