/*
 * Maps the three destination flags to JSON and back under the same keys, with a missing flag read
 * as false.
 */
#include "app/platform/CorvaneCapabilities.h"

#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneCapabilities::toJson() const
{
    return {
        { QStringLiteral("course_draft_lesson"), courseDraftLesson },
        { QStringLiteral("course_draft_attachment"), courseDraftAttachment },
        { QStringLiteral("course_lesson_video"), courseLessonVideo },
    };
}

Result<CorvaneCapabilities> CorvaneCapabilities::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneCapabilities> {
        // The flags are filled by position, in the order the struct declares them; swapping two
        // would still compile. A wrong type is not tested here but left to readObject().
        return CorvaneCapabilities {
            fields.optionalBoolean(QStringLiteral("course_draft_lesson"), false),
            fields.optionalBoolean(QStringLiteral("course_draft_attachment"), false),
            fields.optionalBoolean(QStringLiteral("course_lesson_video"), false),
        };
    });
}

} // namespace velmora
