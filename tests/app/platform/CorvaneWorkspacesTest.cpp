// ctest-labels: course-records
#include "app/platform/CorvaneDestinations.h"
#include "app/platform/CorvaneReply.h"
#include "app/platform/CorvaneText.h"
#include "app/platform/CorvaneWorkspaceList.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Decodes JSON replies about workspaces and course destinations, and checks that each one is
// accepted whole or rejected whole. The helpers place a JSON fragment inside an otherwise valid
// reply, so a table row passes or fails because of that fragment. Rows go through
// CorvaneReply::decode, and two tests also write a decoded reply with toJson and decode it again
// to show that nothing is lost. The title and text tests skip the reply and work on
// CorvaneLocalizedTitle and CorvaneText directly. The tests share this identifier but no mutable
// state.
const QUuid workspaceId = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));

// The one workspace of a reply: `fields` stands inside the workspace object.
QByteArray workspaces(const char* fields)
{
    // The text ends with a comma after the id, so `fields` must hold at least one member; an empty
    // fragment would be malformed JSON and fail for the wrong reason. The id is upper-case here
    // and lower-case in workspaceId.
    return QByteArray(R"({"version": 1, "workspaces": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", )") + fields
        + "}]}";
}

// A destinations reply whose one course holds `course` inside its object.
QByteArray destinations(const char* course)
{
    // As above, the fragment follows a comma and cannot be empty. The line break inside the raw
    // string falls between JSON tokens, where whitespace is allowed.
    return QByteArray(R"({"version": 7, "workspace": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "slug": "s",
        "name": "Studio"}, "capabilities": {}, "courses": [{"id": "11111111-2222-3333-4444-555555555555", )")
        + course + "}]}";
}

CorvaneLocalizedTitle titleOf(const char* json)
{
    // QJsonDocument takes an array or object at the top level, so a bare value is wrapped first:
    // "Plain" is parsed as ["Plain"] and element 0 is taken out.
    const auto decoded
        = CorvaneLocalizedTitle::fromJson(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
    // A failed decode becomes a visible marker text, so the row that used it fails with a readable
    // mismatch.
    return decoded ? decoded.value() : CorvaneLocalizedTitle { QStringLiteral("<undecodable>"), {} };
}

} // namespace

// The rows show that `capabilities` must be an object, while the other workspace texts may be
// absent or null. A flag may be null and unknown keys are ignored, but "yes" or 1 as a flag
// rejects the reply. The version must be a whole JSON number: 1 passes, 1.5 and "1" do not.
TEST(CorvaneWorkspacesTest, WorkspaceRepliesDecodeAllOrNothing)
{
    const struct {
        QByteArray json;
        bool decodes;
    } cases[] = {
        { workspaces(R"("capabilities": {})"), true },
        { workspaces(R"("capabilities": {"course_lesson_video": null, "future_kind": true}, "extra": 1)"), true },
        { workspaces(R"("slug": "s", "name": null, "locale": "sv", "role": "owner", "capabilities": {})"), true },
        { workspaces(R"("name": "x")"), false },
        { workspaces(R"("capabilities": null)"), false },
        { workspaces(R"("capabilities": {"course_lesson_video": "yes"})"), false },
        { workspaces(R"("capabilities": {"course_lesson_video": 1})"), false },
        { workspaces(R"("capabilities": {}, "name": 5)"), false },
        { R"({"version": 1, "workspaces": []})", true },
        { R"({"version": 1})", false },
        { R"({"workspaces": []})", false },
        { R"({"version": "1", "workspaces": []})", false },
        { R"({"version": 1.5, "workspaces": []})", false },
        { R"({"version": 1, "workspaces": [{"id": "not-a-uuid", "capabilities": {}}]})", false },
    };
    for (const auto& c : cases) {
        const auto decoded = CorvaneReply::decode<CorvaneWorkspaceList>(c.json);
        // Rows have no names, so the JSON itself identifies a failing one.
        EXPECT_EQ(decoded.ok(), c.decodes) << c.json.constData() << ' ' << decoded.detail().toStdString();
        if (!decoded) {
            // Whichever rule was broken, the caller sees the same kind of failure.
            EXPECT_EQ(decoded.failure().kind, CorvaneClientError::invalidResponse());
        }
    }
}

TEST(CorvaneWorkspacesTest, WorkspaceDefaultsAndTheUsableOnes)
{
    // The two ids differ in their last digit, FF and fe, so these are distinct workspaces.
    const auto list = CorvaneReply::decode<CorvaneWorkspaceList>(R"({"version": 3, "workspaces": [
        {"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "capabilities": {}},
        {"id": "6f9619ff-8b86-d011-b42d-00c04fc964fe", "name": "Kurs", "capabilities": {"course_draft_attachment": true}}
    ]})");
    // Stops the test here on failure, because the lines below dereference the list.
    ASSERT_TRUE(list) << list.detail().toStdString();
    EXPECT_EQ(list->version, 3);
    const CorvaneWorkspace& bare = list->workspaces.at(0);
    EXPECT_EQ(bare.id, workspaceId);
    // Absent texts and flags equal default-constructed ones, so a missing member is not told apart
    // from an empty one.
    EXPECT_EQ(bare, (CorvaneWorkspace { workspaceId, {}, {}, {}, {}, {} }));
    // One enabled capability makes a workspace usable; the first has none and is left out.
    ASSERT_EQ(list->usable().size(), 1);
    EXPECT_EQ(list->usable().at(0).name, QStringLiteral("Kurs"));

    // Everything is written back, defaults included, identifiers upper-case.
    EXPECT_EQ(QJsonDocument(bare.toJson()).toJson(QJsonDocument::Compact),
        QByteArray(R"({"capabilities":{"course_draft_attachment":false,"course_draft_lesson":false,)"
                   R"("course_lesson_video":false},"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","locale":"",)"
                   R"("name":"","role":"","slug":""})"));
    EXPECT_EQ(CorvaneReply::decode<CorvaneWorkspaceList>(QJsonDocument(list->toJson()).toJson()).value(), list.value());
}

