#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>

namespace velmora {

// What a workspace can receive: one flag per destination kind.
struct CorvaneCapabilities {
    bool courseDraftLesson = false;
    bool courseDraftAttachment = false;
    bool courseLessonVideo = false;

    bool any() const { return courseDraftLesson || courseDraftAttachment || courseLessonVideo; }

    QJsonObject toJson() const;
    // An object; each flag missing or null is false, any other non-boolean fails.
    static Result<CorvaneCapabilities> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneCapabilities&, const CorvaneCapabilities&) = default;
};

} // namespace velmora
