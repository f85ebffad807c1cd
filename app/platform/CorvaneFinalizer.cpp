/*
 * Converts the hand-over job's record to JSON and back, building it only when the reader found no
 * fault.
 */
#include "app/platform/CorvaneFinalizer.h"

#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneFinalizer::toJson() const
{
    QJsonObject object {
        { QStringLiteral("status"), status },
        { QStringLiteral("creates_live_content"), createsLiveContent },
    };
    if (jobID)
        object.insert(QStringLiteral("job_id"), *jobID);
    return object;
}

Result<CorvaneFinalizer> CorvaneFinalizer::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneFinalizer> {
        const auto status = fields.string(QStringLiteral("status"));
        const auto jobID = fields.optionalString(QStringLiteral("job_id"));
        // With a default given, the reader returns a plain bool, so this one needs no dereference.
        // toJson always writes the flag, so a record read without it is written back with false.
        const bool live = fields.optionalBoolean(QStringLiteral("creates_live_content"), false);
        if (!fields.ok())
            return std::nullopt;
        return CorvaneFinalizer { *status, *jobID, live };
    });
}

} // namespace velmora
