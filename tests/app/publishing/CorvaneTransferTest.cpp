// ctest-labels: upload-transfer
#include "app/publishing/CorvaneUploader.h"

#include "app/platform/CorvaneAccount.h"
#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/publishing/CorvanePublisher.h"
#include "app/publishing/CorvaneSettingsResumeStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/Await.h"
#include "support/FakeCorvaneServer.h"
#include "support/Ffmpeg.h"
#include "support/MemoryTokenVault.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/UploadDoubles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

const QUuid workspaceID = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
const QUuid productID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000a"));
const QUuid moduleID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000b"));
const QUuid lessonID = QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000000c"));

CorvaneDestinationSelection lessonVideo()
{
    return CorvaneDestinationSelection::courseLessonVideo(productID, moduleID, lessonID, std::nullopt);
}

// Gives nothing both for a success and for a failure that is not a client error, so a test that
// expects nothing here must also check the outcome itself.
std::optional<CorvaneClientError::Kind> kindOf(const CorvaneOutcome<CorvaneExportProgress>& outcome)
{
    if (outcome || !outcome.failure().kind.client())
        return std::nullopt;
    return outcome.failure().kind.client()->kind();
}

// The running result of a send that the test does not await at once.
struct Running {
    // Empty until the send has ended; the tests poll it as their sign that the coroutine is done.
    std::optional<CorvaneOutcome<CorvaneExportProgress>> result;
    QCoro::Task<> task;
};

class CorvaneTransferTest : public ::testing::Test {
protected:
    // The stored token is fresh by requestClock and lasts 3,600 seconds. No test moves that clock,
    // so a renewal comes from a refused request and not from expiry. Its access part, a0, is what
    // the first Authorization header must carry.
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        const CorvaneOAuthToken token { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 3600,
            QStringLiteral("apps"), requestClock.now() };
        vault.stored = token.toBytes();
    }

    // A film of `size` bytes (not a real movie: the uploader reads only bytes).
    CorvaneArtifact film(qint64 size, const QString& name = QStringLiteral("film.mp4"))
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The i / 4099 term shifts the pattern slowly, so chunks do not look alike: byte 0 is 0,
        // while byte 5,242,880, the first of the second chunk, is (13 x 5,242,880 + 1,279) % 251 =
        // 171. Swapped or repeated chunks therefore show when the bytes are compared. Content
        // depends on position alone, so films of equal size are equal.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 13 + i / 4099) % 251);
        const QString path = dir.file(name);
        writeAll(path, bytes);
        return CorvaneArtifact { QUrl::fromLocalFile(path), name, QStringLiteral("video/mp4"), size,
            CorvaneHex::sha256(bytes), 2.0, 320, 240 };
    }

    // Starts a send; it runs while the test drives the loop.
    std::unique_ptr<Running> start(CorvaneUploader& by, const CorvaneArtifact& artifact, std::stop_token stop = {})
    {
        // Lives on the heap because the coroutine below writes through its address, which must
        // hold when the pointer is handed to the caller. The caller keeps the object until result
        // is set.
        auto running = std::make_unique<Running>();
        auto sending = by.send(
            artifact, workspaceID, lessonVideo(), std::nullopt,
            [this](const CorvaneTransferUpdate& update) { updates.push_back(update); }, stop);
        // Captures nothing and takes all it needs as parameters: those are kept in the coroutine
        // frame, while captures would be gone with the lambda object when start() returns and the
        // send is still suspended.
        const auto keep = [](Running* into, QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> task) -> QCoro::Task<> {
            into->result.emplace(co_await std::move(task));
        };
        running->task = keep(running.get(), std::move(sending));
        return running;
    }

    // Turns the event loop, and runs the uploader's waits on virtual time, until `done`.
    void runUntil(const std::function<bool()>& done) { test::runUntil(clock, done); }

    // Starts a send and drives the loop until it has a result. The result is moved out because the
    // Running object ends with this call.
    CorvaneOutcome<CorvaneExportProgress> send(const CorvaneArtifact& artifact, CorvaneUploader* by = nullptr)
    {
        const auto running = start(by ? *by : *uploader, artifact);
        runUntil([&] { return running->result.has_value(); });
        return std::move(*running->result);
    }

    // Builds the same request as start() does, with the same workspace and destination and no
    // subtitles, and looks its fingerprint up. The two must change together: with another
    // fingerprint no record would be found, and the checks that a record is gone would pass for
    // the wrong reason.
    std::optional<CorvaneResumeMetadata> recordOf(const CorvaneArtifact& artifact)
    {
        const auto print = CorvaneUploader::fingerprint(CorvaneCreateExportRequest::make(
            workspaceID, CorvaneArtifactRequest(artifact), lessonVideo(), std::nullopt));
        return store->load(print.value());
    }

    // Counts over the whole life of the fixture's server, so a test with several sends has to
    // subtract what was there before.
    int count(const QByteArray& method, const std::function<bool(const QString&)>& path) const
    {
        int found = 0;
        for (const FakeRequest& request : server.requests())
            found += request.method == method && path(request.path()) ? 1 : 0;
        return found;
    }
    // Counts requests, not different chunks: sending the same chunk twice adds two.
    int chunkRequests() const
    {
        return count("PUT", [](const QString& path) { return path.contains(QLatin1String("/chunks/")); });
    }
    int completions() const
    {
        return count("POST", [](const QString& path) { return path.endsWith(QLatin1String("/complete")); });
    }
    int creations() const
    {
        return count("POST", [](const QString& path) { return path == FakeCorvaneServer::apiPath("exports"); });
    }
    // The lengths of the waits begun on the uploader's clock, in seconds.
    std::vector<double> waits() const { return clock.waits; }

    // Moves the uploader's waits and dates the resume records. It also lists the waits begun,
    // which lets a test check hours of polling without real time passing.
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
    TempDir dir;
    // Held by pointer so that a test can rebuild settings, store and uploader in the middle, as
    // after a restart. Each is built on the one before it, and the reverse order of destruction
    // takes the uploader down first.
    std::unique_ptr<Settings> settings = std::make_unique<Settings>(dir.file(QStringLiteral("defaults.ini")));
    std::unique_ptr<CorvaneSettingsResumeStore> store = std::make_unique<CorvaneSettingsResumeStore>(*settings, clock);
    std::unique_ptr<CorvaneUploader> uploader = std::make_unique<CorvaneUploader>(api, credentials, *store, clock);
    // Gathers the updates of each send in a test in order of arrival; start() does not empty it.
    std::vector<CorvaneTransferUpdate> updates;
};

} // namespace

