/*
 * Turns a course module into JSON and back, one level below the course that lists it. Each lesson
 * is written and read by its own type, and the module gathers the results into two lists. When
 * reading, an error in a field makes the whole module fail, so no half-filled module comes out.
 */
#include "app/platform/CorvaneCourseModule.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>

namespace velmora {

QJsonObject CorvaneCourseModule::toJson() const
{
    // Both lists are written even when empty, as [], so a written module has all six keys.
    QJsonArray unpublished;
    for (const CorvaneUnpublishedLesson& lesson : unpublishedLessons)
        unpublished.append(lesson.toJson());
    QJsonArray videos;
    for (const CorvaneVideoLesson& lesson : videoLessons)
        videos.append(lesson.toJson());
    return {
        { QStringLiteral("id"), CorvaneUuid::body(id) },
        { QStringLiteral("title"), title.toJson() },
        { QStringLiteral("published"), published },
        { QStringLiteral("can_create_draft_lesson"), canCreateDraftLesson },
        { QStringLiteral("unpublished_lessons"), unpublished },
        { QStringLiteral("video_lessons"), videos },
    };
}

Result<CorvaneCourseModule> CorvaneCourseModule::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneCourseModule> {
        const auto id = fields.uuid(QStringLiteral("id"));
        auto title = fields.optionalNested(QStringLiteral("title"), CorvaneLocalizedTitle::fromJson);
        const bool published = fields.optionalBoolean(QStringLiteral("published"), false);
        const bool canCreate = fields.optionalBoolean(QStringLiteral("can_create_draft_lesson"), false);
        auto unpublished
            = fields.optionalList(QStringLiteral("unpublished_lessons"), CorvaneUnpublishedLesson::fromJson);
        auto videos = fields.optionalList(QStringLiteral("video_lessons"), CorvaneVideoLesson::fromJson);
        // The reads above run through without stopping at an error; this one check guards the
        // dereferences that follow.
        if (!fields.ok())
            return std::nullopt;
        // The values are matched to the fields by position, so they must keep the struct's order.
        // Swapping published and canCreate would still compile.
        return CorvaneCourseModule {
            *id,
            title->value_or(CorvaneLocalizedTitle::empty()),
            published,
            canCreate,
            std::move(*unpublished),
            std::move(*videos),
        };
    });
}

} // namespace velmora
