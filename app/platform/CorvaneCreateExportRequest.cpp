/*
 * Assembles the body of an export creation call and converts it to JSON, to bytes and back. make
 * combines the parts, toJson lays them out with the nested objects written by their own types, and
 * encode turns that object into compact bytes after checking the duration. fromJson is the reverse
 * of toJson and reports a bad field as a failed Result.
 */
#include "app/platform/CorvaneCreateExportRequest.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonDocument>

#include <cmath>

namespace velmora {

namespace {

// Has the shape optionalNested expects, a function from a JSON value to a Result, because the
// language is a plain string and not an object with its own fromJson.
Result<CorvaneSubtitleLanguage> subtitleLanguage(const QJsonValue& value)
{
    // toString gives an empty string for a value that is not a string, so isString is tested as
    // well: the number 5 fails whatever fromRawValue makes of the empty text.
    const auto language = fromRawValue<CorvaneSubtitleLanguage>(value.toString());
    if (!value.isString() || !language) {
        return Result<CorvaneSubtitleLanguage>::failure(
            CommonFailure::Invalid, QStringLiteral("Cannot initialize CorvaneSubtitleLanguage from this value."));
    }
    return *language;
}

} // namespace

CorvaneCreateExportRequest CorvaneCreateExportRequest::make(const QUuid& workspaceID,
    const CorvaneArtifactRequest& artifact, const CorvaneDestinationSelection& destination,
    const std::optional<CorvaneSubtitles>& subtitles)
{
    CorvaneCreateExportRequest request { workspaceID, artifact, destination, std::nullopt, std::nullopt };
    if (subtitles) {
        request.subtitlesVTT = subtitles->vtt;
        request.subtitlesLanguage = subtitles->language;
    }
    return request;
}

QJsonObject CorvaneCreateExportRequest::toJson() const
{
    QJsonObject object {
        { QStringLiteral("workspace_id"), CorvaneUuid::body(workspaceID) },
        { QStringLiteral("artifact"), artifact.toJson() },
        { QStringLiteral("destination"), destination.toJson() },
    };
    if (subtitlesVTT)
        object.insert(QStringLiteral("subtitles_vtt"), *subtitlesVTT);
    if (subtitlesLanguage)
        object.insert(QStringLiteral("subtitles_language"), rawValue(*subtitlesLanguage));
    return object;
}

Result<QByteArray> CorvaneCreateExportRequest::encode() const
{
    // QJsonDocument would write NaN or infinity as null, so such a duration is stopped before any
    // bytes are made. A missing duration passes.
    if (artifact.durationSeconds && !std::isfinite(*artifact.durationSeconds)) {
        return Result<QByteArray>::failure(
            CommonFailure::Invalid, QStringLiteral("Unable to encode a duration that is not a finite number."));
    }
    // QJsonObject keeps its keys sorted.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Result<CorvaneCreateExportRequest> CorvaneCreateExportRequest::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(
        value, [](JsonObjectReader& fields) -> std::optional<CorvaneCreateExportRequest> {
            const auto workspaceID = fields.uuid(QStringLiteral("workspace_id"));
            auto artifact = fields.nested(QStringLiteral("artifact"), CorvaneArtifactRequest::fromJson);
            auto destination = fields.nested(QStringLiteral("destination"), CorvaneDestinationSelection::fromJson);
            auto vtt = fields.optionalString(QStringLiteral("subtitles_vtt"));
            auto language = fields.optionalNested(QStringLiteral("subtitles_language"), subtitleLanguage);
            // Nothing may be dereferenced before this check, since a failed read can leave an
            // optional empty.
            if (!fields.ok())
                return std::nullopt;
            // The star on vtt and language removes only the layer that tells whether the read went
            // well. What is left is still an optional, empty when the key was absent.
            return CorvaneCreateExportRequest { *workspaceID, std::move(*artifact), std::move(*destination),
                std::move(*vtt), *language };
        });
}

} // namespace velmora