TEST_F(CorvaneTransferTest, aFilmReachesReadyInThreeChunksAndArrivesWhole)
{
    // About 12 MB of raw video frames, so that the film needs exactly three chunks.
    const QString path = dir.file(QStringLiteral("take.mov"));
    // A uyvy422 pixel takes two bytes, so a frame is 320 x 240 x 2 = 153,600 bytes and 78 frames
    // are 11,980,800, plus the container. With chunks of 5,242,880 bytes that lies between two
    // chunks (10,485,760) and three (15,728,640).
    ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "78", "-c:v", "rawvideo",
        "-pix_fmt", "uyvy422", path }));
    auto inspected = await(CorvaneArtifact::inspect(QUrl::fromLocalFile(path)));
    ASSERT_TRUE(inspected) << inspected.failure().text().toStdString();
    const CorvaneArtifact artifact = inspected.value();
    // Guards the count of three chunks on which the checks below rest, should the encoder's output
    // change in size.
    ASSERT_GT(artifact.byteSize, 2 * CorvaneUploader::chunkSize);
    ASSERT_LE(artifact.byteSize, 3 * CorvaneUploader::chunkSize);

    const auto sent = send(artifact);
    ASSERT_TRUE(sent) << sent.failure().detail.toStdString();
    EXPECT_EQ(sent->state, CorvaneExportState::Ready);
    ASSERT_EQ(server.exportIDs().size(), 1);
    EXPECT_EQ(sent->exportID, server.exportIDs().first());
    EXPECT_TRUE(server.reassembled(sent->exportID) == readAll(path)) << "the platform has the film byte for byte";
    EXPECT_EQ(chunkRequests(), 3);
    EXPECT_EQ(completions(), 1);
    EXPECT_FALSE(recordOf(artifact)) << "a finished export forgets its record";
    EXPECT_FALSE(uploader->activeTransfer());

    // The caller heard of every step: the created export, each chunk, then the server's states.
    std::vector<CorvaneExportState> states;
    for (const CorvaneTransferUpdate& update : updates)
        states.push_back(update.state);
    EXPECT_EQ(states,
        (std::vector { CorvaneExportState::AwaitingUpload, CorvaneExportState::Uploading, CorvaneExportState::Uploading,
            CorvaneExportState::Uploading, CorvaneExportState::Verifying, CorvaneExportState::Processing,
            CorvaneExportState::Processing, CorvaneExportState::Ready }));
    // Positions follow the list above: update 0 is the creation, 1 to 3 are the chunks, so number
    // 3 reports the full upload. Number 6 is the second processing update, the one that carries a
    // percentage.
    EXPECT_DOUBLE_EQ(updates[3].fraction, 1.0);
    EXPECT_EQ(updates[6].transcodePercent, 40.0);
}

