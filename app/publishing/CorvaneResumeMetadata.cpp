/*
 * Converts a resume record to JSON and back. Ids and dates pass through small helpers so that both
 * directions agree on one text form and one zero point for time. Reading is strict: a record with
 * a missing or malformed part is refused whole, so callers get either a complete record or none.
 */
#include "app/publishing/CorvaneResumeMetadata.h"

#include <cmath>

namespace velmora {

namespace {

const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFrom(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    const QUuid id = QUuid::fromString(text);
    // Only the plain 36-character form, in either case.
    if (text.size() != 36 || id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

QJsonObject CorvaneResumeMetadata::toJson() const
{
    // The date keeps its milliseconds as a fraction: 1500 ms after the reference date is written
    // as 1.5, and fromJson rounds 1.5 * 1000 back to 1500.
    QJsonObject object {
        { QStringLiteral("requestFingerprint"), requestFingerprint },
        { QStringLiteral("workspaceID"), uuidText(workspaceID) },
        { QStringLiteral("idempotencyKey"), idempotencyKey },
        { QStringLiteral("updatedAt"), referenceDate().msecsTo(updatedAt) / 1000.0 },
    };
    if (exportID)
        object.insert(QStringLiteral("exportID"), uuidText(*exportID));
    return object;
}

std::optional<CorvaneResumeMetadata> CorvaneResumeMetadata::fromJson(const QJsonObject& object)
{
    const QJsonValue fingerprint = object.value(QStringLiteral("requestFingerprint"));
    const QJsonValue key = object.value(QStringLiteral("idempotencyKey"));
    const QJsonValue updated = object.value(QStringLiteral("updatedAt"));
    const std::optional<QUuid> workspace = uuidFrom(object.value(QStringLiteral("workspaceID")));
    if (!fingerprint.isString() || !key.isString() || !updated.isDouble() || !workspace)
        return std::nullopt;
    const double secondsSinceReference = updated.toDouble();
    // The bound keeps the conversion to milliseconds in range: 1e13 seconds become 1e16 ms, well
    // within 64 bits, whereas rounding an unbounded number could overflow.
    if (!std::isfinite(secondsSinceReference) || std::abs(secondsSinceReference) > 1e13)
        return std::nullopt;
    CorvaneResumeMetadata metadata;
    metadata.requestFingerprint = fingerprint.toString();
    metadata.workspaceID = *workspace;
    metadata.idempotencyKey = key.toString();
    metadata.updatedAt = referenceDate().addMSecs(std::llround(secondsSinceReference * 1000.0));
    // A missing export id is normal, but one that is present and unreadable, JSON null included,
    // rejects the whole record.
    if (object.contains(QStringLiteral("exportID"))) {
        const std::optional<QUuid> exportID = uuidFrom(object.value(QStringLiteral("exportID")));
        if (!exportID)
            return std::nullopt;
        metadata.exportID = exportID;
    }
    return metadata;
}

} // namespace velmora
