// ctest-labels: course-records
#include "app/platform/CorvaneCreateExportRequest.h"
#include "app/platform/CorvaneHex.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {

// Pins the exact JSON of export requests and the rules for reading it back. The shared ids,
// artifact and subtitles go through encoded(), which builds a request and returns its bytes; the
// golden test compares those with literals and then decodes them again. The remaining tests cover
// which artifact measures survive, how strictly destinations and subtitle languages are decoded,
// and what the digests are taken over.
const QUuid workspace = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid product = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000a"));
const QUuid module = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000b"));
const QUuid lesson = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000c"));
// The SHA-256 of empty input, as the last test confirms. For the artifact it only serves as a
// well-formed digest and has no relation to the stated size.
const QString digest = QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

// Returns a fresh value each time, so a test can change fields without affecting others. The name
// has a non-ASCII letter so that its encoding is tested too.
CorvaneArtifact artifact()
{
    return CorvaneArtifact { QUrl::fromLocalFile(QStringLiteral("/films/Välkommen.mp4")),
        QStringLiteral("Välkommen.mp4"), QStringLiteral("video/mp4"), 5242881, digest, 12.5, 1920, 1080 };
}

// Contains line breaks and quotation marks, which the JSON must escape.
const CorvaneSubtitles subtitles { QStringLiteral("WEBVTT\n\n00:00.000 --> 00:01.500\nHej \"alla\"\n"),
    CorvaneSubtitleLanguage::Sv };

// A request that cannot be encoded gives a marker that is not JSON, so it shows up as a readable
// mismatch in the comparison.
QByteArray encoded(const CorvaneDestinationSelection& destination, bool withSubtitles)
{
    const auto request = CorvaneCreateExportRequest::make(workspace, CorvaneArtifactRequest(artifact()), destination,
        withSubtitles ? std::optional(subtitles) : std::nullopt);
    const auto bytes = request.encode();
    return bytes ? bytes.value() : QByteArray("<not encodable>");
}

} // namespace

TEST(CorvaneExportRequestTest, GoldenBodiesPerDestinationKind)
{
    // Keys are in alphabetical order inside each object, and "ä" stands as plain UTF-8, not as an
    // escape.
    const QByteArray film = R"("artifact":{"byte_size":5242881,"content_type":"video/mp4","duration_seconds":12.5,)"
                            R"("filename":"Välkommen.mp4","height":1080,)"
                            R"("sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
                            R"("width":1920})";
    // Ids are written in upper case although the constants above are lower case. They still
    // compare equal after reading back, because QUuid compares values, not text.
    const QByteArray ids = R"("module_id":"A1B2C3D4-0000-4000-8000-00000000000B",)"
                           R"("product_id":"A1B2C3D4-0000-4000-8000-00000000000A")";
    const QByteArray lessonId = R"("lesson_id":"A1B2C3D4-0000-4000-8000-00000000000C",)";
    // In a raw string the \n and \" are the two-character JSON escapes themselves, not a line
    // break or a bare quote.
    const QByteArray vtt = R"("subtitles_language":"sv",)"
                           R"("subtitles_vtt":"WEBVTT\n\n00:00.000 --> 00:01.500\nHej \"alla\"\n",)";
    const QByteArray workspaceKey = R"("workspace_id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})";
    using D = CorvaneDestinationSelection;
    // An absent option leaves its key out, while false is written: compare the two lesson video
    // cases. The subtitle fragment brings its own trailing comma and the workspace fragment closes
    // the object, so the pieces must be joined in this order.
    const struct {
        const char* what;
        D destination;
        bool withSubtitles;
        QByteArray expected;
    } cases[] = {
        { "new draft lesson, transcribed", D::courseDraftLesson(product, module, QStringLiteral("Välkommen"), true),
            false,
            "{" + film + R"(,"destination":{"auto_transcribe":true,"kind":"course_draft_lesson",)" + ids
                + R"(,"title":"Välkommen"},)" + workspaceKey },
        { "new draft lesson, own subtitles",
            D::courseDraftLesson(product, module, QStringLiteral("Välkommen"), std::nullopt), true,
            "{" + film + R"(,"destination":{"kind":"course_draft_lesson",)" + ids + R"(,"title":"Välkommen"},)" + vtt
                + workspaceKey },
        { "attachment with label", D::courseDraftAttachment(product, module, lesson, QStringLiteral("Bilaga 1")), false,
            "{" + film + R"(,"destination":{"kind":"course_draft_attachment","label":"Bilaga 1",)" + lessonId + ids
                + "}," + workspaceKey },
        { "attachment without label", D::courseDraftAttachment(product, module, lesson, std::nullopt), false,
            "{" + film + R"(,"destination":{"kind":"course_draft_attachment",)" + lessonId + ids + "},"
                + workspaceKey },
        { "lesson video, not transcribed", D::courseLessonVideo(product, module, lesson, false), false,
            "{" + film + R"(,"destination":{"auto_transcribe":false,"kind":"course_lesson_video",)" + lessonId + ids
                + "}," + workspaceKey },
        { "lesson video, own subtitles", D::courseLessonVideo(product, module, lesson, std::nullopt), true,
            "{" + film + R"(,"destination":{"kind":"course_lesson_video",)" + lessonId + ids + "}," + vtt
                + workspaceKey },
    };
    for (const auto& c : cases) {
        const QByteArray once = encoded(c.destination, c.withSubtitles);
        EXPECT_EQ(once, c.expected) << c.what;
        // Equal requests give identical bytes, and the bytes read back to the same request.
        EXPECT_EQ(encoded(c.destination, c.withSubtitles), once) << c.what;
        const auto back = CorvaneCreateExportRequest::fromJson(QJsonDocument::fromJson(once).object());
        // Fatal, because the lines below dereference the decoded request.
        ASSERT_TRUE(back) << c.what << ' ' << back.detail().toStdString();
        EXPECT_EQ(back->destination, c.destination) << c.what;
        EXPECT_EQ(back->subtitlesVTT.has_value(), c.withSubtitles) << c.what;
    }
}

