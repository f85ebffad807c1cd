#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The identifiers of what an export produced; every one optional, so {} is a valid result.
struct CorvaneExportResult {
    std::optional<QUuid> assetID;
    std::optional<QUuid> postID;
    std::optional<QUuid> lessonID;
    std::optional<QUuid> videoID;
    std::optional<QString> jobID;
    std::optional<QString> finalizerJobID;
    std::optional<QString> transcodeJobID;

    QJsonObject toJson() const;
    // Each key missing or null for absent; a UUID key must hold a UUID text.
    static Result<CorvaneExportResult> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneExportResult&, const CorvaneExportResult&) = default;
};

} // namespace velmora
