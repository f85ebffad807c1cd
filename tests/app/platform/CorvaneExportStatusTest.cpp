// ctest-labels: course-records
#include "app/platform/CorvaneChunkReceipt.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneReply.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

namespace {

// Base reply of the status tests: statusWith() parses it, edits one path, and decodeStatus() sends
// the outcome through the decoder. Optional keys such as error, reused and processing are left
// out, so decoding it shows what an absent key gives. The missing chunks stand as 3, 2, out of
// numeric order, which lets a test see that the order is kept.
const char* const statusJson = R"({
    "version": 2, "source": "velmora", "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b",
    "workspace_id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "state": "uploading", "stage": "upload",
    "upload": {"chunk_size": 5242880, "total_chunks": 4, "received_chunks": 2, "missing_chunks": [3, 2],
               "bytes_received": 10485760, "bytes_total": 20000000, "percent": 50},
    "result": {}, "expires_at": "2025-06-01T12:00:00Z",
    "destination": {"kind": "course_lesson_video", "product_id": "a1b2c3d4-0000-4000-8000-00000000000a",
                    "module_id": "a1b2c3d4-0000-4000-8000-00000000000b",
                    "lesson_id": "a1b2c3d4-0000-4000-8000-00000000000c"}
})";

// Sets (or, for an undefined value, removes) the value at a path of keys.
void setAt(QJsonObject& object, QStringList path, const QJsonValue& value)
{
    // Needs at least one key. The list is passed by value and loses its first key at each level,
    // so the recursion ends at the last key.
    const QString key = path.takeFirst();
    if (path.isEmpty()) {
        // Undefined stands for absence, while Null is a value and is written as JSON null. The
        // tables rely on this to tell a missing key from a null one.
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return;
    }
    // toObject() gives a copy, or an empty object when the key is absent or no object. A path such
    // as "processing/progress" thereby creates its own parent.
    QJsonObject inner = object.value(key).toObject();
    setAt(inner, path, value);
    // The edit was made on a copy, so each level has to store its object back or the change is
    // lost.
    object.insert(key, inner);
}

// Parses the base text afresh on each call, so no case sees the edit of another. Path keys are
// separated by slashes. An empty path has to skip setAt(), because splitting an empty string gives
// one empty key, not an empty list.
QJsonObject statusWith(const QString& path, const QJsonValue& value)
{
    QJsonObject status = QJsonDocument::fromJson(statusJson).object();
    if (!path.isEmpty())
        setAt(status, path.split(u'/'), value);
    return status;
}

// Goes through JSON bytes and not the object itself, so parsing is exercised together with the
// record's own checks.
CorvaneResult<CorvaneExportProgress> decodeStatus(const QJsonObject& status)
{
    return CorvaneReply::decode<CorvaneExportProgress>(QJsonDocument(status).toJson());
}

// Qt parses a document only from an object or an array, so a bare 2.5 or null is wrapped in an
// array and taken out again. Text that does not parse gives Undefined, which setAt() would take as
// a removal: a typo in a table turns the case into a missing key.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// {"percent": {"percent": ... 42 ...}} with `levels` objects.
QJsonValue nestedPercent(int levels)
{
    // Wraps from the inside out: 0 levels is the plain 42, and 2 levels is {"percent": {"percent":
    // 42}}. The number itself adds no level.
    QJsonValue value(42);
    for (int i = 0; i < levels; ++i)
        value = QJsonObject { { QStringLiteral("percent"), value } };
    return value;
}

} // namespace

