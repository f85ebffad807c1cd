#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// What a later send of the same film to the same destination needs to continue an export: the
// idempotency key of its create request and, once the server answered, the export's id.
struct CorvaneResumeMetadata {
    // The create request's fingerprint (64 lower-case hex digits); also the record's key.
    QString requestFingerprint;
    QUuid workspaceID;
    // The create request's "Idempotency-Key": a random UUID's text in lower case.
    QString idempotencyKey;
    std::optional<QUuid> exportID;
    // When the record was made or last given an export id.
    QDateTime updatedAt;

    // The field names as keys; "exportID" left out when absent; UUIDs upper-case; the date as
    // seconds since 2001-01-01T00:00:00Z.
    QJsonObject toJson() const;
    // None unless the four required keys are present with values of their types.
    static std::optional<CorvaneResumeMetadata> fromJson(const QJsonObject& object);

    friend bool operator==(const CorvaneResumeMetadata&, const CorvaneResumeMetadata&) = default;
};

} // namespace velmora
