/*
 * Keeps the slide changes of a take and derives from them the slide at a moment and the chapters
 * of the film. Changes come in through the sorting constructor, through record(), which holds a
 * new time at or after the last one, or through fromJson(), which takes them as listed. A change
 * lasts until the next one begins, so chapters() needs the take's duration to close the last.
 */
#include "PrompterCore/exports/SlideTimeline.h"

#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/exports/MediaTime.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Neighbours that show the same slide become one chapter.
void joinSameSlides(std::vector<SlideTimeline::Chapter>& chapters)
{
    if (chapters.size() < 2)
        return;
    std::vector<SlideTimeline::Chapter> joined { chapters.front() };
    for (size_t k = 1; k < chapters.size(); ++k) {
        // Compared with the last joined chapter, not the last input one, so a run of three or more
        // neighbours also ends up as one.
        if (chapters[k].slideIndex == joined.back().slideIndex)
            joined.back().end = chapters[k].end;
        else
            joined.push_back(std::move(chapters[k]));
    }
    chapters = std::move(joined);
}

QString chapterTitle(const Talk& talk, int slideIndex)
{
    if (slideIndex >= 0 && slideIndex < talk.slides.size()) {
        const QString heading = talk.slides[slideIndex].heading.trimmed();
        if (!heading.isEmpty())
            return heading;
    }
    // Widened before adding 1, so the largest int does not overflow; index 2 gives "Slide 3".
    return QStringLiteral("Slide %1").arg(qint64(slideIndex) + 1);
}

} // namespace

SlideTimeline::SlideTimeline(std::vector<Event> events)
    : m_events(std::move(events))
{
    // NaN compares false with everything, which would break the ordering the sort relies on, so it
    // is ranked as infinity.
    const auto key
        = [](const Event& e) { return std::isnan(e.time) ? std::numeric_limits<double>::infinity() : e.time; };
    std::stable_sort(
        m_events.begin(), m_events.end(), [&key](const Event& a, const Event& b) { return key(a) < key(b); });
}

void SlideTimeline::record(int slide, double time)
{
    double at = MediaTime::clamped(time);
    if (!m_events.empty()) {
        const Event& last = m_events.back();
        if (last.slideIndex == slide)
            return;
        // An equal time is kept as it is: the earlier change then lasts no time, slideAt() answers
        // with the later one and chapters() skips the earlier.
        if (!(at > last.time))
            at = last.time;
    }
    m_events.push_back(Event { at, slide });
}

int SlideTimeline::slideAt(double time) const
{
    if (m_events.empty())
        return 0;
    // Searched from the back, so that of several changes at one time the last one wins.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->time <= time)
            return it->slideIndex;
    }
    return m_events.front().slideIndex;
}

std::vector<SlideTimeline::Chapter> SlideTimeline::chapters(
    const Talk& talk, double duration, double minimumLength) const
{
    std::vector<Chapter> result;
    for (size_t k = 0; k < m_events.size(); ++k) {
        const double start = m_events[k].time;
        const double end = k + 1 < m_events.size() ? m_events[k + 1].time : duration;
        // Drops changes that last no time and those at or after `duration`; written as a negation,
        // it drops a NaN length too.
        if (!(end > start))
            continue;
        const int slide = m_events[k].slideIndex;
        result.push_back(Chapter { start, end, slide, chapterTitle(talk, slide) });
    }

    joinSameSlides(result);
    // Each round removes one chapter, so the loop ends. With a minimum of 3 s, slides 0, 1, 0
    // lasting 10, 2 and 8 s become 12 and 8 s of slide 0, which then join into one of 20 s. A sole
    // remaining chapter stays, however short.
    while (result.size() >= 2) {
        auto shortest = result.end();
        for (auto it = result.begin(); it != result.end(); ++it) {
            const double length = it->end - it->start;
            // The strict comparison lets the earliest of equally short chapters go first.
            if (length < minimumLength && (shortest == result.end() || length < shortest->end - shortest->start))
                shortest = it;
        }
        if (shortest == result.end())
            break;
        // The first chapter has no predecessor, so its time goes to the one after it.
        if (shortest == result.begin())
            std::next(shortest)->start = shortest->start;
        else
            std::prev(shortest)->end = shortest->end;
        result.erase(shortest);
        if (result.size() < 2)
            break;
        // Joined before the next search, since two short neighbours of one slide may together
        // reach the minimum.
        joinSameSlides(result);
    }

    // Matches slideAt(), which also gives the first change's slide for the time before it.
    if (!result.empty())
        result.front().start = 0;
    return result;
}

QJsonObject SlideTimeline::toJson() const
{
    QJsonArray array;
    for (const Event& event : m_events)
        array.append(
            QJsonObject { { QStringLiteral("time"), event.time }, { QStringLiteral("slideIndex"), event.slideIndex } });
    return QJsonObject { { QStringLiteral("events"), array } };
}

Result<SlideTimeline> SlideTimeline::fromJson(const QJsonValue& value)
{
    using Decoded = Result<SlideTimeline>;
    QString error;
    const auto object = JsonObjectReader::object(value, &error);
    if (!object)
        return Decoded::failure(CommonFailure::Invalid, error);
    const auto events = object->constFind(QStringLiteral("events"));
    if (events == object->constEnd())
        return Decoded::failure(CommonFailure::Invalid, QStringLiteral("No value associated with key \"events\"."));
    if (!events->isArray()) {
        return Decoded::failure(CommonFailure::Invalid,
            QStringLiteral("Expected to decode an array for key \"events\" but found %1 instead.")
                .arg(JsonObjectReader::describe(*events)));
    }

    SlideTimeline timeline;
    const QJsonArray array = events->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const auto fail = [i](const QString& why) {
            return Decoded::failure(CommonFailure::Invalid, QStringLiteral("events[%1]: %2").arg(i).arg(why));
        };
        const auto event = JsonObjectReader::object(array.at(i), &error);
        if (!event)
            return fail(error);
        JsonObjectReader fields(*event);
        const auto time = fields.number(QStringLiteral("time"));
        const auto slide = fields.number(QStringLiteral("slideIndex"));
        // Checked once after both reads and before either value is dereferenced.
        if (!fields.ok())
            return fail(fields.error());
        if (!std::isfinite(*time))
            return fail(QStringLiteral("Expected a finite number for key \"time\"."));
        // The range is tested before the cast below, because converting a double that does not fit
        // an int is undefined. 3.0 passes, 2.5 does not.
        if (*slide != std::trunc(*slide) || *slide < std::numeric_limits<int>::min()
            || *slide > std::numeric_limits<int>::max()) {
            return fail(QStringLiteral("Expected a whole number within range for key \"slideIndex\" but found %1.")
                            .arg(*slide));
        }
        // Appended directly, not through record(), which would move times and drop repeated
        // slides.
        timeline.m_events.push_back(Event { *time, int(*slide) });
    }
    return timeline;
}

} // namespace velmora
