/*
 * Writes a draft lesson as JSON and reads it back, leaving the title's own format to
 * CorvaneLocalizedTitle.
 */
#include "app/platform/CorvaneUnpublishedLesson.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneUnpublishedLesson::toJson() const
{
    return { { QStringLiteral("id"), CorvaneUuid::body(id) }, { QStringLiteral("title"), title.toJson() } };
}

Result<CorvaneUnpublishedLesson> CorvaneUnpublishedLesson::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneUnpublishedLesson> {
        const auto id = fields.uuid(QStringLiteral("id"));
        auto title = fields.optionalNested(QStringLiteral("title"), CorvaneLocalizedTitle::fromJson);
        if (!fields.ok())
            return std::nullopt;
        // Two layers are unwrapped here: the outer one is filled once ok() holds, the inner one is
        // empty when the reply has no title.
        return CorvaneUnpublishedLesson { *id, title->value_or(CorvaneLocalizedTitle::empty()) };
    });
}

} // namespace velmora
