/*
 * Converts a workspace to and from JSON and defines when two workspaces are equal. Reading fails
 * as a whole if the identifier or the capabilities cannot be read.
 */
#include "app/platform/CorvaneWorkspace.h"

#include "app/platform/CorvaneText.h"
#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneWorkspace::toJson() const
{
    return {
        { QStringLiteral("id"), CorvaneUuid::body(id) },
        { QStringLiteral("slug"), slug },
        { QStringLiteral("name"), name },
        { QStringLiteral("locale"), locale },
        { QStringLiteral("role"), role },
        { QStringLiteral("capabilities"), capabilities.toJson() },
    };
}

Result<CorvaneWorkspace> CorvaneWorkspace::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneWorkspace> {
        const auto id = fields.uuid(QStringLiteral("id"));
        // The texts are plain strings with an empty default, so only the identifier and the
        // capabilities need dereferencing after the check.
        QString slug = fields.stringOr(QStringLiteral("slug"), {});
        QString name = fields.stringOr(QStringLiteral("name"), {});
        QString locale = fields.stringOr(QStringLiteral("locale"), {});
        QString role = fields.stringOr(QStringLiteral("role"), {});
        auto capabilities = fields.nested(QStringLiteral("capabilities"), CorvaneCapabilities::fromJson);
        if (!fields.ok())
            return std::nullopt;
        return CorvaneWorkspace { *id, slug, name, locale, role, *capabilities };
    });
}

// Written by hand because a defaulted comparison would set QStrings side by side unit by unit.
// Here "é" as one character equals "e" with a combining accent, while "sv" and "SV" still differ.
// The identifiers go first, so different workspaces are told apart without normalising any text.
bool operator==(const CorvaneWorkspace& a, const CorvaneWorkspace& b)
{
    return a.id == b.id && CorvaneText::equivalent(a.slug, b.slug) && CorvaneText::equivalent(a.name, b.name)
        && CorvaneText::equivalent(a.locale, b.locale) && CorvaneText::equivalent(a.role, b.role)
        && a.capabilities == b.capabilities;
}

} // namespace velmora
