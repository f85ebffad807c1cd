#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <vector>

namespace velmora {

struct Talk;

// Which slide a talk's presenter showed at which moment of a take: slide changes in time order.
// A value; the talk stage records into it and the film maker reads slides and chapters from it.
class SlideTimeline {
public:
    struct Event {
        // Seconds from the start of the take.
        double time = 0;
        // The slide's index in the talk as it was when recorded.
        int slideIndex = 0;

        friend bool operator==(const Event&, const Event&) = default;
    };

    struct Chapter {
        double start = 0;
        double end = 0;
        int slideIndex = 0;
        QString title;

        friend bool operator==(const Chapter&, const Chapter&) = default;
    };

    SlideTimeline() = default;
    // The events sorted by time, events at equal times in the given order (a time that is not a
    // number sorts last).
    explicit SlideTimeline(std::vector<Event> events);

    const std::vector<Event>& events() const { return m_events; }

    // Records a change to slide `slide` at `time`: nothing when that slide is already shown; a
    // time before the last change is moved up to it, and the first change is never before 0.
    void record(int slide, double time);
    // The slide shown at `time`: that of the last change at or before it, the first change's
    // before every change, 0 without changes.
    int slideAt(double time) const;
    // The film's chapters: one per change that lasts, titled by the slide's trimmed heading (or
    // "Slide n"), same-slide neighbours joined, chapters shorter than `minimumLength` folded into
    // a neighbour (shortest first), the first starting at 0.
    std::vector<Chapter> chapters(const Talk& talk, double duration, double minimumLength) const;

    // {"events": [{"time": seconds, "slideIndex": integer}, ...]}.
    QJsonObject toJson() const;
    // Strict: "events" and both keys of every event are required; "slideIndex" must be a whole
    // number and "time" a finite one. The events keep the file's order.
    static Result<SlideTimeline> fromJson(const QJsonValue& value);

    friend bool operator==(const SlideTimeline&, const SlideTimeline&) = default;

private:
    std::vector<Event> m_events;
};

} // namespace velmora
