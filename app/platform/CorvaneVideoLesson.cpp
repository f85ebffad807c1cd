/*
 * Writes a video lesson as JSON and reads it back. Writing gives all four keys, while reading
 * insists on the identifier alone and fills in the rest.
 */
#include "app/platform/CorvaneVideoLesson.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneVideoLesson::toJson() const
{
    return {
        { QStringLiteral("id"), CorvaneUuid::body(id) },
        { QStringLiteral("title"), title.toJson() },
        { QStringLiteral("published"), published },
        { QStringLiteral("has_video"), hasVideo },
    };
}

Result<CorvaneVideoLesson> CorvaneVideoLesson::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneVideoLesson> {
        const auto id = fields.uuid(QStringLiteral("id"));
        auto title = fields.optionalNested(QStringLiteral("title"), CorvaneLocalizedTitle::fromJson);
        // The flags come back as plain values, not optionals, so ok() below is the one place where
        // a failed read of them can show.
        const bool published = fields.optionalBoolean(QStringLiteral("published"), false);
        const bool hasVideo = fields.optionalBoolean(QStringLiteral("has_video"), false);
        if (!fields.ok())
            return std::nullopt;
        return CorvaneVideoLesson { *id, title->value_or(CorvaneLocalizedTitle::empty()), published, hasVideo };
    });
}

} // namespace velmora
