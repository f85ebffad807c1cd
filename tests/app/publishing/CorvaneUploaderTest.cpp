// ctest-labels: upload-chunks
#include "app/publishing/CorvaneUploader.h"

#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "platform/clock/VirtualClock.h"

#include "support/FakeCorvaneServer.h"
#include "support/MemoryTokenVault.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/UploadDoubles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

// One fixed id is shared by the request paths, the receipts and the statuses, so that every reply
// describes the export the request asked about.
const QUuid exportID = QUuid::fromString(QStringLiteral("0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b"));
// Transfers and stored records in these tests use this one fingerprint, so a later save replaces
// the earlier record in the store. The idempotency key is what tells two sends of the same request
// apart.
const QString fingerprint(64, u'a');

QString exportPath(const QString& below = {})
{
    // QUuid puts braces around its text unless told not to, and with them the path would no longer
    // match the one the uploader requests.
    return FakeCorvaneServer::apiPath(QStringLiteral("exports/") + exportID.toString(QUuid::WithoutBraces) + below);
}

QString chunkPath(qint64 index)
{
    return exportPath(QStringLiteral("/chunks/%1").arg(index));
}

// The export as the server describes it, `missing` still lacking, for a film of `byteSize`.
CorvaneExportProgress exportStatus(
    QList<qint64> missing = {}, qint64 byteSize = 12'000'000, CorvaneExportState state = CorvaneExportState::Uploading)
{
    CorvaneExportProgress status { .destination
        = CorvaneDestinationSelection::courseLessonVideo(
            QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000a")),
            QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000b")),
            QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000c")), std::nullopt) };
    status.version = 1;
    status.source = QStringLiteral("velmora");
    status.exportID = exportID;
    status.workspaceID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    status.state = state;
    status.expiresAt = QStringLiteral("2026-01-09T12:00:00Z");
    // Rounds up, so a short last chunk counts as one: 12,000,000 bytes give 3 chunks, 1000 bytes
    // give 1.
    const qint64 total = (byteSize + CorvaneUploader::chunkSize - 1) / CorvaneUploader::chunkSize;
    // The received bytes are counted in whole chunks and then capped at the film's size. With
    // nothing missing from 12,000,000 bytes, 3 chunks would make 15,728,640, so the cap gives
    // 12,000,000; with two missing, one chunk gives 5,242,880.
    status.upload = CorvaneUploadProgress { CorvaneUploader::chunkSize, total, total - missing.size(), missing,
        std::min((total - missing.size()) * CorvaneUploader::chunkSize, byteSize), byteSize, 0 };
    return status;
}

FakeReply statusReply(const CorvaneExportProgress& status)
{
    return FakeReply::json(200, QJsonDocument(status.toJson()).toJson());
}

// The counts in this receipt do not follow the film: totalChunks stays 3 even for a film of one
// chunk, and receivedChunks stays 1 unless a test passes another number. Progress expectations
// must therefore rest on the uploader's own count.
FakeReply receiptReply(qint64 received = 1)
{
    return FakeReply::json(200,
        QStringLiteral(R"({"version": 1, "export_id": "%1", "ok": true, "replayed": false,
                          "receivedChunks": %2, "totalChunks": 3})")
            .arg(exportID.toString(QUuid::WithoutBraces))
            .arg(received)
            .toUtf8());
}

// Differs from serverError(503) in both its code and its Retry-After header. The retry tests rely
// on the pair: this answer sets its own delay, while the plain 503 is retried like a 500.
FakeReply busyReply(qint64 retryAfter)
{
    return FakeReply::json(503, R"({"code": "busy", "message": "The finalizer is busy."})")
        .withHeader("Retry-After", QByteArray::number(retryAfter));
}

FakeReply serverError(int status)
{
    return FakeReply::json(status, R"({"code": "oops"})");
}

// Not every error carries a client error; one without gives an empty result instead of a null
// dereference.
std::optional<CorvaneClientError::Kind> kindOf(const CorvaneError& error)
{
    return error.client() ? std::optional(error.client()->kind()) : std::nullopt;
}

// Empty for a success and also for a failure that has no client error. A test that expects success
// needs a second sign of it, such as the outcome itself or the status request that follows the
// last chunk.
template<typename T> std::optional<CorvaneClientError::Kind> failureKind(const CorvaneOutcome<T>& outcome)
{
    return outcome ? std::nullopt : kindOf(outcome.failure().kind);
}

// Runs the uploader with its API client, session and credential manager against a fake server,
// with token vault and resume store held in memory. A test queues replies, begins a transfer to
// get its generation, passes that generation to the call under test and lets drive() finish the
// coroutine. It then checks the server's request log, the recorded waits and the progress updates.
// These three accumulate within a test, so repeated calls need a clear or a difference of counts.
class CorvaneUploaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // The token is issued at the request clock's present time with 3600 s to live, so uploads
        // and completions start without a renewal, and a grant counted later comes from a refusal
        // or from a token the test stored itself.
        const CorvaneOAuthToken token { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 3600,
            QStringLiteral("apps"), requestClock.now() };
        vault.stored = token.toBytes();
    }

    // Runs the task to its end, moving virtual time on whenever the uploader waits on it.
    template<typename T> T drive(QCoro::Task<T>&& task)
    {
        std::optional<T> result;
        // The closure has to outlive the coroutine, because a lambda coroutine reaches its
        // captures through the closure object and not through its own frame. The task is passed as
        // a parameter instead, which moves it into the frame.
        const auto run = [&](QCoro::Task<T> inner) -> QCoro::Task<> { result.emplace(co_await std::move(inner)); };
        QCoro::Task<> running = run(std::move(task));
        // Keeps the event loop from sleeping for ever between two turns.
        QTimer heartbeat;
        heartbeat.start(10);
        while (!result) {
            // Virtual waits do not elapse by themselves, so a pending one is run at once and a
            // wait of 60 s costs no real time. Only when none is pending does the loop block for
            // network events. The result is tested again after each turn, since either branch may
            // have finished the task.
            if (clock.time.pendingCount() > 0)
                clock.time.runNext();
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        // Delivers what was posted while the task was finishing, so that the caller's checks do
        // not run ahead of it.
        QCoreApplication::sendPostedEvents();
        return std::move(*result);
    }

    // A film of `size` bytes whose byte at i is (i * 7 + i / 5,242,880) mod 251.
    CorvaneArtifact film(qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // Each chunk starts the pattern at another point: the first bytes of chunks 0, 1 and 2 are
        // 0, 196 and 141. Without this, a chunk read at the wrong offset could go unnoticed.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / CorvaneUploader::chunkSize) % 251);
        // Kept in memory as the reference for request bodies, since some tests shorten or remove
        // the file itself.
        filmBytes = bytes;
        const QString path = dir.file(QStringLiteral("film.mp4"));
        writeAll(path, bytes);
        return CorvaneArtifact { QUrl::fromLocalFile(path), QStringLiteral("film.mp4"), QStringLiteral("video/mp4"),
            size, CorvaneHex::sha256(bytes), std::nullopt, std::nullopt, std::nullopt };
    }

    // A transfer of the export under way, with its resume record stored.
    QUuid beginTransfer(const QString& key = QStringLiteral("key-1"))
    {
        // The record is saved with the same key as the transfer, because cancelling removes a
        // stored record only when its key matches. Beginning a transfer also supersedes the one
        // before it, whose generation then counts as cancelled.
        store.save(CorvaneResumeMetadata { fingerprint, exportStatus().workspaceID, key, exportID, clock.now() });
        return uploader.beginTransfer(fingerprint, key, exportID);
    }

    CorvaneOutcome<CorvaneExportProgress> upload(const CorvaneArtifact& artifact, const QList<qint64>& missing,
        const QUuid& generation, std::stop_token stop = {})
    {
        // The status and the callback are temporaries of this one full expression, so they live
        // until drive() has returned and the coroutine may refer to them throughout. The status
        // takes its size from the artifact, which keeps its chunk count in step with the film.
        return drive(uploader.uploadMissingChunks(
            exportStatus(missing, artifact.byteSize), artifact, generation,
            [this](const CorvaneTransferUpdate& update) { updates.push_back(update); }, stop));
    }

    // The order of the fields matters from here on: the session, the client, the credentials and
    // the uploader are built from fields declared above them, and are destroyed before those
    // fields.
    RecordingClock clock;
    // Requests and tokens keep their own time, which the uploader's waits do not move.
    VirtualClock requestClock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, requestClock };
    CorvaneAPIClient api { server.configuration(), session, requestClock };
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    CorvaneCredentialManager credentials { vault, api, gate, requestClock };
    MemoryResumeStore store;
    CorvaneUploader uploader { api, credentials, store, clock };
    TempDir dir;
    QByteArray filmBytes;
    std::vector<CorvaneTransferUpdate> updates;
};

} // namespace