// Each row makes one change to the base reply and says whether the whole still decodes. One bad
// field, however deep, has to refuse the complete record and leave no half-filled one.
TEST(CorvaneExportStatusTest, StatusFixturesDecodeAllOrNothing)
{
    const QJsonValue undefined(QJsonValue::Undefined);
    const QJsonValue null(QJsonValue::Null);
    // Chunk indices count from 0 to total_chunks - 1: with the base's 4 chunks, [0, 3] decodes and
    // [4] does not. Setting the total to 0 leaves the base's 3 and 2 out of range. Rows below
    // "processing" create a record holding just that one key, so its other fields come from their
    // defaults.
    const struct {
        const char* path;
        QJsonValue value;
        bool decodes;
    } cases[] = {
        { "", undefined, true },
        // Every required key: missing or null fails.
        { "version", undefined, false },
        { "source", null, false },
        { "export_id", undefined, false },
        { "workspace_id", null, false },
        { "state", undefined, false },
        { "stage", null, false },
        { "upload", undefined, false },
        { "result", undefined, false },
        { "result", null, false },
        { "expires_at", undefined, false },
        { "expires_at", null, false },
        { "destination", null, false },
        // Optionals given as null read as absent.
        { "error", null, true },
        { "finalize_requested_at", null, true },
        { "finalized_at", null, true },
        { "reused", null, true },
        { "subtitles", null, true },
        { "finalizer", null, true },
        { "processing", null, true },
        // Types.
        { "version", json("2.5"), false },
        { "version", json("true"), false },
        { "expires_at", json(R"("")"), true },
        { "expires_at", json(R"("not a date")"), true },
        { "expires_at", json("1717243200"), false },
        { "reused", json("1"), false },
        { "export_id", json(R"("0e1f2a3b4c5d4e6f8a9b0c1d2e3f4a5b")"), false },
        // Enumerations match exactly.
        { "state", json(R"("Uploading")"), false },
        { "state", json(R"("paused")"), false },
        { "stage", json(R"("Upload")"), false },
        { "stage", json(R"("pending_finalizer")"), true },
        { "destination/kind", json(R"("Course_Lesson_Video")"), false },
        // Nested records are read strictly, the error body by its own tolerance.
        { "result/asset_id", json(R"("asset")"), false },
        { "result/job_id", json("5"), false },
        { "error", json(R"("boom")"), false },
        { "error", json(R"({"code": 5, "retryable": "yes"})"), true },
        { "subtitles", json(R"({"language": "sv", "bytes": 10})"), false },
        { "subtitles", json(R"({"language": "sv", "bytes": 10, "sha256": "AB"})"), true },
        { "finalizer", json(R"({"job_id": "j"})"), false },
        { "processing", json(R"({"stage": "Transcode"})"), false },
        { "processing", json(R"({"attempts": "2"})"), false },
        { "processing/progress", json(R"({"percent": [1, {"a": null}]})"), true },
        // Counts and indices the film cannot have.
        { "upload/chunk_size", json("5242880.5"), false },
        { "upload/received_chunks", json("-1"), false },
        { "upload/bytes_total", json("-20000000"), false },
        { "upload/missing_chunks", json("[-1]"), false },
        { "upload/missing_chunks", json("[4]"), false },
        { "upload/missing_chunks", json("[0, 3]"), true },
        { "upload/missing_chunks", json("[1.5]"), false },
        { "upload/missing_chunks", json("null"), false },
        { "upload/percent", json(R"("50")"), false },
        { "upload/total_chunks", json("0"), false }, // its missing chunks lie beyond the end
        // Keys nobody lists are ignored at every level.
        { "later", json("[1]"), true },
        { "upload/later", json("{}"), true },
        { "destination/title", json(R"("Ny titel")"), true },
        { "result/later", json("true"), true },
    };
    // The unedited reply is decoded once, as the reference for the null rows. If it failed, no row
    // below would mean anything, hence the ASSERT.
    const auto base = decodeStatus(statusWith({}, undefined));
    ASSERT_TRUE(base) << base.detail().toStdString();
    for (const auto& c : cases) {
        const auto decoded = decodeStatus(statusWith(QLatin1String(c.path), c.value));
        // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row, each
        // named by its path.
        EXPECT_EQ(decoded.ok(), c.decodes) << c.path << ' ' << decoded.detail().toStdString();
        // A refused row has no value to compare, so just the kind of failure is checked, the same
        // for missing keys, wrong types and bad ranges. The comparison with the base is for nulls
        // that decoded. isNull() is false for Undefined, which keeps the first row out of it.
        if (!decoded) {
            EXPECT_EQ(decoded.failure().kind, CorvaneClientError::invalidResponse()) << c.path;
        } else if (c.value.isNull()) {
            EXPECT_EQ(decoded.value(), base.value()) << c.path; // null reads exactly as absent
        }
    }
}

