/*
 * Converts an inspected film to the object sent to the platform, and that object to and from JSON.
 * The copy from an artifact drops unusable measurements first, so toJson() only has to ask whether
 * a value is present. fromJson() goes through the memberwise constructor instead, without that
 * filter.
 */
#include "app/platform/CorvaneArtifactRequest.h"

#include "platform/json/JsonObjectReader.h"

#include <cmath>

namespace velmora {

namespace {

// A value of 0 or below becomes absent, so width 0 is left out while 1920 stays.
std::optional<qint64> positive(std::optional<qint64> value)
{
    return value && *value > 0 ? value : std::nullopt;
}

} // namespace

CorvaneArtifactRequest::CorvaneArtifactRequest(QString filename, QString contentType, qint64 byteSize, QString sha256,
    std::optional<double> durationSeconds, std::optional<qint64> width, std::optional<qint64> height)
    : filename(std::move(filename))
    , contentType(std::move(contentType))
    , byteSize(byteSize)
    , sha256(std::move(sha256))
    , durationSeconds(durationSeconds)
    , width(width)
    , height(height)
{
}

// The finite test is needed beside the comparison: positive infinity is above 0 and would pass it
// alone.
CorvaneArtifactRequest::CorvaneArtifactRequest(const CorvaneArtifact& artifact)
    : CorvaneArtifactRequest(artifact.filename, artifact.contentType, artifact.byteSize, artifact.sha256,
        artifact.durationSeconds && std::isfinite(*artifact.durationSeconds) && *artifact.durationSeconds > 0
            ? artifact.durationSeconds
            : std::nullopt,
        positive(artifact.width), positive(artifact.height))
{
}

QJsonObject CorvaneArtifactRequest::toJson() const
{
    QJsonObject object {
        { QStringLiteral("filename"), filename },
        { QStringLiteral("content_type"), contentType },
        { QStringLiteral("byte_size"), byteSize },
        { QStringLiteral("sha256"), sha256 },
    };
    // An absent measurement leaves its key out altogether; no null is written.
    if (durationSeconds)
        object.insert(QStringLiteral("duration_seconds"), *durationSeconds);
    if (width)
        object.insert(QStringLiteral("width"), *width);
    if (height)
        object.insert(QStringLiteral("height"), *height);
    return object;
}

Result<CorvaneArtifactRequest> CorvaneArtifactRequest::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneArtifactRequest> {
        const auto filename = fields.string(QStringLiteral("filename"));
        const auto contentType = fields.string(QStringLiteral("content_type"));
        const auto byteSize = fields.integer(QStringLiteral("byte_size"));
        const auto sha256 = fields.string(QStringLiteral("sha256"));
        const auto duration = fields.optionalNumber(QStringLiteral("duration_seconds"));
        const auto width = fields.optionalInteger(QStringLiteral("width"));
        const auto height = fields.optionalInteger(QStringLiteral("height"));
        // This check must come before the stars below, which need the required fields to be there.
        // For the last three, what a star yields may itself be empty.
        if (!fields.ok())
            return std::nullopt;
        return CorvaneArtifactRequest(*filename, *contentType, *byteSize, *sha256, *duration, *width, *height);
    });
}

} // namespace velmora