TEST(CorvaneExportRequestTest, ArtifactRequestKeepsOnlyMeaningfulMeasures)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A measure is kept only if it is finite and above zero, and each is judged by itself: a
    // duration of -3 is dropped while the 1 by 1 size beside it stays.
    const struct {
        std::optional<double> duration;
        std::optional<qint64> width;
        std::optional<qint64> height;
        std::optional<double> keptDuration;
        std::optional<qint64> keptWidth;
        std::optional<qint64> keptHeight;
    } cases[] = {
        { 12.5, 1920, 1080, 12.5, 1920, 1080 },
        { 0, 0, -1080, std::nullopt, std::nullopt, std::nullopt },
        { -3, 1, 1, std::nullopt, 1, 1 },
        { nan, std::nullopt, 5, std::nullopt, std::nullopt, 5 },
        { infinity, 7, std::nullopt, std::nullopt, 7, std::nullopt },
    };
    for (const auto& c : cases) {
        CorvaneArtifact film = artifact();
        film.durationSeconds = c.duration;
        film.width = c.width;
        film.height = c.height;
        const CorvaneArtifactRequest request(film);
        EXPECT_EQ(request.durationSeconds, c.keptDuration);
        EXPECT_EQ(request.width, c.keptWidth);
        EXPECT_EQ(request.height, c.keptHeight);
        EXPECT_EQ(request.filename, film.filename);
        EXPECT_EQ(request.sha256, digest);
        const QJsonObject json = request.toJson();
        // A dropped measure leaves no key at all, rather than a zero or a null.
        EXPECT_EQ(json.contains(QStringLiteral("duration_seconds")), c.keptDuration.has_value());
        EXPECT_EQ(json.contains(QStringLiteral("width")), c.keptWidth.has_value());
        EXPECT_EQ(json.contains(QStringLiteral("height")), c.keptHeight.has_value());
    }

    // A duration that is not finite has no JSON form: a hand-made request with one is refused.
    CorvaneArtifactRequest handMade(artifact());
    // Setting the field after construction goes round the filter that the constructor applies to
    // an artifact's measures.
    handMade.durationSeconds = nan;
    const auto request = CorvaneCreateExportRequest::make(workspace, handMade,
        CorvaneDestinationSelection::courseLessonVideo(product, module, lesson, std::nullopt), std::nullopt);
    // The refusal comes from encode(); make() has already returned a request by then.
    EXPECT_FALSE(request.encode());
}

