#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// The job that hands an export over to its course.
struct CorvaneFinalizer {
    QString status;
    std::optional<QString> jobID;
    // Whether the hand-over creates content that is live at once.
    bool createsLiveContent = false;

    // {"status", "creates_live_content", and "job_id" when present}.
    QJsonObject toJson() const;
    // "status" is a required text; "job_id" may be missing or null; "creates_live_content"
    // missing or null is false.
    static Result<CorvaneFinalizer> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneFinalizer&, const CorvaneFinalizer&) = default;
};

} // namespace velmora