TEST(CorvaneExportStatusTest, StatusFieldsAsSent)
{
    // 100 contradicts the 2 of 4 chunks in the same reply and still has to come out as 100.0: the
    // percentage is taken from the sender and not worked out from the counts.
    const auto status = decodeStatus(statusWith(QStringLiteral("upload/percent"), 100));
    ASSERT_TRUE(status) << status.detail().toStdString();
    EXPECT_EQ(status->version, 2);
    // The reply spells this id in capitals. Comparing QUuid values and not text makes the letter
    // case irrelevant.
    EXPECT_EQ(status->workspaceID, QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    EXPECT_EQ(status->state, CorvaneExportState::Uploading);
    EXPECT_EQ(status->upload.missingChunks, (QList<qint64> { 3, 2 }));
    EXPECT_EQ(status->upload.percent, 100.0);
    // The empty result object is required in the reply, yet all its fields may be absent, so it
    // equals a default-constructed one.
    EXPECT_EQ(status->result, CorvaneExportResult {});
    EXPECT_EQ(status->error, std::nullopt);
    EXPECT_EQ(status->reused, std::nullopt);
    EXPECT_EQ(status->processing, std::nullopt);
    EXPECT_EQ(status->destination.kind(), CorvaneDestinationSelection::Kind::CourseLessonVideo);

    // The expiry is kept as the text received, without being parsed as a date, so code that needs
    // a time has to handle text that is none.
    const auto odd = decodeStatus(statusWith(QStringLiteral("expires_at"), QStringLiteral("not a date")));
    EXPECT_EQ(odd->expiresAt, QStringLiteral("not a date"));
    // Encoded and read again, the record is the same.
    EXPECT_EQ(decodeStatus(status->toJson()).value(), status.value());
}

// A paused handoff needs three things together: state uploading or awaiting_upload, no missing
// chunks, and an error whose retryable is the boolean true. The false rows each break one of them:
// with chunk 3 still missing the answer is false although state and error fit. The error code
// plays no part, as one true row has it and the other does not.
TEST(CorvaneExportStatusTest, PausedHandoffTruthTable)
{
    const struct {
        const char* state;
        const char* error;
        const char* missing;
        bool paused;
    } cases[] = {
        { "uploading", R"({"retryable": true})", "[]", true },
        { "awaiting_upload", R"({"retryable": true, "code": "course_locked"})", "[]", true },
        { "uploading", R"({"retryable": true})", "[3]", false },
        { "uploading", R"({"retryable": false})", "[]", false },
        { "uploading", R"({"code": "x"})", "[]", false },
        { "uploading", R"({"retryable": "true"})", "[]", false },
        { "uploading", "null", "[]", false },
        { "verifying", R"({"retryable": true})", "[]", false },
        { "processing", R"({"retryable": true})", "[]", false },
        { "failed", R"({"retryable": true})", "[]", false },
    };
    for (const auto& c : cases) {
        QJsonObject status = statusWith(QStringLiteral("state"), QString::fromLatin1(c.state));
        setAt(status, { QStringLiteral("error") }, json(c.error));
        // The base reply lists two missing chunks, so without this edit no row could count as
        // paused.
        setAt(status, { QStringLiteral("upload"), QStringLiteral("missing_chunks") }, json(c.missing));
        const auto decoded = decodeStatus(status);
        // Every row has to decode, even the one whose retryable is the string "true". A false
        // answer below therefore comes from isPausedHandoff() and not from a refused reply.
        ASSERT_TRUE(decoded) << c.state << ' ' << c.error << ' ' << decoded.detail().toStdString();
        EXPECT_EQ(decoded->isPausedHandoff(), c.paused) << c.state << ' ' << c.error << ' ' << c.missing;
    }
}

// The receipt mixes spellings: export_id in snake case, the two counts in camel case. A count
// under its snake case name is an unknown key, so the required one is missing and the receipt
// fails. An "ok" of false is ordinary data and decodes, while the number 1 in its place is
// refused, as is a receipt without "replayed".
TEST(CorvaneExportStatusTest, ChunkReceiptCountsAreInCamelCase)
{
    const struct {
        const char* json;
        bool decodes;
    } cases[] = {
        { R"({"version": 1, "export_id": "0E1F2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B", "ok": true, "replayed": false,
             "receivedChunks": 3, "totalChunks": 4})",
            true },
        { R"({"version": 1, "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "ok": false, "replayed": true,
             "receivedChunks": 3, "totalChunks": 4, "later": 1})",
            true },
        { R"({"version": 1, "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "ok": true, "replayed": false,
             "received_chunks": 3, "totalChunks": 4})",
            false },
        { R"({"version": 1, "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "ok": true, "replayed": false,
             "receivedChunks": 3, "total_chunks": 4})",
            false },
        { R"({"version": 1, "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "ok": 1, "replayed": false,
             "receivedChunks": 3, "totalChunks": 4})",
            false },
        { R"({"version": 1, "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "ok": true,
             "receivedChunks": 3, "totalChunks": 4})",
            false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneReply::decode<CorvaneChunkReceipt>(c.json).ok(), c.decodes) << c.json;
}

