/*
 * Turns a course into JSON and back, leaving its modules and title to their own types. Reading
 * goes through a JsonObjectReader, which gathers the outcome of the field reads so that one check
 * at the end decides whether a course is built. Equality compares slugs through
 * CorvaneText::equivalent, not as exact strings.
 */
#include "app/platform/CorvaneCourse.h"

#include "app/platform/CorvaneText.h"
#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>

namespace velmora {

QJsonObject CorvaneCourse::toJson() const
{
    QJsonArray list;
    for (const CorvaneCourseModule& module : modules)
        list.append(module.toJson());
    return {
        { QStringLiteral("id"), CorvaneUuid::body(id) },
        { QStringLiteral("slug"), slug },
        { QStringLiteral("title"), title.toJson() },
        { QStringLiteral("published"), published },
        { QStringLiteral("modules"), list },
    };
}

Result<CorvaneCourse> CorvaneCourse::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneCourse> {
        const auto id = fields.uuid(QStringLiteral("id"));
        QString slug = fields.stringOr(QStringLiteral("slug"), {});
        auto title = fields.optionalNested(QStringLiteral("title"), CorvaneLocalizedTitle::fromJson);
        const bool published = fields.optionalBoolean(QStringLiteral("published"), false);
        auto modules = fields.optionalList(QStringLiteral("modules"), CorvaneCourseModule::fromJson);
        // Has to come before the dereferences below, since a failed read may leave its optional
        // empty.
        if (!fields.ok())
            return std::nullopt;
        // title is an optional inside an optional: the outer one tells that the read went well,
        // the inner one whether a title was there, and value_or covers its absence.
        return CorvaneCourse { *id, slug, title->value_or(CorvaneLocalizedTitle::empty()), published,
            std::move(*modules) };
    });
}

bool operator==(const CorvaneCourse& a, const CorvaneCourse& b)
{
    return a.id == b.id && CorvaneText::equivalent(a.slug, b.slug) && a.title == b.title && a.published == b.published
        && a.modules == b.modules;
}

} // namespace velmora
