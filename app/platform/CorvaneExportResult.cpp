/*
 * Converts the identifiers an export produced to JSON and back. Both directions treat absence as
 * normal: writing skips unset identifiers, so an empty result becomes {}, and reading {} gives an
 * empty result. A key that is present but malformed still fails the whole read.
 */
#include "app/platform/CorvaneExportResult.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneExportResult::toJson() const
{
    QJsonObject object;
    // UUIDs go through CorvaneUuid::body to get their wire form, while the job identifiers below
    // are plain text and are written unchanged.
    const auto putID = [&object](const char* key, const std::optional<QUuid>& id) {
        if (id)
            object.insert(QLatin1String(key), CorvaneUuid::body(*id));
    };
    const auto putText = [&object](const char* key, const std::optional<QString>& text) {
        if (text)
            object.insert(QLatin1String(key), *text);
    };
    putID("asset_id", assetID);
    putID("post_id", postID);
    putID("lesson_id", lessonID);
    putID("video_id", videoID);
    putText("job_id", jobID);
    putText("finalizer_job_id", finalizerJobID);
    putText("transcode_job_id", transcodeJobID);
    return object;
}

Result<CorvaneExportResult> CorvaneExportResult::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneExportResult> {
        const auto assetID = fields.optionalUuid(QStringLiteral("asset_id"));
        const auto postID = fields.optionalUuid(QStringLiteral("post_id"));
        const auto lessonID = fields.optionalUuid(QStringLiteral("lesson_id"));
        const auto videoID = fields.optionalUuid(QStringLiteral("video_id"));
        const auto jobID = fields.optionalString(QStringLiteral("job_id"));
        const auto finalizerJobID = fields.optionalString(QStringLiteral("finalizer_job_id"));
        const auto transcodeJobID = fields.optionalString(QStringLiteral("transcode_job_id"));
        if (!fields.ok())
            return std::nullopt;
        // By position, in the struct's field order: four UUIDs, then three texts. The compiler
        // cannot notice a swap within either group. Each dereference yields an optional that is
        // empty when its key was missing or null.
        return CorvaneExportResult { *assetID, *postID, *lessonID, *videoID, *jobID, *finalizerJobID, *transcodeJobID };
    });
}

} // namespace velmora