TEST_F(CorvaneUploaderTest, missingChunksGoInOrderWithTheirDigests)
{
    const CorvaneArtifact artifact = film(12'000'000);
    server.route("PUT", chunkPath(0), [](const FakeRequest&) { return receiptReply(); });
    server.route("PUT", chunkPath(2), [](const FakeRequest&) { return receiptReply(); });
    server.enqueue("GET", exportPath(), statusReply(exportStatus({}, artifact.byteSize)));
    const QUuid generation = beginTransfer();

    // The indices are given in falling order on purpose; the requests below must come out as 0,
    // then 2. Chunk 1 is not listed and has no route, so it must not be sent.
    const auto answer = upload(artifact, { 2, 0 }, generation);
    ASSERT_TRUE(answer) << answer.failure().detail.toStdString();
    EXPECT_EQ(answer.value(), exportStatus({}, artifact.byteSize)) << "the server's answer, not the local copy";

    const QList<FakeRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 3);
    // The last chunk is what remains after two full ones: 12,000,000 - 10,485,760 = 1,514,240
    // bytes.
    const struct {
        qint64 index;
        qint64 offset;
        qint64 length;
    } chunks[] = { { 0, 0, 5'242'880 }, { 2, 10'485'760, 1'514'240 } };
    for (int i = 0; i < 2; ++i) {
        const auto& chunk = chunks[i];
        const FakeRequest& request = sent[i];
        const QByteArray expected = filmBytes.mid(chunk.offset, chunk.length);
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.path(), chunkPath(chunk.index));
        EXPECT_EQ(request.body.size(), chunk.length);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(request.body == expected) << "chunk " << chunk.index;
        EXPECT_EQ(request.header("Content-Length"), QByteArray::number(chunk.length));
        EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(request.header("X-Chunk-SHA256"), CorvaneHex::sha256(expected).toLatin1());
        EXPECT_EQ(request.header("Authorization"), "Bearer a0");
    }
    EXPECT_EQ(sent[2].method, "GET");

    // One update per accepted chunk, counted locally and never past the film.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].state, CorvaneExportState::Uploading);
    // One of three chunks was there at the start, so the first receipt makes 2 of 3 and the second
    // 3 of 3. Both receipts say receivedChunks 1, which shows that the fraction does not come from
    // them. Nor does it weigh bytes: two full chunks would be about 0.87 of this film.
    EXPECT_DOUBLE_EQ(updates[0].fraction, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(updates[1].fraction, 1.0);
    EXPECT_TRUE(clock.waits.empty());
}