TEST(CorvaneExportStatusTest, ProcessingRecordsAndTheirDefaults)
{
    // Calls the record's own fromJson(), without a status reply around it, so an array can be
    // tried where an object belongs.
    const auto processing = [](const char* text) { return CorvaneProcessing::fromJson(json(text)); };
    const auto empty = processing("{}");
    ASSERT_TRUE(empty);
    // An absent stage reads as Finalize, the text defaults to "running" and the attempts to 0.
    // Defaults cover absent keys only: an unknown stage or a wrongly typed status fails, as shown
    // below.
    EXPECT_EQ(empty.value(),
        (CorvaneProcessing {
            CorvaneProcessingStage::Finalize, std::nullopt, QStringLiteral("running"), std::nullopt, 0 }));
    // A null progress is no progress, not the JSON null.
    const auto transcoding = processing(R"({"stage": "transcode", "progress": null, "attempts": 2.0, "job_id": "t1"})");
    ASSERT_TRUE(transcoding);
    EXPECT_EQ(transcoding->stage, CorvaneProcessingStage::Transcode);
    EXPECT_EQ(transcoding->progress, std::nullopt);
    // 2.0 is a whole number and reads as 2. Counts are judged by value, not by how they are
    // written, so the 1.5 bytes further down are refused.
    EXPECT_EQ(transcoding->attempts, 2);
    // "upload" is a valid stage of the export itself, as in the base reply, but not of a
    // processing record. The two sets of stages are separate.
    EXPECT_FALSE(processing(R"({"stage": "upload"})"));
    EXPECT_FALSE(processing(R"({"status": 3})"));
    EXPECT_FALSE(processing("[]"));

    // Status is the one field a finalizer must bring. The others come out as absent and false, but
    // a status given as null counts as missing.
    const auto finalizer = CorvaneFinalizer::fromJson(json(R"({"status": "queued"})"));
    ASSERT_TRUE(finalizer);
    EXPECT_EQ(finalizer.value(), (CorvaneFinalizer { QStringLiteral("queued"), std::nullopt, false }));
    EXPECT_FALSE(CorvaneFinalizer::fromJson(json(R"({"status": null})")));
    EXPECT_FALSE(CorvaneFinalizer::fromJson(json(R"({"status": "s", "creates_live_content": "no"})")));
    EXPECT_FALSE(CorvaneSubtitlesSummary::fromJson(json(R"({"language": "sv", "bytes": 1.5, "sha256": "ab"})")));
}