TEST_F(CorvaneTransferTest, aBrokenChunkKeepsTheRecordAndARestartSendsOnlyWhatIsMissing)
{
    const CorvaneArtifact artifact = film(12'000'000);
    // Chunk numbers start at 0, so this breaks the second of three. The 12,000,000 bytes split
    // into 5,242,880, 5,242,880 and 1,514,240.
    server.dropRequests("PUT", QStringLiteral("/chunks/1"));

    const auto broken = send(artifact);
    EXPECT_EQ(kindOf(broken), CorvaneClientError::Kind::Offline)
        << (broken ? std::string("sent") : broken.failure().detail.toStdString());
    const auto record = recordOf(artifact);
    ASSERT_TRUE(record) << "the record stays for a later send";
    ASSERT_EQ(server.exportIDs().size(), 1);
    const QUuid exportID = server.exportIDs().first();
    // The record must already hold the export ID when a chunk fails; without it a later send would
    // have no export to read and go on with.
    EXPECT_EQ(record->exportID, exportID);
    EXPECT_EQ(server.requests("POST", FakeCorvaneServer::apiPath("exports")).first().header("Idempotency-Key"),
        record->idempotencyKey.toUtf8());
    EXPECT_TRUE(server.reassembled(exportID) == readAll(artifact.fileURL.toLocalFile()).left(5'242'880))
        << "only the first chunk arrived";

    // A restart: everything made anew over the same settings file.
    server.dropRequests("PUT", QStringLiteral("/chunks/1"), false);
    const int sentBefore = int(server.requests().size());
    // Uploader first, then store: each goes before the object it was built on is replaced.
    uploader.reset();
    store.reset();
    settings = std::make_unique<Settings>(dir.file(QStringLiteral("defaults.ini")));
    store = std::make_unique<CorvaneSettingsResumeStore>(*settings, clock);
    uploader = std::make_unique<CorvaneUploader>(api, credentials, *store, clock);

    const auto resumed = send(artifact);
    ASSERT_TRUE(resumed) << resumed.failure().detail.toStdString();
    EXPECT_EQ(resumed->exportID, exportID);
    EXPECT_EQ(server.exportIDs().size(), 1) << "the same export goes on";
    QStringList chunksSent;
    // Looks only at the requests of the second send, since the server's list still holds those of
    // the broken one.
    for (const FakeRequest& request : server.requests().mid(sentBefore)) {
        if (request.method == "PUT")
            chunksSent.append(request.path().section(u'/', -1));
        EXPECT_NE(request.method + ' ' + request.path().toUtf8(), "POST " + FakeCorvaneServer::apiPath("exports"))
            << "a resumed export is read, not created again";
    }
    // Chunk 0 had arrived and is not sent again; the dropped chunk 1 and the untried chunk 2 are.
    EXPECT_EQ(chunksSent, (QStringList { "1", "2" }));
    EXPECT_TRUE(server.reassembled(exportID) == readAll(artifact.fileURL.toLocalFile()));
    EXPECT_FALSE(recordOf(artifact));
}

