/*
 * Reads and writes the server's status record of an export and recognises the one status in which
 * waiting is the right answer. fromJson runs the whole record through one reader, which remembers
 * any fault, and builds the value only at the end, so callers never see a half-filled status.
 * toJson writes the required keys in one go and then adds the optional ones that are present,
 * which gives a record that fromJson accepts again.
 */
#include "app/platform/CorvaneExportProgress.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

bool CorvaneExportProgress::isPausedHandoff() const
{
    // All the conditions must hold together. Uploading with a retryable error and no missing
    // chunks is paused; with chunk 4 still missing it is an unfinished upload, and in Verifying
    // the same error does not count. An error that leaves "retryable" out is taken as not
    // retryable, so the uploader does not wait on it.
    const bool beforeVerifying = state == CorvaneExportState::AwaitingUpload || state == CorvaneExportState::Uploading;
    return beforeVerifying && error && error->retryable.value_or(false) && upload.missingChunks.isEmpty();
}

QJsonObject CorvaneExportProgress::toJson() const
{
    QJsonObject object {
        { QStringLiteral("version"), version },
        { QStringLiteral("source"), source },
        { QStringLiteral("export_id"), CorvaneUuid::body(exportID) },
        { QStringLiteral("workspace_id"), CorvaneUuid::body(workspaceID) },
        { QStringLiteral("state"), rawValue(state) },
        { QStringLiteral("stage"), rawValue(stage) },
        { QStringLiteral("upload"), upload.toJson() },
        { QStringLiteral("result"), result.toJson() },
        { QStringLiteral("expires_at"), expiresAt },
        { QStringLiteral("destination"), destination.toJson() },
    };
    // From here on the tests ask whether a value is present, not what it is. An absent one leaves
    // its key out, which fromJson reads back as absent.
    if (error)
        object.insert(QStringLiteral("error"), error->toJson());
    if (finalizeRequestedAt)
        object.insert(QStringLiteral("finalize_requested_at"), *finalizeRequestedAt);
    if (finalizedAt)
        object.insert(QStringLiteral("finalized_at"), *finalizedAt);
    // A present false is written as false; only an unset flag is left out.
    if (reused)
        object.insert(QStringLiteral("reused"), *reused);
    if (subtitles)
        object.insert(QStringLiteral("subtitles"), subtitles->toJson());
    if (finalizer)
        object.insert(QStringLiteral("finalizer"), finalizer->toJson());
    if (processing)
        object.insert(QStringLiteral("processing"), processing->toJson());
    return object;
}

Result<CorvaneExportProgress> CorvaneExportProgress::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneExportProgress> {
        const auto version = fields.integer(QStringLiteral("version"));
        const auto source = fields.string(QStringLiteral("source"));
        const auto exportID = fields.uuid(QStringLiteral("export_id"));
        const auto workspaceID = fields.uuid(QStringLiteral("workspace_id"));
        const auto state = fields.namedCase<CorvaneExportState>(QStringLiteral("state"));
        const auto stage = fields.namedCase<CorvaneExportStage>(QStringLiteral("stage"));
        // The nested records are not const because they are moved into the result below; moving
        // from a const local would silently copy.
        auto upload = fields.nested(QStringLiteral("upload"), CorvaneUploadProgress::fromJson);
        auto result = fields.nested(QStringLiteral("result"), CorvaneExportResult::fromJson);
        auto error = fields.optionalNested(QStringLiteral("error"), CorvaneAPIErrorBody::fromJson);
        const auto expiresAt = fields.string(QStringLiteral("expires_at"));
        const auto finalizeRequestedAt = fields.optionalString(QStringLiteral("finalize_requested_at"));
        const auto finalizedAt = fields.optionalString(QStringLiteral("finalized_at"));
        const auto reused = fields.optionalBoolean(QStringLiteral("reused"));
        auto destination = fields.nested(QStringLiteral("destination"), CorvaneDestinationSelection::fromJson);
        auto subtitles = fields.optionalNested(QStringLiteral("subtitles"), CorvaneSubtitlesSummary::fromJson);
        auto finalizer = fields.optionalNested(QStringLiteral("finalizer"), CorvaneFinalizer::fromJson);
        auto processing = fields.optionalNested(QStringLiteral("processing"), CorvaneProcessing::fromJson);
        // A failed read leaves nothing to dereference, so this check has to come before the first
        // use of the locals.
        if (!fields.ok())
            return std::nullopt;
        // The values go in by position and must follow the order of the struct's fields.
        // Neighbours of one type, such as exportID and workspaceID or the two finalize times,
        // could be swapped without a compile error. For the optional fields the dereference
        // removes only the reader's own layer; what remains may still be empty.
        return CorvaneExportProgress {
            *version,
            *source,
            *exportID,
            *workspaceID,
            *state,
            *stage,
            std::move(*upload),
            std::move(*result),
            std::move(*error),
            *expiresAt,
            *finalizeRequestedAt,
            *finalizedAt,
            *reused,
            std::move(*destination),
            std::move(*subtitles),
            std::move(*finalizer),
            std::move(*processing),
        };
    });
}

} // namespace velmora
