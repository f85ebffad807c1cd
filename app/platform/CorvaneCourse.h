#pragma once

#include "app/platform/CorvaneCourseModule.h"
#include "app/platform/CorvaneLocalizedTitle.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

namespace velmora {

// A course of a workspace with its modules.
struct CorvaneCourse {
    // A destination carries it as "product_id".
    QUuid id;
    QString slug;
    CorvaneLocalizedTitle title;
    bool published = false;
    QList<CorvaneCourseModule> modules;

    QJsonObject toJson() const;
    // "id" is required; the slug defaults to empty, the title to the empty title, the flag to
    // false and the modules to none.
    static Result<CorvaneCourse> fromJson(const QJsonValue& value);

    // Texts by canonical equivalence.
    friend bool operator==(const CorvaneCourse& a, const CorvaneCourse& b);
};

} // namespace velmora
