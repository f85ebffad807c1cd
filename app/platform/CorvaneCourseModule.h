#pragma once

#include "app/platform/CorvaneLocalizedTitle.h"
#include "app/platform/CorvaneUnpublishedLesson.h"
#include "app/platform/CorvaneVideoLesson.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QUuid>

namespace velmora {

// A module of a course with its draft and video lessons.
struct CorvaneCourseModule {
    // A destination carries it as "module_id".
    QUuid id;
    CorvaneLocalizedTitle title;
    bool published = false;
    bool canCreateDraftLesson = false;
    QList<CorvaneUnpublishedLesson> unpublishedLessons;
    QList<CorvaneVideoLesson> videoLessons;

    QJsonObject toJson() const;
    // "id" is required; the title defaults to empty, the flags to false, the lists to empty.
    static Result<CorvaneCourseModule> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneCourseModule&, const CorvaneCourseModule&) = default;
};

} // namespace velmora