TEST_F(CorvaneUploaderTest, theStatusAfterTheChunksDecides)
{
    const CorvaneArtifact artifact = film(100);
    const QUuid generation = beginTransfer();

    // Nothing missing: no chunk, one status read, its answer returned.
    server.enqueue("GET", exportPath(), statusReply(exportStatus({}, artifact.byteSize)));
    EXPECT_TRUE(upload(artifact, {}, generation));
    EXPECT_EQ(server.requests().size(), 1);

    // A chunk the server still lacks after every request succeeded.
    server.enqueue("GET", exportPath(), statusReply(exportStatus({ 0 }, artifact.byteSize)));
    // The call has no chunk to send, so the failure can only come from the status read. The server
    // answers that read with 200; the 409 and its code are made by the uploader from the missing
    // list.
    const auto stillMissing = upload(artifact, {}, generation);
    ASSERT_FALSE(stillMissing);
    const CorvaneClientError& error = *stillMissing.failure().kind.client();
    EXPECT_EQ(error.kind(), CorvaneClientError::Kind::Api);
    EXPECT_EQ(error.status(), 409);
    EXPECT_EQ(error.code(), QStringLiteral("missing_chunks"));
    EXPECT_TRUE(updates.empty());
}

TEST_F(CorvaneUploaderTest, aFilmThatChangedAfterInspectionIsNotSent)
{
    const CorvaneArtifact artifact = film(12'000'000);
    const QUuid generation = beginTransfer();
    server.route("PUT", chunkPath(0), [](const FakeRequest&) { return receiptReply(); });

    // Cut short: the first chunk still reads whole, the second no longer does.
    writeAll(artifact.fileURL.toLocalFile(), filmBytes.left(8'000'000));
    EXPECT_EQ(failureKind(upload(artifact, { 0, 1 }, generation)), CorvaneClientError::Kind::LocalFileChanged);
    EXPECT_EQ(server.count("PUT", chunkPath(0)), 1);
    EXPECT_EQ(server.count("PUT", chunkPath(1)), 0);

    // Gone: nothing is sent.
    QFile::remove(artifact.fileURL.toLocalFile());
    EXPECT_EQ(failureKind(upload(artifact, { 0 }, generation)), CorvaneClientError::Kind::LocalFileChanged);
    // Still the one request from the shortened film.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CorvaneUploaderTest, missingIndicesOutsideTheInspectedFilmAreRefusedBeforeAnythingIsRead)
{
    const CorvaneArtifact artifact = film(12'000'000); // three chunks
    const QUuid generation = beginTransfer();
    const qint64 largest = std::numeric_limits<qint64>::max();
    // Valid indices are 0 to 2. The whole list has to be checked before the first chunk goes out,
    // which is why the row with a good index beside a bad one must send nothing either.
    const struct {
        const char* what;
        QList<qint64> missing;
    } rows[] = {
        { "below 0", { -1 } },
        { "the chunk count", { 3 } },
        { "a good index beside a bad one", { 0, 3 } },
        { "an offset past 64 bits", { largest / CorvaneUploader::chunkSize + 1 } },
        { "the largest index", { largest } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(failureKind(upload(artifact, row.missing, generation)), CorvaneClientError::Kind::InvalidResponse);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(updates.empty());

    // The file is not even opened: a film that is gone still gives the same answer.
    QFile::remove(artifact.fileURL.toLocalFile());
    // The kind shows the order of the steps: had the file been opened first, the answer would be
    // LocalFileChanged.
    EXPECT_EQ(failureKind(upload(artifact, { 5 }, generation)), CorvaneClientError::Kind::InvalidResponse);
}

// A chunk gets three attempts. Server errors wait 0.25 s after the first failure and 0.5 s after
// the second, a busy answer waits the time it names, at least 1 s and at most 60 s, and other
// refusals such as 499 end the upload at once. An empty outcome in the table means success.
TEST_F(CorvaneUploaderTest, chunkFailuresAreRetriedByTheirKind)
{
    const CorvaneArtifact artifact = film(1000);
    const struct {
        const char* what;
        std::vector<FakeReply> replies;
        std::vector<double> waits;
        std::optional<CorvaneClientError::Kind> outcome;
        int requests;
    } cases[] = {
        { "500 three times", { serverError(500), serverError(500), serverError(500) }, { 0.25, 0.5 },
            CorvaneClientError::Kind::Api, 3 },
        { "503 without a delay is a server error", { serverError(503), receiptReply() }, { 0.25 }, std::nullopt, 2 },
        { "499 at once", { serverError(499) }, {}, CorvaneClientError::Kind::Api, 1 },
        { "busy 0 s waits 1 s", { busyReply(0), receiptReply() }, { 1 }, std::nullopt, 2 },
        { "busy 60 s waited out", { busyReply(60), receiptReply() }, { 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5 },
            std::nullopt, 2 },
        { "busy 61 s thrown", { busyReply(61) }, {}, CorvaneClientError::Kind::ServerBusy, 1 },
        { "busy, 500, busy: the third failure ends it", { busyReply(1), serverError(500), busyReply(1) }, { 1, 0.5 },
            CorvaneClientError::Kind::ServerBusy, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QUuid generation = beginTransfer();
        // The server's log runs on across the rows, so each row is judged by the difference.
        const int chunksBefore = server.count("PUT", chunkPath(0));
        const int statusBefore = server.count("GET", exportPath());
        for (const FakeReply& reply : c.replies)
            server.enqueue("PUT", chunkPath(0), reply);
        // A failed chunk ends the upload before the status is read. A reply queued for such a row
        // would be left over for the next one.
        if (!c.outcome)
            server.enqueue("GET", exportPath(), statusReply(exportStatus({}, artifact.byteSize)));
        clock.waits.clear();

        const auto answer = upload(artifact, { 0 }, generation);
        EXPECT_EQ(failureKind(answer), c.outcome);
        EXPECT_EQ(clock.waits, c.waits);
        EXPECT_EQ(server.count("PUT", chunkPath(0)) - chunksBefore, c.requests);
        // One status read proves that the upload went through, which an empty failure kind alone
        // would not.
        EXPECT_EQ(server.count("GET", exportPath()) - statusBefore, c.outcome ? 0 : 1);
        uploader.endTransfer(generation);
    }
    // Every attempt sent the same bytes and digest.
    for (const FakeRequest& request : server.requests("PUT", chunkPath(0))) {
        EXPECT_TRUE(request.body == filmBytes);
        EXPECT_EQ(request.header("X-Chunk-SHA256"), CorvaneHex::sha256(filmBytes).toLatin1());
    }
}

// The renewal is separate from the retries for server errors: it happens once per chunk attempt,
// without a wait, and the second request carries the new token with the same body.
TEST_F(CorvaneUploaderTest, aRefusedTokenIsRenewedOnceAndTheChunkSentAgain)
{
    const CorvaneArtifact artifact = film(1000);
    const QUuid generation = beginTransfer();
    server.enqueue("PUT", chunkPath(0), FakeReply::json(401, R"({"code": "unauthorized"})"));
    server.enqueue("PUT", chunkPath(0), receiptReply());
    server.enqueue("GET", exportPath(), statusReply(exportStatus({}, artifact.byteSize)));
    ASSERT_TRUE(upload(artifact, { 0 }, generation));
    const auto puts = server.requests("PUT", chunkPath(0));
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(puts[0].header("Authorization"), "Bearer a0");
    EXPECT_EQ(puts[1].header("Authorization"), "Bearer access-1");
    EXPECT_TRUE(puts[0].body == puts[1].body);
    EXPECT_EQ(server.grantCount(), 1);
    EXPECT_TRUE(clock.waits.empty());

    // Refused again after the renewal: the attempt ends unauthorized, without a third request.
    server.enqueue("PUT", chunkPath(0), FakeReply::json(401, "{}"));
    server.enqueue("PUT", chunkPath(0), FakeReply::json(401, "{}"));
    // Starts with the token from the first renewal. Its refusal causes one more grant, and the
    // second refusal ends the call, which makes 4 requests and 2 grants in all.
    EXPECT_EQ(failureKind(upload(artifact, { 0 }, generation)), CorvaneClientError::Kind::Unauthorized);
    EXPECT_EQ(server.count("PUT", chunkPath(0)), 4);
    EXPECT_EQ(server.grantCount(), 2);
}

// Unlike a chunk upload, the completion starts its count of server errors again after each busy
// wait, so more than three requests are possible.
TEST_F(CorvaneUploaderTest, completionRepeatsServerErrorsAfreshAfterEveryBusyWait)
{
    const QUuid generation = beginTransfer();
    for (const FakeReply& reply :
        { serverError(500), busyReply(3), serverError(500), serverError(500), serverError(500) })
        server.enqueue("POST", exportPath(QStringLiteral("/complete")), reply);
    // Passed by reference and carried from one call to the next, so that the time spent on busy
    // answers adds up over several completions.
    double pausedWaited = 0;
    const auto answer = drive(uploader.complete(exportID, pausedWaited, generation, {}));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.failure().kind.client()->status(), 500);
    EXPECT_EQ(server.count("POST", exportPath(QStringLiteral("/complete"))), 5);
    // The first 500 waits 0.25 s and the busy answer 3 s. The count then starts afresh: 0.25 s,
    // 0.5 s, and the third 500 in a row is returned.
    EXPECT_EQ(clock.waits, (std::vector<double> { 0.25, 3, 0.25, 0.5 }));
    // Only the busy wait is counted; the short waits after server errors are left out.
    EXPECT_EQ(pausedWaited, 3);

    // A success after a busy answer is the completion's answer.
    server.enqueue("POST", exportPath(QStringLiteral("/complete")), busyReply(0));
    server.enqueue("POST", exportPath(QStringLiteral("/complete")),
        statusReply(exportStatus({}, 12'000'000, CorvaneExportState::Verifying)));
    const auto done = drive(uploader.complete(exportID, pausedWaited, generation, {}));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->state, CorvaneExportState::Verifying);
    // A Retry-After of 0 still waits 1 s, which is added to the 3 s from before.
    EXPECT_EQ(pausedWaited, 4);
}

TEST_F(CorvaneUploaderTest, completionWaitsOutBusyAnswersWithinThePausedBudget)
{
    // The budget is 1800 s of busy waiting, and reaching it exactly is allowed: 1795 + 5 = 1800 is
    // waited out. 1795 + 6 = 1801 would pass it, so that row fails before waiting and leaves the
    // total at 1795.
    const struct {
        qint64 retryAfter;
        std::vector<double> waits;
        double pausedAfter;
        bool paused;
    } cases[] = {
        { 5, { 5 }, 1800, false },
        { 6, {}, 1795, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        const QUuid generation = beginTransfer();
        server.enqueue("POST", exportPath(QStringLiteral("/complete")), busyReply(c.retryAfter));
        // Only the row that waits sends a second request and needs a reply for it.
        if (!c.paused)
            server.enqueue("POST", exportPath(QStringLiteral("/complete")), statusReply(exportStatus()));
        clock.waits.clear();
        double pausedWaited = 1795;
        const auto answer = drive(uploader.complete(exportID, pausedWaited, generation, {}));
        EXPECT_EQ(clock.waits, c.waits);
        EXPECT_EQ(pausedWaited, c.pausedAfter);
        if (c.paused) {
            ASSERT_FALSE(answer);
            const CorvaneClientError& error = *answer.failure().kind.client();
            EXPECT_EQ(error.kind(), CorvaneClientError::Kind::HandoffStillPaused);
            // The text is the message of the server's busy answer, handed on to the caller.
            EXPECT_EQ(error.text(), QStringLiteral("The finalizer is busy."));
        } else {
            EXPECT_TRUE(answer);
        }
    }
    // The completion asks for a token with 900 s left: a stored one with less is renewed first.
    EXPECT_EQ(server.grantCount(), 0);
    // Issued 2701 s ago with a life of 3600 s, the token has 899 s left, one second below the
    // limit.
    vault.stored = CorvaneOAuthToken { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 3600,
        QStringLiteral("apps"), requestClock.now().addSecs(-(3600 - 899)) }
                       .toBytes();
    const QUuid generation = beginTransfer();
    server.enqueue("POST", exportPath(QStringLiteral("/complete")), statusReply(exportStatus()));
    double pausedWaited = 0;
    ASSERT_TRUE(drive(uploader.complete(exportID, pausedWaited, generation, {})));
    EXPECT_EQ(server.grantCount(), 1);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer access-1");
}

// A transfer that is superseded or stopped during a long wait must end within one slice, without
// waiting out the rest.
TEST_F(CorvaneUploaderTest, longWaitsAreSlicedWithACancellationTestAroundEverySlice)
{
    const QUuid generation = beginTransfer();
    EXPECT_TRUE(drive(uploader.sleep(12, generation, {})));
    EXPECT_EQ(clock.waits, (std::vector<double> { 5, 5, 2 }));

    clock.waits.clear();
    EXPECT_TRUE(drive(uploader.sleep(0, generation, {})));
    EXPECT_TRUE(clock.waits.empty());

    // Stopped before the first slice, or after the first, second or last: each test notices it.
    for (int stopAfter = 0; stopAfter <= 3; ++stopAfter) {
        // With a stop after the second wait, for example, 5 and 5 are recorded and the last slice
        // of 2 s is never started. A stop after the third is caught by the test that follows the
        // last slice.
        SCOPED_TRACE(stopAfter);
        const QUuid running = beginTransfer();
        clock.waits.clear();
        // The callback runs only after a wait, so the stop before the first slice has to be made
        // here.
        if (stopAfter == 0)
            uploader.beginTransfer(fingerprint, QStringLiteral("newer"), exportID);
        clock.afterWait = [&](int waits) {
            if (waits == stopAfter)
                uploader.beginTransfer(fingerprint, QStringLiteral("newer"), exportID);
        };
        EXPECT_EQ(failureKind(drive(uploader.sleep(12, running, {}))), CorvaneClientError::Kind::Cancelled);
        EXPECT_EQ(int(clock.waits.size()), stopAfter);
    }
    // The callback refers to the loop variable, which no longer exists, so it must be gone before
    // the next wait.
    clock.afterWait = nullptr;

    // The caller's stop ends a wait, and a zero wait of a stopped generation still tests.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(failureKind(drive(uploader.sleep(0, generation, stop.get_token()))), CorvaneClientError::Kind::Cancelled);
    // This wait takes no generation, so the stop token alone ends it.
    EXPECT_EQ(failureKind(drive(uploader.delay(seconds(2), stop.get_token()))), CorvaneClientError::Kind::Cancelled);
}

TEST_F(CorvaneUploaderTest, cancelStopsTheTransferAndForgetsItsRecord)
{
    // Nothing running, or no export yet: nothing is sent.
    EXPECT_EQ(drive(uploader.cancel()).value(), std::nullopt);
    const QUuid early = uploader.beginTransfer(fingerprint, QStringLiteral("key-0"), std::nullopt);
    EXPECT_EQ(drive(uploader.cancel()).value(), std::nullopt);
    uploader.endTransfer(early);
    EXPECT_TRUE(server.requests().isEmpty());

    // The first request's token is refused: renewed once, and the request sent once more.
    const QUuid generation = beginTransfer();
    server.enqueue("DELETE", exportPath(), FakeReply::json(401, "{}"));
    server.enqueue("DELETE", exportPath(), statusReply(exportStatus({}, 12'000'000, CorvaneExportState::Cancelled)));
    const auto answer = drive(uploader.cancel());
    ASSERT_TRUE(answer);
    ASSERT_TRUE(answer.value());
    EXPECT_EQ(answer.value()->state, CorvaneExportState::Cancelled);
    EXPECT_EQ(server.count("DELETE", exportPath()), 2);
    EXPECT_EQ(server.grantCount(), 1);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer access-1");
    EXPECT_EQ(uploader.activeTransfer(), std::nullopt);
    // The cancelled generation stays marked until its own send ends. That send may still be
    // between two steps and learns of the cancel at its next check; endTransfer then clears the
    // mark.
    EXPECT_TRUE(uploader.cancelledGenerations().contains(generation));
    EXPECT_FALSE(store.load(fingerprint));
    EXPECT_EQ(failureKind(uploader.checkCancellation(generation, {})), CorvaneClientError::Kind::Cancelled);
    uploader.endTransfer(generation);
    EXPECT_TRUE(uploader.cancelledGenerations().isEmpty());
}

// Only the state Cancelled confirms a cancel. After any other state the send goes on, so its
// transfer, its record and its generation have to stay usable.
TEST_F(CorvaneUploaderTest, cancelAnsweredWithAnotherStateChangesNothing)
{
    const QUuid generation = beginTransfer();
    // Taken before the request, to compare the whole transfer afterwards.
    const auto transfer = uploader.activeTransfer();
    server.enqueue("DELETE", exportPath(), statusReply(exportStatus({}, 12'000'000, CorvaneExportState::Processing)));
    EXPECT_EQ(failureKind(drive(uploader.cancel())), CorvaneClientError::Kind::InvalidResponse);
    EXPECT_EQ(uploader.activeTransfer(), transfer);
    EXPECT_TRUE(uploader.cancelledGenerations().isEmpty());
    EXPECT_TRUE(store.load(fingerprint));
    EXPECT_TRUE(uploader.checkCancellation(generation, {}));
}

TEST_F(CorvaneUploaderTest, cancelFinishesForATransferThatEndedMeanwhileAndSparesANewerOne)
{
    // The send ends while the cancel request is under way: the export is deleted all the same and
    // its record goes with it.
    const QUuid ended = beginTransfer();
    // The handler runs while the cancel waits for its answer, which places the end of the send
    // exactly between request and reply.
    server.route("DELETE", exportPath(), [&](const FakeRequest&) {
        uploader.endTransfer(ended);
        return statusReply(exportStatus({}, 12'000'000, CorvaneExportState::Cancelled));
    });
    const auto answer = drive(uploader.cancel());
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer.value());
    EXPECT_EQ(server.count("DELETE", exportPath()), 1);
    EXPECT_FALSE(store.load(fingerprint));
    // This generation has already ended, so no later endTransfer would remove a mark set for it
    // now.
    EXPECT_TRUE(uploader.cancelledGenerations().isEmpty());

    // A newer send of the same request takes over meanwhile: it keeps its transfer, its
    // generation and its record; the platform's answer is still returned.
    beginTransfer();
    QUuid newer;
    // Both sends share fingerprint and export id and differ in key and generation. After the reply
    // the cancel must compare these again before it clears anything, or it would take away the
    // newer send's transfer and record.
    server.route("DELETE", exportPath(), [&](const FakeRequest&) {
        store.save(CorvaneResumeMetadata {
            fingerprint, exportStatus().workspaceID, QStringLiteral("key-2"), exportID, clock.now() });
        newer = uploader.beginTransfer(fingerprint, QStringLiteral("key-2"), exportID);
        return statusReply(exportStatus({}, 12'000'000, CorvaneExportState::Cancelled));
    });
    EXPECT_TRUE(drive(uploader.cancel()).value());
    ASSERT_TRUE(uploader.activeTransfer());
    EXPECT_EQ(uploader.activeTransfer()->generation, newer);
    EXPECT_TRUE(uploader.cancelledGenerations().isEmpty());
    EXPECT_EQ(store.load(fingerprint)->idempotencyKey, QStringLiteral("key-2"));
    EXPECT_TRUE(uploader.checkCancellation(newer, {}));

    // A stored record of another key survives a confirmed cancel and the removal of the current one.
    store.save(CorvaneResumeMetadata {
        fingerprint, exportStatus().workspaceID, QStringLiteral("key-3"), exportID, clock.now() });
    // Replaces the handler above, which would start yet another transfer during this cancel.
    server.route("DELETE", exportPath(),
        [](const FakeRequest&) { return statusReply(exportStatus({}, 12'000'000, CorvaneExportState::Cancelled)); });
    // The active transfer has key-2 while the stored record has key-3, so the transfer is cleared
    // and the record stays.
    EXPECT_TRUE(drive(uploader.cancel()).value());
    EXPECT_EQ(uploader.activeTransfer(), std::nullopt);
    uploader.removeResumeMetadataIfCurrent(CorvaneResumeMetadata {
        fingerprint, exportStatus().workspaceID, QStringLiteral("key-2"), exportID, clock.now() });
    EXPECT_EQ(store.load(fingerprint)->idempotencyKey, QStringLiteral("key-3"));
}

TEST_F(CorvaneUploaderTest, aCancelledOrSupersededTransferSendsNoFurtherChunk)
{
    const CorvaneArtifact artifact = film(12'000'000);
    const QUuid generation = beginTransfer();
    // The newer transfer begins while chunk 0 is on its way. That request still gets its receipt
    // and its progress update, and the upload then stops before chunk 1.
    server.route("PUT", chunkPath(0), [&](const FakeRequest&) {
        uploader.beginTransfer(fingerprint, QStringLiteral("newer"), exportID);
        return receiptReply();
    });
    EXPECT_EQ(failureKind(upload(artifact, { 0, 1, 2 }, generation)), CorvaneClientError::Kind::Cancelled);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(updates.size(), 1u);

    std::stop_source stop;
    stop.request_stop();
    const QUuid stopped = beginTransfer();
    // The stop was requested before the call, so not even the first chunk goes out and the count
    // stays at 1.
    EXPECT_EQ(failureKind(upload(artifact, { 0 }, stopped, stop.get_token())), CorvaneClientError::Kind::Cancelled);
    EXPECT_EQ(server.requests().size(), 1);
}