// Each case runs one send against a scripted server and compares the kind of failure, the requests
// made, the exports created and whether the record stays. Failures that leave the export alive
// keep the record for a later send; a ready export and a second expiry leave none.
TEST_F(CorvaneTransferTest, theServersStatesDecideHowTheTransferEnds)
{
    // Stays paused for longer than the nine completion requests its case allows, so the uploader
    // has to be the one that gives up.
    const auto pausedForEver = [] {
        FakeExportScript script;
        script.afterCompletion = { FakeExportStep::pausedHandoff(std::nullopt, 1'000) };
        return script;
    };
    const auto verifyingForEver = [] {
        FakeExportScript script;
        script.afterCompletion = { FakeExportStep::verifying(1'000) };
        return script;
    };
    const auto transcodingForEver = [] {
        FakeExportScript script;
        script.afterCompletion = { FakeExportStep::transcoding(10, 10'000) };
        return script;
    };
    const auto chunksOf = [](qint64 size) {
        FakeExportScript script;
        script.chunkSize = size;
        return script;
    };
    // Its chunk size of 0 could not serve an upload. The case passes because an export that is
    // already transcoding is polled at once, with no chunk and no completion request.
    const auto transcodingAtOnce = [] {
        FakeExportScript script;
        script.chunkSize = 0;
        script.initial = FakeExportStep::transcoding(std::nullopt, 1, QStringLiteral("waiting"));
        script.afterCompletion = { FakeExportStep::transcoding(50, 2), FakeExportStep::ready() };
        return script;
    };
    const auto expiring = [] {
        FakeExportScript script;
        script.afterCompletion = { FakeExportStep::expiry() };
        return script;
    };
    // Hides the fixture's count() within this test. Comparing doubles for equality works here
    // because the waits are small whole seconds, which a double holds exactly.
    const auto count = [](const std::vector<double>& waits, double seconds) {
        return int(std::count(waits.begin(), waits.end(), seconds));
    };
    // An absent failure means that the send must succeed. The three numbers are what this case
    // alone adds, not totals of the server.
    struct Case {
        const char* name;
        QList<FakeExportScript> scripts;
        std::optional<CorvaneClientError::Kind> failure;
        // Chunk requests, completion requests, exports made.
        int chunks;
        int completions;
        int exports;
        bool recordStays;
        std::function<void(const CorvaneOutcome<CorvaneExportProgress>&, const std::vector<double>&)> check;
    };
    const Case cases[] = {
        { "a chunk size of 4 MiB is refused before any chunk", { chunksOf(4'194'304) },
            CorvaneClientError::Kind::InvalidServerChunkSize, 0, 0, 1, true,
            [](const auto& outcome, const auto&) { EXPECT_EQ(outcome.failure().kind.client()->number(), 4'194'304); } },
        { "a transcoding export needs no chunk size", { transcodingAtOnce() }, std::nullopt, 0, 0, 1, false,
            [&](const auto& outcome, const auto& waits) {
                EXPECT_EQ(outcome->state, CorvaneExportState::Ready);
                // Transcoding is polled every five seconds; three waits pass before the export
                // reads as ready.
                EXPECT_EQ(waits, (std::vector { 5.0, 5.0, 5.0 }));
            } },
        { "the ninth paused hand-off fails", { pausedForEver() }, CorvaneClientError::Kind::HandoffStillPaused, 1, 9, 1,
            true,
            [&](const auto& outcome, const auto& waits) {
                // Nine completion requests have eight gaps between them: each wait is followed by
                // another request, and the ninth paused answer ends the send without a further
                // wait.
                EXPECT_EQ(count(waits, 1.0), 8) << "eight hand-offs waited out, one second each";
                EXPECT_TRUE(outcome.failure()
                                .kind.description(QStringLiteral("en"))
                                .startsWith(QLatin1String("The lesson is being edited.")));
            } },
        { "600 polls without an end time out", { verifyingForEver() }, CorvaneClientError::Kind::Api, 1, 1, 1, true,
            [&](const auto& outcome, const auto& waits) {
                // The timeout is made by the uploader but takes the form of an API error with
                // status 408. 600 waits of two seconds are 1,200 seconds, or 20 minutes.
                EXPECT_EQ(outcome.failure().kind.client()->status(), 408);
                EXPECT_EQ(outcome.failure().kind.client()->code(), "poll_timeout");
                EXPECT_EQ(count(waits, 2.0), 600);
                EXPECT_EQ(waits.size(), 600u);
            } },
        { "six hours of transcoding are given up", { transcodingForEver() }, CorvaneClientError::Kind::StillTranscoding,
            1, 1, 1, true,
            [&](const auto&, const auto& waits) {
                // 4,320 waits of five seconds are 21,600 seconds, which is six hours. Transcoding
                // thus has a much longer limit than the 600 polls of a verifying export.
                EXPECT_EQ(count(waits, 5.0), 4'320);
                EXPECT_EQ(waits.size(), 4'320u);
            } },
        { "an expired export starts afresh once", { expiring() }, std::nullopt, 2, 2, 2, false,
            [&](const auto& outcome, const auto&) { EXPECT_EQ(outcome->exportID, server.exportIDs().last()); } },
        { "a second expiry ends the send", { expiring(), expiring() }, CorvaneClientError::Kind::Api, 2, 2, 2, false,
            [&](const auto& outcome, const auto&) { EXPECT_EQ(outcome.failure().kind.client()->status(), 410); } },
    };
    // One server and one uploader serve all the cases, so each case is measured by the difference
    // from these counts, which are brought up to date at the end of the loop.
    int exportsBefore = 0;
    int chunksBefore = 0;
    int completionsBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case its own size and name, and so its own fingerprint; otherwise a record
        // kept by a failed case would be resumed by the next. The first case uses 1,000,000 bytes
        // and makes one export, so the second uses 1,000,001. This needs each case to make at
        // least one export.
        const CorvaneArtifact artifact
            = film(1'000'000 + exportsBefore, QStringLiteral("film-%1.mp4").arg(exportsBefore));
        // Scripts apply to new exports in turn. A case with one expiring script gets an ordinary
        // second export, which becomes ready; with two, the second export expires as well.
        server.scriptExports(c.scripts);
        clock.waits.clear();

        const auto outcome = send(artifact);
        EXPECT_EQ(kindOf(outcome), c.failure);
        // Needed beside the kind, because kindOf() also gives nothing for a failure that is not a
        // client error.
        EXPECT_EQ(bool(outcome), !c.failure);
        EXPECT_EQ(chunkRequests() - chunksBefore, c.chunks);
        EXPECT_EQ(completions() - completionsBefore, c.completions);
        EXPECT_EQ(server.exportIDs().size() - exportsBefore, c.exports);
        EXPECT_EQ(recordOf(artifact).has_value(), c.recordStays);
        EXPECT_FALSE(uploader->activeTransfer());
        c.check(outcome, clock.waits);
        exportsBefore = int(server.exportIDs().size());
        chunksBefore = chunkRequests();
        completionsBefore = completions();
    }
}

TEST_F(CorvaneTransferTest, anExportReadyAtItsFirstReadIsTakenAsItIs)
{
    const CorvaneArtifact artifact = film(3'000'000);
    const auto request
        = CorvaneCreateExportRequest::make(workspaceID, CorvaneArtifactRequest(artifact), lessonVideo(), std::nullopt);
    const QString key = QStringLiteral("0b8f2d7e-6c1a-4b3e-9f20-5d4c3b2a1908");
    // Puts the export on the server without a request, so the list of requests checked below
    // starts empty.
    const QUuid exportID = server.seedExport(request, key, FakeExportStep::ready());
    // The record has to match the request's fingerprint and be young by the store's clock, or the
    // send would find nothing to resume and create a new export.
    store->save({ CorvaneUploader::fingerprint(request).value(), workspaceID, key, exportID, clock.now() });

    const auto sent = send(artifact);
    ASSERT_TRUE(sent) << sent.failure().detail.toStdString();
    EXPECT_EQ(sent->exportID, exportID);
    ASSERT_EQ(server.requests().size(), 1) << "one status read: no chunk, no completion";
    EXPECT_EQ(server.requests().first().path(), server.exportPath(exportID));
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_FALSE(recordOf(artifact));
}

TEST_F(CorvaneTransferTest, aRefusedTokenOnCreationIsRenewedOnceWithTheSameKey)
{
    const CorvaneArtifact artifact = film(2'000'000);
    // The first creation is answered with 401; the next one reaches the server's normal handling.
    server.enqueue("POST", FakeCorvaneServer::apiPath("exports"), FakeReply::json(401, R"({"code":"unauthorized"})"));

    const auto sent = send(artifact);
    ASSERT_TRUE(sent) << sent.failure().detail.toStdString();
    EXPECT_EQ(server.grantCount(), 1);
    const auto creations = server.requests("POST", FakeCorvaneServer::apiPath("exports"));
    ASSERT_EQ(creations.size(), 2);
    EXPECT_EQ(creations[0].header("Authorization"), "Bearer a0");
    EXPECT_EQ(creations[1].header("Authorization"), "Bearer access-1");
    // The same key and the same body mark the second request as a repeat of the first, so a server
    // that honours the key cannot make two exports of them.
    EXPECT_EQ(creations[0].header("Idempotency-Key"), creations[1].header("Idempotency-Key"));
    EXPECT_TRUE(creations[0].body == creations[1].body);
}

// One uploader carries one transfer at a time: the second send cancels the first and then runs to
// its own end. The films differ in size and name, so their records lie under different
// fingerprints and the first one's survives.
TEST_F(CorvaneTransferTest, aNewerSendTakesOver)
{
    FakeExportScript slow;
    slow.afterCompletion = { FakeExportStep::verifying(1'000) };
    server.scriptExports({ slow });
    const CorvaneArtifact first = film(1'500'000, QStringLiteral("first.mp4"));
    const CorvaneArtifact second = film(1'600'000, QStringLiteral("second.mp4"));

    const auto older = start(*uploader, first);
    // The older send polls its verifying export.
    runUntil([&] { return completions() == 1; });
    const auto newer = start(*uploader, second);
    runUntil([&] { return older->result && newer->result; });

    EXPECT_EQ(kindOf(*older->result), CorvaneClientError::Kind::Cancelled);
    ASSERT_TRUE(*newer->result) << newer->result->failure().detail.toStdString();
    EXPECT_EQ((*newer->result)->state, CorvaneExportState::Ready);
    EXPECT_TRUE(recordOf(first)) << "the older export can still be resumed";
    EXPECT_FALSE(uploader->activeTransfer());
}

TEST_F(CorvaneTransferTest, stoppingDuringAPollWaitKeepsTheRecord)
{
    FakeExportScript slow;
    slow.afterCompletion = { FakeExportStep::verifying(1'000) };
    server.scriptExports({ slow });
    const CorvaneArtifact artifact = film(1'200'000);
    std::stop_source stop;

    const auto running = start(*uploader, artifact, stop.get_token());
    // The pending wait matters as much as the completion: it shows that the uploader is sleeping
    // between polls, so the stop has to wake it and not merely be noticed after a reply.
    runUntil([&] { return completions() == 1 && clock.pendingCount() > 0; });
    stop.request_stop();
    runUntil([&] { return running->result.has_value(); });

    EXPECT_EQ(kindOf(*running->result), CorvaneClientError::Kind::Cancelled);
    EXPECT_FALSE(uploader->activeTransfer());
    const auto record = recordOf(artifact);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->exportID, server.exportIDs().first());
    EXPECT_EQ(server.exportStatus(server.exportIDs().first())->state, CorvaneExportState::Verifying)
        << "stopping the send does not cancel the export";
}

TEST_F(CorvaneTransferTest, theFingerprintIsTheSha256OfTheCompactSortedRequest)
{
    const CorvaneArtifactRequest artifact(
        QStringLiteral("take.mp4"), QStringLiteral("video/mp4"), 12'000'000, QString(64, u'b'), 12.5, 1920, 1080);
    const auto request = CorvaneCreateExportRequest::make(workspaceID, artifact,
        CorvaneDestinationSelection::courseDraftLesson(productID, moduleID, QStringLiteral("Intro"), false),
        CorvaneSubtitles { QStringLiteral("WEBVTT\n\n00:00.000 --> 00:01.000\nHej\n"), CorvaneSubtitleLanguage::Sv });
    // Pins the exact bytes: keys in alphabetical order, no spaces, the size as a plain integer.
    // The fingerprint hashes this text, so another order or format would give the same film
    // another fingerprint and its saved record would not be found. The text stops where the
    // destination begins.
    const QByteArray expected = QByteArrayLiteral(
        R"({"artifact":{"byte_size":12000000,"content_type":"video/mp4","duration_seconds":12.5,)"
        R"("filename":"take.mp4","height":1080,"sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",)"
        R"("width":1920},"destination":{)");
    const auto body = request.encode();
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->startsWith(expected)) << body->toStdString();
    EXPECT_EQ(CorvaneUploader::fingerprint(request).value(), CorvaneHex::sha256(body.value()));
    EXPECT_EQ(CorvaneUploader::fingerprint(request).value().size(), 64);

    // Any change of what is sent is another request.
    auto other = request;
    // Only the language differs, with film, destination and subtitle text unchanged, and that is
    // enough for another fingerprint.
    other.subtitlesLanguage = CorvaneSubtitleLanguage::En;
    EXPECT_NE(CorvaneUploader::fingerprint(other).value(), CorvaneUploader::fingerprint(request).value());
}

TEST_F(CorvaneTransferTest, theAccountPublishesThroughTheUploader)
{
    const CorvaneArtifact artifact = film(6'000'000);
    // Uses the fixture's session, vault and gate, so the account finds the token stored in SetUp.
    // The publisher gets the other clock, the one that runUntil() moves; on requestClock its waits
    // would not end.
    CorvaneAccount account(server.configuration(), session, vault, gate, requestClock,
        CorvanePublisher::factory(*store, clock), [](const QUrl&) { return true; });
    std::vector<CorvanePublishProgress> steps;
    // The outer optional tells whether the stream has finished, the inner one whether it finished
    // with an error. A single optional could not tell success from still running.
    std::optional<std::optional<CorvaneError>> end;

    const auto stream = account.publish(CorvanePublisher::request(artifact.fileURL.toLocalFile(), workspaceID,
        CorvanePublishDestination::replaceLessonVideo(productID, moduleID, lessonID), 2.0, 320, 240, std::nullopt,
        false));
    // The progress signal belongs to the derived stream type, while publish() returns a more
    // general one. The cast is unchecked and relies on the publisher's factory given above.
    // Connecting after publish() works only if no step is emitted before it returns; the check for
    // a first preparing step would show one that was lost.
    QObject::connect(static_cast<CorvanePublishProgressStream*>(stream.get()),
        &CorvanePublishProgressStream::progressed,
        [&steps](const CorvanePublishProgress& step) { steps.push_back(step); });
    QObject::connect(stream.get(), &CorvanePublishStream::finished,
        [&end](const std::optional<CorvaneError>& error) { end = error; });
    runUntil([&] { return end.has_value(); });

    ASSERT_EQ(*end, std::nullopt);
    ASSERT_EQ(server.exportIDs().size(), 1);
    const QUuid exportID = server.exportIDs().first();
    EXPECT_TRUE(server.reassembled(exportID) == readAll(artifact.fileURL.toLocalFile()));
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.front(), CorvanePublishProgress::preparing());
    const CorvanePublishProgress& last = steps.back();
    ASSERT_EQ(last.phase.kind, CorvanePublishProgress::Phase::Kind::Ready);
    EXPECT_EQ(last.phase.result->exportID, exportID);
    EXPECT_EQ(last.phase.result->lessonID, lessonID);
    EXPECT_EQ(last.phase.result->videoID, server.exportStatus(exportID)->result.videoID);
    // Looks at the steps between the first and the last. Writing i + 1 < size() avoids subtracting
    // from an unsigned size.
    for (size_t i = 1; i + 1 < steps.size(); ++i)
        EXPECT_NE(steps[i].phase.kind, CorvanePublishProgress::Phase::Kind::Ready) << "one ready step, the last";
}
