#pragma once

#include "app/platform/CorvaneLocalizedTitle.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

namespace velmora {

// A video lesson of a course module, whose video can be replaced.
struct CorvaneVideoLesson {
    // A destination carries it as "lesson_id".
    QUuid id;
    CorvaneLocalizedTitle title;
    bool published = false;
    bool hasVideo = false;

    QJsonObject toJson() const;
    // "id" is required; "title" defaults to the empty title, the flags to false.
    static Result<CorvaneVideoLesson> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneVideoLesson&, const CorvaneVideoLesson&) = default;
};

} // namespace velmora
