/*
 * Turns the places a film can go into JSON and back, leaving the nested records to their own
 * toJson and fromJson. Reading is all or nothing: the fields are collected first, and a value is
 * built only if the reader found no fault in them.
 */
#include "app/platform/CorvaneDestinations.h"

#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>

namespace velmora {

QJsonObject CorvaneDestinations::toJson() const
{
    // An empty list is still written, as "courses": [], and fromJson reads that back as no
    // courses.
    QJsonArray list;
    for (const CorvaneCourse& course : courses)
        list.append(course.toJson());
    return {
        { QStringLiteral("version"), version },
        { QStringLiteral("workspace"), workspace.toJson() },
        { QStringLiteral("capabilities"), capabilities.toJson() },
        { QStringLiteral("courses"), list },
    };
}

Result<CorvaneDestinations> CorvaneDestinations::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneDestinations> {
        const auto version = fields.integer(QStringLiteral("version"));
        auto workspace = fields.nested(QStringLiteral("workspace"), CorvaneWorkspaceSummary::fromJson);
        auto capabilities = fields.nested(QStringLiteral("capabilities"), CorvaneCapabilities::fromJson);
        auto courses = fields.optionalList(QStringLiteral("courses"), CorvaneCourse::fromJson);
        if (!fields.ok())
            return std::nullopt;
        // Dereferencing is valid only after ok(). A missing "courses" has become an empty list by
        // then.
        return CorvaneDestinations { *version, std::move(*workspace), *capabilities, std::move(*courses) };
    });
}

} // namespace velmora
