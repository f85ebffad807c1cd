/*
 * Converts the state of a processing job to JSON and back. Decoding fills in defaults, and
 * encoding writes them out: {"stage": "transcode"} comes back with "running" and 0 attempts added.
 */
#include "app/platform/CorvaneProcessing.h"

#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneProcessing::toJson() const
{
    QJsonObject object {
        { QStringLiteral("stage"), rawValue(stage) },
        { QStringLiteral("status"), status },
        { QStringLiteral("attempts"), attempts },
    };
    // An absent job or progress leaves its key out.
    if (jobID)
        object.insert(QStringLiteral("job_id"), *jobID);
    if (progress)
        object.insert(QStringLiteral("progress"), progress->toJson());
    return object;
}

Result<CorvaneProcessing> CorvaneProcessing::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneProcessing> {
        const auto stage = fields.namedCaseOr(QStringLiteral("stage"), CorvaneProcessingStage::Finalize);
        const auto jobID = fields.optionalString(QStringLiteral("job_id"));
        const QString status = fields.stringOr(QStringLiteral("status"), QStringLiteral("running"));
        auto progress = fields.optionalNested(QStringLiteral("progress"), CorvaneJSONValue::fromJson);
        const qint64 attempts = fields.integerOr(QStringLiteral("attempts"), 0);
        // Must precede the dereferences below: an unknown stage, for example, fails the record
        // instead of falling back to Finalize.
        if (!fields.ok())
            return std::nullopt;
        // The order is that of the struct's fields, with progress before attempts, unlike in
        // toJson().
        return CorvaneProcessing { *stage, *jobID, status, std::move(*progress), attempts };
    });
}

} // namespace velmora
