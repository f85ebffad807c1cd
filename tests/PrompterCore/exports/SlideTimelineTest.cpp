// ctest-labels: exporters
#include "PrompterCore/exports/SlideTimeline.h"
#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/exports/MediaTime.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

using namespace velmora;

namespace velmora {
// Checks how a timeline records slide changes, finds the slide at a time, turns the changes into
// titled chapters and goes to JSON and back. Expected events are written as time then slide index,
// chapters as start, end, slide index and title. The PrintTo functions stand in the types' own
// namespace because GoogleTest finds them by argument-dependent lookup, and they make a failed
// comparison readable. Most of the rules sit in tables, with odd times such as infinity and
// not-a-number among the ordinary ones.
inline void PrintTo(const SlideTimeline::Chapter& c, std::ostream* os)
{
    *os << "{" << c.start << ", " << c.end << ", slide " << c.slideIndex << ", \"" << c.title.toStdString() << "\"}";
}
inline void PrintTo(const SlideTimeline::Event& e, std::ostream* os)
{
    *os << "{" << e.time << ", slide " << e.slideIndex << "}";
}
} // namespace velmora

namespace {

// Ordered comparisons with this value are false, so clamping by comparison alone may not catch it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

using Event = SlideTimeline::Event;
using Chapter = SlideTimeline::Chapter;

// Slides headed "Intro", "Body", "  " (white space only), "Outro".
Talk fourSlides()
{
    // The headings carry spaces and a line feed to show trimming, and the blank third one leads to
    // a numbered title. The ids are new on each call, so expectations use the index and title
    // only.
    Talk talk;
    for (const char* heading : { " Intro\n", "Body", "  ", "Outro" })
        talk.slides.append(Slide {
            QUuid::createUuid(), SlideLayout::Bullets, QString::fromLatin1(heading), {}, {}, std::nullopt, {} });
    return talk;
}

} // namespace

TEST(SlideTimelineTest, RecordKeepsTimeMovingForwardAndSlidesChanging)
{
    SlideTimeline timeline;
    // Note that record takes the slide first and the time second, the reverse of the order in an
    // Event.
    timeline.record(0, -2.0); // a first change before 0 is at 0
    // Had this ignored call moved the time on to 5, the next change would land at 5 and not at 3.
    timeline.record(0, 5.0); // the same slide again: nothing, not even the time
    timeline.record(2, 3.0);
    timeline.record(3, 1.0); // earlier than the last change: at its time
    timeline.record(2, 4.0); // back to an earlier slide is a change
    // A time that is not a number takes the time of the last change, here 4, and infinity is held
    // at the maximum media time.
    timeline.record(1, notANumber);
    timeline.record(0, infinity);
    EXPECT_EQ(timeline.events(),
        (std::vector<Event> { { 0, 0 }, { 3, 2 }, { 3, 3 }, { 4, 2 }, { 4, 1 }, { MediaTime::maximumSeconds, 0 } }));

    // With no earlier change to borrow a time from, the first one falls back to 0.
    SlideTimeline startsLate;
    startsLate.record(4, notANumber);
    EXPECT_EQ(startsLate.events(), (std::vector<Event> { { 0, 4 } }));
}

TEST(SlideTimelineTest, SlideAtATime)
{
    EXPECT_EQ(SlideTimeline().slideAt(12), 0);
    // A change holds from its own time on, so 3.9 gives slide 5 and 4 gives slide 7, the later of
    // the two changes at 4. Times before the first change, and a time that is not a number, give
    // the first slide.
    const SlideTimeline timeline({ { 2, 5 }, { 4, 1 }, { 4, 7 }, { 9, 3 } });
    const struct {
        double time;
        int slide;
    } cases[] = { { 0, 5 }, { 2, 5 }, { 3.9, 5 }, { 4, 7 }, { 8.99, 7 }, { 9, 3 }, { 1e9, 3 }, { notANumber, 5 } };
    for (const auto& c : cases)
        EXPECT_EQ(timeline.slideAt(c.time), c.slide) << c.time;
}