TEST(CorvaneExportStatusTest, JsonValuesKeepTheirKind)
{
    using V = CorvaneJSONValue;
    // Each row is checked in both directions, reading and writing back, so a kind lost on either
    // side shows up. The last row does the same for nulls inside arrays and objects, which have to
    // stay members and not vanish.
    const struct {
        const char* json;
        V expected;
    } cases[] = {
        { "true", V::boolean(true) },
        { "1", V::number(1.0) },
        { R"("1")", V::string(QStringLiteral("1")) },
        { "[]", V::array({}) },
        { "{}", V::object({}) },
        { "null", V::null() },
        { R"([null, {"a": null, "b": [false, 2.5]}])",
            V::array({ V::null(),
                V::object({ { QStringLiteral("a"), V::null() },
                    { QStringLiteral("b"), V::array({ V::boolean(false), V::number(2.5) }) } }) }) },
    };
    for (const auto& c : cases) {
        const auto decoded = V::fromJson(json(c.json));
        ASSERT_TRUE(decoded) << c.json;
        EXPECT_EQ(decoded.value(), c.expected) << c.json;
        EXPECT_EQ(decoded->toJson(), json(c.json)) << c.json;
    }
    // Equality includes the kind: 1 and true differ although they would convert to each other in
    // C++.
    EXPECT_NE(V::number(1), V::boolean(true));
    // Both objects hold a single null and differ just in the key, so a comparison of the values
    // alone would wrongly call them equal.
    EXPECT_NE(V::object({ { QStringLiteral("a"), V::null() } }), V::object({ { QStringLiteral("b"), V::null() } }));
}

// A number is clamped to the range 0 to 100, and an object is followed through its "percent" key
// until a number is found. For {"percent": {"percent": 170}, "other": 1} that means two steps
// inward to 170, which gives 100. Strings, booleans, arrays, null and objects without the key give
// no percentage, so "37" is not converted.
TEST(CorvaneExportStatusTest, PercentTable)
{
    const struct {
        const char* json;
        std::optional<double> expected;
    } cases[] = {
        { "42.5", 42.5 },
        { "150", 100.0 },
        { "100", 100.0 },
        { "-3", 0.0 },
        { "0", 0.0 },
        { R"({"percent": 37})", 37.0 },
        { R"({"percent": {"percent": 7}})", 7.0 },
        { R"({"percent": {"percent": 170}, "other": 1})", 100.0 },
        { R"({"percent": "37"})", std::nullopt },
        { R"({"done": 37})", std::nullopt },
        { R"("37")", std::nullopt },
        { "true", std::nullopt },
        { "[37]", std::nullopt },
        { "null", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneJSONValue::fromJson(json(c.json))->percent(), c.expected) << c.json;
    // JSON text cannot carry infinity or NaN, so these values are built directly. Infinity has to
    // give no percentage at all, not the upper limit of 100.
    EXPECT_EQ(CorvaneJSONValue::number(std::numeric_limits<double>::infinity()).percent(), std::nullopt);
    EXPECT_EQ(CorvaneJSONValue::number(std::numeric_limits<double>::quiet_NaN()).percent(), std::nullopt);
}

TEST(CorvaneExportStatusTest, NestingIsBoundedAt256Levels)
{
    // The level counts below are written out as numbers. Changing the limit stops the test here
    // and not at some less obvious failure further down.
    ASSERT_EQ(CorvaneJSONValue::maxDepth, 256);
    // 256 objects deep decodes, and percent() follows the whole chain.
    const auto deepest = decodeStatus(statusWith(QStringLiteral("processing/progress"), nestedPercent(256)));
    ASSERT_TRUE(deepest) << deepest.detail().toStdString();
    EXPECT_EQ(deepest->processing->progress->percent(), 42.0);

    // One level more fails the whole reply, arrays counting like objects.
    const auto deeper = decodeStatus(statusWith(QStringLiteral("processing/progress"), nestedPercent(257)));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.failure().kind, CorvaneClientError::invalidResponse());
    // The empty array is already one level, so 256 wraps make 257, one more than allowed.
    QJsonValue arrays = QJsonArray {};
    for (int i = 0; i < 256; ++i)
        arrays = QJsonArray { arrays };
    EXPECT_FALSE(decodeStatus(statusWith(QStringLiteral("processing/progress"), arrays)));

    // A chain built in code deeper than the bound gives no percentage.
    CorvaneJSONValue chain = CorvaneJSONValue::number(5);
    // object() builds the values without the depth check of decoding, so percent() has to keep the
    // bound itself. At 300 levels it gives up before it reaches the 5.
    for (int i = 0; i < 300; ++i)
        chain = CorvaneJSONValue::object({ { QStringLiteral("percent"), chain } });
    EXPECT_EQ(chain.percent(), std::nullopt);
}
