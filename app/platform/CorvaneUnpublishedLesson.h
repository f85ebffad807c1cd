#pragma once

#include "app/platform/CorvaneLocalizedTitle.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

namespace velmora {

// A draft lesson of a course module.
struct CorvaneUnpublishedLesson {
    QUuid id;
    CorvaneLocalizedTitle title;

    QJsonObject toJson() const;
    // "id" is required; "title" missing or null is the empty title.
    static Result<CorvaneUnpublishedLesson> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneUnpublishedLesson&, const CorvaneUnpublishedLesson&) = default;
};

} // namespace velmora