// Unlike the workspace list, this reply needs a slug in its workspace. Courses may be absent or
// null. An error deep inside rejects everything: a title of {"sv": "Kurs", "en": 3} fails although
// its Swedish text is good, and so does a "no" for has_video three lists down.
TEST(CorvaneWorkspacesTest, DestinationRepliesDecodeAllOrNothing)
{
    const struct {
        QByteArray json;
        bool decodes;
    } cases[] = {
        { destinations(R"("title": "Kurs")"), true },
        { destinations(R"("modules": [{"id": "11111111-2222-3333-4444-555555555556"}])"), true },
        { destinations(R"("modules": [{"id": "11111111-2222-3333-4444-555555555556", "video_lessons": null,
            "unpublished_lessons": [{"id": "11111111-2222-3333-4444-555555555557", "title": null, "x": 1}]}])"),
            true },
        { destinations(R"("title": {"sv": "Kurs", "en": 3})"), false },
        { destinations(R"("title": ["Kurs"])"), false },
        { destinations(R"("title": true)"), false },
        { destinations(R"("modules": [{"id": "11111111-2222-3333-4444-555555555556",
            "video_lessons": [{"id": "11111111-2222-3333-4444-555555555558", "has_video": "no"}]}])"),
            false },
        { destinations(R"("modules": [{"title": "utan id"}])"), false },
        { R"({"version": 7, "workspace": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "slug": "s", "name": "n"},
            "capabilities": {}})",
            true },
        { R"({"version": 7, "workspace": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "slug": "s", "name": "n"},
            "capabilities": {}, "courses": null})",
            true },
        { R"({"version": 7, "workspace": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "name": "n"},
            "capabilities": {}})",
            false },
        { R"({"version": 7, "workspace": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "slug": "s", "name": "n"}})",
            false },
    };
    for (const auto& c : cases) {
        const auto decoded = CorvaneReply::decode<CorvaneDestinations>(c.json);
        EXPECT_EQ(decoded.ok(), c.decodes) << c.json.constData() << ' ' << decoded.detail().toStdString();
    }

    const auto reply = CorvaneReply::decode<CorvaneDestinations>(destinations(R"("modules": [{
        "id": "11111111-2222-3333-4444-555555555556", "can_create_draft_lesson": true,
        "video_lessons": [{"id": "11111111-2222-3333-4444-555555555558", "title": {"en": "Intro"}, "has_video": true}]}])"));
    ASSERT_TRUE(reply) << reply.detail().toStdString();
    EXPECT_EQ(reply->version, 7);
    const CorvaneCourse& course = reply->courses.at(0);
    // The fragment gives the course no title, which decodes to the empty title and is no error.
    EXPECT_EQ(course.title, CorvaneLocalizedTitle::empty());
    const CorvaneCourseModule& module = course.modules.at(0);
    EXPECT_TRUE(module.canCreateDraftLesson);
    EXPECT_TRUE(module.unpublishedLessons.isEmpty());
    // Swedish is asked for but only English exists, so the English text is shown.
    EXPECT_EQ(module.videoLessons.at(0).title.display(QStringLiteral("sv")), QStringLiteral("Intro"));
    EXPECT_TRUE(module.videoLessons.at(0).hasVideo);
    EXPECT_EQ(
        CorvaneReply::decode<CorvaneDestinations>(QJsonDocument(reply->toJson()).toJson()).value(), reply.value());
}

