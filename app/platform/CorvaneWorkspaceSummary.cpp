/*
 * Converts the short form of a workspace to and from JSON and compares two of them by identifier,
 * then by text.
 */
#include "app/platform/CorvaneWorkspaceSummary.h"

#include "app/platform/CorvaneText.h"
#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneWorkspaceSummary::toJson() const
{
    return {
        { QStringLiteral("id"), CorvaneUuid::body(id) },
        { QStringLiteral("slug"), slug },
        { QStringLiteral("name"), name },
    };
}

Result<CorvaneWorkspaceSummary> CorvaneWorkspaceSummary::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneWorkspaceSummary> {
        const auto id = fields.uuid(QStringLiteral("id"));
        // Unlike in CorvaneWorkspace, a missing slug or name fails the record here instead of
        // becoming an empty text.
        const auto slug = fields.string(QStringLiteral("slug"));
        const auto name = fields.string(QStringLiteral("name"));
        if (!fields.ok())
            return std::nullopt;
        return CorvaneWorkspaceSummary { *id, *slug, *name };
    });
}

// A change of slug or name makes two summaries unequal even with the same identifier; a mere
// difference in Unicode composition does not.
bool operator==(const CorvaneWorkspaceSummary& a, const CorvaneWorkspaceSummary& b)
{
    return a.id == b.id && CorvaneText::equivalent(a.slug, b.slug) && CorvaneText::equivalent(a.name, b.name);
}

} // namespace velmora