TEST(SlideTimelineTest, ChaptersFoldShortAndJoinSameSlides)
{
    const Talk talk = fourSlides();
    // The duration ends the last chapter, and a chapter shorter than the minimum is folded into a
    // neighbour. In the short visit, slide 2 lasts from 10 to 10.5, under 2 s, so it goes into the
    // chapter before it; the two stretches of slide 1 then touch and become one from 0 to 30. A
    // chapter of exactly the minimum stands, which is why the folding order matters in the equally
    // short case. Numbered titles use the index plus one, also for indexes outside the talk.
    const struct {
        const char* what;
        std::vector<Event> events;
        double duration;
        double minimum;
        std::vector<Chapter> expected;
    } cases[] = {
        { "one late event covers the film", { { 3, 1 } }, 60, 2, { { 0, 60, 1, "Body" } } },
        { "no events", {}, 60, 2, {} },
        { "an event whose next has its time gives none", { { 0, 0 }, { 5, 1 }, { 5, 3 } }, 10, 0,
            { { 0, 5, 0, "Intro" }, { 5, 10, 3, "Outro" } } },
        { "titles: trimmed heading, else Slide n", { { 0, 2 }, { 5, 9 }, { 6, -1 } }, 10, 0,
            { { 0, 5, 2, "Slide 3" }, { 5, 6, 9, "Slide 10" }, { 6, 10, -1, "Slide 0" } } },
        { "a short visit folded, then the same slide joined", { { 0, 1 }, { 10, 2 }, { 10.5, 1 } }, 30, 2,
            { { 0, 30, 1, "Body" } } },
        { "a short first chapter folded into the second, which starts at 0", { { 0, 0 }, { 1, 3 }, { 8, 1 } }, 20, 2,
            { { 0, 8, 3, "Outro" }, { 8, 20, 1, "Body" } } },
        // Folding the later one first would leave "Body" standing from 10 to 12.
        { "equally short: the earlier folded first", { { 0, 0 }, { 10, 1 }, { 11, 3 }, { 12, 0 } }, 30, 2,
            { { 0, 30, 0, "Intro" } } },
        { "minimum 0 folds nothing but joins same slides", { { 0, 1 }, { 4, 1 }, { 8, 3 }, { 8.1, 0 } }, 10, 0,
            { { 0, 8, 1, "Body" }, { 8, 8.1, 3, "Outro" }, { 8.1, 10, 0, "Intro" } } },
        { "a lone chapter stays however short", { { 0, 3 } }, 0.5, 2, { { 0, 0.5, 3, "Outro" } } },
        { "a duration that is not a number ends nothing", { { 0, 0 }, { 5, 1 } }, notANumber, 2,
            { { 0, 5, 0, "Intro" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SlideTimeline(c.events).chapters(talk, c.duration, c.minimum), c.expected) << c.what;
}

TEST(SlideTimelineTest, JsonFormKeepsFileOrderAndRejectsBadEvents)
{
    // The constructor sorts its events, whereas fromJson further down keeps the order of the file.
    const SlideTimeline timeline({ { 2.5, 1 }, { 0, 0 } });
    EXPECT_EQ(timeline.events(), (std::vector<Event> { { 0, 0 }, { 2.5, 1 } })); // made sorted
    const QJsonObject json = timeline.toJson();
    // QJsonObject keeps its keys sorted, so slideIndex comes before time and the text can be
    // compared as a whole.
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
        QByteArray(R"({"events":[{"slideIndex":0,"time":0},{"slideIndex":1,"time":2.5}]})"));
    EXPECT_EQ(SlideTimeline::fromJson(json).value(), timeline);

    // Text that does not parse turns into an empty object, so a typing error in a rejected case
    // would still be rejected, but for the missing events key.
    const auto parse = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    const auto unsorted = SlideTimeline::fromJson(parse(R"({"events": [{"time": 4, "slideIndex": 2},
        {"time": 1, "slideIndex": 1, "note": "ignored"}], "extra": true})"));
    ASSERT_TRUE(unsorted) << unsorted.detail().toStdString();
    EXPECT_EQ(unsorted.value().events(), (std::vector<Event> { { 4, 2 }, { 1, 1 } }));
    // An empty list is a valid timeline; only a missing list or one of another type is an error.
    EXPECT_EQ(SlideTimeline::fromJson(parse(R"({"events": []})")).value(), SlideTimeline());

    // One bad element rejects the whole list, as the case with a trailing 3 shows. The index must
    // be a whole number within range, so 1.5 and 1e12 both fail.
    const char* rejected[] = {
        R"({})",
        R"({"events": null})",
        R"({"events": {"time": 0, "slideIndex": 0}})",
        R"({"events": [{"slideIndex": 0}]})",
        R"({"events": [{"time": 0}]})",
        R"({"events": [{"time": "0", "slideIndex": 0}]})",
        R"({"events": [{"time": 0, "slideIndex": 1.5}]})",
        R"({"events": [{"time": 0, "slideIndex": "1"}]})",
        R"({"events": [{"time": 0, "slideIndex": 1e12}]})",
        R"({"events": [{"time": 0, "slideIndex": 0}, 3]})",
    };
    for (const char* text : rejected) {
        const auto decoded = SlideTimeline::fromJson(parse(text));
        EXPECT_FALSE(decoded) << text;
        // A rejection must also carry a message.
        EXPECT_FALSE(decoded.detail().isEmpty()) << text;
    }
    // Numbers that JSON text cannot hold, in a value built in memory.
    const QJsonObject infinite { { "events",
        QJsonArray { QJsonObject { { "time", infinity }, { "slideIndex", 0 } } } } };
    // The decoder has to check for finite times itself, because a QJsonValue made from a double
    // can carry infinity.
    EXPECT_FALSE(SlideTimeline::fromJson(infinite));
    EXPECT_FALSE(SlideTimeline::fromJson(QJsonValue(QJsonArray())));
}