// A plain title ignores the language. With {"en": "A", "sv": "B"}, asking for "de" gives B, since
// Swedish is tried before English. An exact key wins: "SV" gives C although "sv" is also there.
TEST(CorvaneWorkspacesTest, TitlesShowByLanguageThenSwedishThenEnglishThenTheSmallestText)
{
    const QString fullwidthA = QStringLiteral("\uFF21"); // U+FF21, one UTF-16 unit above the surrogates
    const QString emoji = QStringLiteral("\U0001F600"); // U+1F600, two units starting 0xD83D
    const struct {
        CorvaneLocalizedTitle title;
        const char* language;
        QString expected;
    } cases[] = {
        { titleOf(R"("Plain")"), "sv", QStringLiteral("Plain") },
        { titleOf(R"("Plain")"), "de", QStringLiteral("Plain") },
        { titleOf(R"("")"), "en", QString() },
        { titleOf(R"({"en": "A", "sv": "B"})"), "sv", QStringLiteral("B") },
        { titleOf(R"({"en": "A", "sv": "B"})"), "en", QStringLiteral("A") },
        { titleOf(R"({"en": "A", "sv": "B"})"), "de", QStringLiteral("B") },
        { titleOf(R"({"en": "A", "sv": "B", "SV": "C"})"), "SV", QStringLiteral("C") },
        { titleOf(R"({"en": "A"})"), "sv", QStringLiteral("A") },
        // The smallest text wins, not the text under the smallest key.
        { titleOf(R"({"de": "Beta", "fr": "Alpha"})"), "sv", QStringLiteral("Alpha") },
        { titleOf(R"({"de": "Beta", "fr": "Alpha"})"), "en", QStringLiteral("Alpha") },
        // By code point: U+FF21 comes before U+1F600, though its UTF-16 unit is the larger.
        { CorvaneLocalizedTitle {
              std::nullopt, { { QStringLiteral("a"), emoji }, { QStringLiteral("b"), fullwidthA } } },
            "sv", fullwidthA },
        { titleOf(R"({"sv": ""})"), "sv", QString() },
        { titleOf(R"({"sv": ""})"), "en", QString() },
        { titleOf(R"({})"), "sv", QString() },
        { titleOf("null"), "en", QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.title.display(QLatin1String(c.language)), c.expected) << c.language;

    EXPECT_LT(CorvaneText::compare(fullwidthA, emoji), 0);
    // Proves that the two orders really disagree for this pair; otherwise the table row could pass
    // with either comparison.
    EXPECT_GT(QString::compare(fullwidthA, emoji), 0); // what comparing UTF-16 units would say
    EXPECT_EQ(titleOf("null"), CorvaneLocalizedTitle::empty());
    EXPECT_EQ(titleOf("{}"), CorvaneLocalizedTitle::empty());
    // A plain title is written back as a string, not as an object with one language.
    EXPECT_EQ(titleOf(R"("Plain")").toJson(), QJsonValue(QStringLiteral("Plain")));
    EXPECT_EQ(CorvaneLocalizedTitle::empty().toJson(), QJsonValue(QJsonObject {}));
}

TEST(CorvaneWorkspacesTest, TextsCompareByCanonicalEquivalence)
{
    const QString composed = QStringLiteral("Caf\u00E9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // QString compares UTF-16 units, four against five here. If the two were equal, the checks
    // below would prove nothing.
    ASSERT_NE(composed, decomposed);
    EXPECT_TRUE(CorvaneText::equivalent(composed, decomposed));
    // Equivalence covers different encodings of the same character, not a missing accent.
    EXPECT_FALSE(CorvaneText::equivalent(composed, QStringLiteral("Cafe")));

    const CorvaneLocalizedTitle a { composed, {} };
    EXPECT_EQ(a, (CorvaneLocalizedTitle { decomposed, {} }));
    // The texts stored per language follow the same rule as the plain one.
    EXPECT_EQ((CorvaneLocalizedTitle { std::nullopt, { { QStringLiteral("sv"), composed } } }),
        (CorvaneLocalizedTitle { std::nullopt, { { QStringLiteral("sv"), decomposed } } }));
    // Same literal, other language texts: not equal.
    EXPECT_NE(a, (CorvaneLocalizedTitle { composed, { { QStringLiteral("sv"), composed } } }));

    CorvaneWorkspace one { workspaceId, QStringLiteral("s"), composed, {}, {}, {} };
    CorvaneWorkspace other = one;
    other.name = decomposed;
    EXPECT_EQ(one, other);
    // Changing one flag breaks the equality, so the comparison does not stop at the id and texts.
    other.capabilities.courseLessonVideo = true;
    EXPECT_NE(one, other);

    const CorvaneCourse course { workspaceId, decomposed, a, false, {} };
    CorvaneCourse same = course;
    // The slug is the only member that differs, and only in its encoding, so the courses stay
    // equal.
    same.slug = composed;
    EXPECT_EQ(course, same);
}
