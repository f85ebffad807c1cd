#pragma once

#include "PrompterCore/documents/Talk.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class QWidget;

namespace velmora {

// What the talk stage asks of the course platform publishing: the one running or last
// publication, the lesson each talk was last sent to, and the sheet that sends one take. The
// publishing area implements it and registers its one instance with the shell; without it the
// stage offers no publishing. Main thread only.
class TalkPublishing : public QObject {
    Q_OBJECT

public:
    // A publication; running while `finished` is false.
    struct Job {
        // The talk being published.
        QUuid talkID;
        // The line that says how it goes.
        QString status;
        // It has ended, with success or failure.
        bool finished = false;
        // It ended in failure.
        bool failed = false;
    };
    // Where a talk was last published.
    struct Target {
        // None for a new draft lesson.
        std::optional<QUuid> lessonID;
    };

    using QObject::QObject;

    // The running or last publication; none before the first.
    virtual std::optional<Job> job() const = 0;
    // The remembered target of a talk; none when none is stored or it cannot be read.
    virtual std::optional<Target> target(const QUuid& talkID) const = 0;
    // The sheet that sends the take movie `take` of `talk` (its pictures in `assets`) to a course
    // lesson, as a window over `parent`. The caller shows it; it deletes itself when it closes.
    virtual QWidget* makeSheet(const Talk& talk, const QString& take, const QString& assets, QWidget* parent) = 0;

    // A publication is running for a talk other than `talkID`.
    bool busyWithOther(const QUuid& talkID) const;

signals:
    // The job was replaced or its status changed.
    void jobChanged();
};

} // namespace velmora