TEST(CorvaneExportRequestTest, DestinationsDecodeByTheirExactKind)
{
    const auto decode = [](const char* json) {
        return CorvaneDestinationSelection::fromJson(QJsonDocument::fromJson(json).object());
    };
    // One id is in lower case and one in upper case, so both spellings are shown to be accepted.
    const char* ids = R"("product_id": "a1b2c3d4-0000-4000-8000-00000000000a",
                         "module_id": "A1B2C3D4-0000-4000-8000-00000000000B")";
    // The result is a temporary, so the pointer from constData() is good only within the full
    // expression; each decode call finishes inside it.
    const auto with = [ids](const char* rest) { return QByteArray("{") + ids + ", " + rest + "}"; };

    // Near misses in case and punctuation, plus an unknown word. Title and ids are all supplied,
    // so the kind is the only thing left to refuse.
    for (const char* kind : { "Course_Draft_Lesson", "COURSE_LESSON_VIDEO", "course-lesson-video", "lesson" }) {
        const auto refused = decode(with(
            QByteArray(R"("title": "t", "lesson_id": "a1b2c3d4-0000-4000-8000-00000000000c", "kind": ")") + kind + "\"")
                                        .constData());
        ASSERT_FALSE(refused) << kind;
        // The text ties the refusal to the kind; a failed decode alone could also come from
        // another key.
        EXPECT_EQ(refused.detail(), QStringLiteral("Unsupported Velmora destination")) << kind;
    }
    // Keys of another kind are ignored; an optional null is absent.
    const auto video
        = decode(with(R"("kind": "course_lesson_video", "lesson_id": "a1b2c3d4-0000-4000-8000-00000000000c",
        "title": "ignored", "auto_transcribe": null)")
                     .constData());
    ASSERT_TRUE(video) << video.detail().toStdString();
    EXPECT_EQ(video.value(), CorvaneDestinationSelection::courseLessonVideo(product, module, lesson, std::nullopt));
    // Absent is not false.
    EXPECT_NE(video.value(), CorvaneDestinationSelection::courseLessonVideo(product, module, lesson, false));

    EXPECT_FALSE(decode(with(R"("kind": "course_draft_lesson")").constData())); // no title
    // "x" is not a UUID, and a required id that cannot be read refuses the destination.
    EXPECT_FALSE(decode(with(R"("kind": "course_draft_attachment", "lesson_id": "x")").constData()));
    // The number 1 is not taken as true: a wrongly typed option refuses the whole destination,
    // unlike in error bodies, where only the field is lost.
    EXPECT_FALSE(decode(with(R"("kind": "course_draft_lesson", "title": "t", "auto_transcribe": 1)").constData()));
    // Written out in full because with() would supply the product id that has to be missing here.
    EXPECT_FALSE(decode(
        R"({"kind": "course_draft_lesson", "title": "t", "module_id": "a1b2c3d4-0000-4000-8000-00000000000b"})"));
}

TEST(CorvaneExportRequestTest, SubtitleDigestIsOfTheExactUtf8Bytes)
{
    // The two texts differ only in their line endings. Their digests must differ, so line endings
    // may not be normalized before hashing.
    const CorvaneSubtitles lf { QStringLiteral("WEBVTT\n\nHej då\n"), CorvaneSubtitleLanguage::Sv };
    const CorvaneSubtitles crlf { QStringLiteral("WEBVTT\r\n\r\nHej då\r\n"), CorvaneSubtitleLanguage::Sv };
    // sha256 of the UTF-8 bytes "WEBVTT\n\nHej d\xc3\xa5\n", as sha256sum prints it.
    EXPECT_EQ(lf.sha256(), CorvaneHex::sha256(QByteArray("WEBVTT\n\nHej d\xc3\xa5\n")));
    // Empty input and "abc" tie the helper to known digests, which the comparison above cannot do,
    // since it uses that same helper for its expected value.
    EXPECT_EQ(CorvaneHex::sha256(QByteArray()), digest);
    EXPECT_EQ(CorvaneHex::sha256(QByteArray("abc")),
        QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_NE(lf.sha256(), crlf.sha256());
    // 32 bytes written as two hex digits each.
    EXPECT_EQ(lf.sha256().size(), 64);

    const auto language
        = [](const char* json) { return CorvaneCreateExportRequest::fromJson(QJsonDocument::fromJson(json).object()); };
    // Left open after the language key: each check appends a quoted value and the closing brace.
    // The "00" digest is accepted, so decoding does not check its length.
    const char* base = R"({"workspace_id": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
        "artifact": {"filename": "a.mp4", "content_type": "video/mp4", "byte_size": 1, "sha256": "00"},
        "destination": {"kind": "course_lesson_video", "product_id": "a1b2c3d4-0000-4000-8000-00000000000a",
            "module_id": "a1b2c3d4-0000-4000-8000-00000000000b", "lesson_id": "a1b2c3d4-0000-4000-8000-00000000000c"},
        "subtitles_vtt": "WEBVTT", "subtitles_language": )";
    EXPECT_EQ(language((QByteArray(base) + "\"en\"}").constData())->subtitlesLanguage, CorvaneSubtitleLanguage::En);
    // The language code is matched exactly, and one that is not recognized refuses the whole
    // request instead of leaving the language absent.
    EXPECT_FALSE(language((QByteArray(base) + "\"EN\"}").constData()));
    EXPECT_FALSE(language((QByteArray(base) + "\"fi\"}").constData()));
}
