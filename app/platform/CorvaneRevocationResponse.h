#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>

namespace velmora {

// The revoke endpoint's answer: {"revoked": true|false}.
struct CorvaneRevocationResponse {
    bool revoked = false;

    QJsonObject toJson() const;
    // "revoked" is required and must be a boolean.
    static Result<CorvaneRevocationResponse> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneRevocationResponse&, const CorvaneRevocationResponse&) = default;
};

} // namespace velmora
