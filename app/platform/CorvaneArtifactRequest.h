#pragma once

#include "app/platform/CorvaneArtifact.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// The film as the platform sees it: the "artifact" object of an export request.
struct CorvaneArtifactRequest {
    QString filename;
    QString contentType;
    qint64 byteSize = 0;
    QString sha256;
    std::optional<double> durationSeconds;
    std::optional<qint64> width;
    std::optional<qint64> height;

    CorvaneArtifactRequest() = default;
    CorvaneArtifactRequest(QString filename, QString contentType, qint64 byteSize, QString sha256,
        std::optional<double> durationSeconds, std::optional<qint64> width, std::optional<qint64> height);
    // Copies name, type, size and digest; keeps the duration only when finite and above 0, the
    // width and the height only when above 0.
    explicit CorvaneArtifactRequest(const CorvaneArtifact& artifact);

    // {"filename", "content_type", "byte_size", "sha256", and "duration_seconds", "width",
    // "height" when present}. A duration that is not finite has no JSON form: encode() of the
    // request refuses it.
    QJsonObject toJson() const;
    // The four texts and integers required, the rest missing or null for absent.
    static Result<CorvaneArtifactRequest> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneArtifactRequest&, const CorvaneArtifactRequest&) = default;
};

} // namespace velmora
