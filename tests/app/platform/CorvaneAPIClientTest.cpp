// ctest-labels: course-api
#include "app/platform/CorvaneAPIClient.h"
#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneUuid.h"
#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/FakeCorvaneServer.h"
#include "support/QtPrinters.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// QUuid compares by value, so the upper-case spelling here equals the lower-case spelling used in
// some of the replies below.
const QUuid workspaceID = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QUuid exportID = QUuid::fromString(QStringLiteral("0E1F2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B"));

const QByteArray workspacesJson = R"({"version": 1, "workspaces": [{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "capabilities": {}}]})";
// The workspace id is in lower case here and in upper case in workspacesJson. Both replies are
// expected to decode, so the case of an id must not matter to the reader.
const QByteArray destinationsJson = R"({"version": 7, "workspace": {"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
    "slug": "s", "name": "Studio"}, "capabilities": {}, "courses": []})";
// The figures agree with each other: 20000000 bytes in chunks of 5242880 need 4 chunks, and 2
// received chunks make 10485760 bytes. The percentage follows the chunks, 2 of 4. The missing
// chunks are deliberately left unsorted.
const QByteArray statusJson = R"({
    "version": 2, "source": "velmora", "export_id": "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b",
    "workspace_id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "state": "uploading", "stage": "upload",
    "upload": {"chunk_size": 5242880, "total_chunks": 4, "received_chunks": 2, "missing_chunks": [3, 2],
               "bytes_received": 10485760, "bytes_total": 20000000, "percent": 50},
    "result": {}, "expires_at": "2025-06-01T12:00:00Z",
    "destination": {"kind": "course_lesson_video", "product_id": "a1b2c3d4-0000-4000-8000-00000000000a",
                    "module_id": "a1b2c3d4-0000-4000-8000-00000000000b",
                    "lesson_id": "a1b2c3d4-0000-4000-8000-00000000000c"}})";
// The chunk counts are spelled in camel case here, while the status reply uses received_chunks and
// total_chunks, so the two replies need different keys when they are read.
const QByteArray receiptJson = R"({"version": 1, "export_id": "0E1F2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B", "ok": true,
    "replayed": false, "receivedChunks": 3, "totalChunks": 4})";
const QByteArray tokenJson = R"({"access_token": "a1", "refresh_token": "r1", "token_type": "Bearer",
    "expires_in": 3600, "scope": "apps"})";

// An export request whose body is `size` bytes: the subtitle text fills it up.
CorvaneCreateExportRequest exportRequestOfSize(qsizetype size)
{
    const CorvaneArtifact film { QUrl::fromLocalFile(QStringLiteral("/films/a.mp4")), QStringLiteral("a.mp4"),
        QStringLiteral("video/mp4"), 100, QString(64, u'0'), 1.5, 640, 360 };
    // The two ids are reused for several roles, since callers care about the length of the body
    // and not about which course it names.
    const auto destination = CorvaneDestinationSelection::courseLessonVideo(workspaceID, workspaceID, exportID, {});
    CorvaneSubtitles subtitles { QString(), CorvaneSubtitleLanguage::Sv };
    auto request = CorvaneCreateExportRequest::make(workspaceID, CorvaneArtifactRequest(film), destination, subtitles);
    // The request is encoded once with empty subtitles to measure everything around the text. Each
    // a then adds exactly one byte, as it needs no JSON escaping and is one byte in UTF-8, so size
    // - base letters hit the target exactly. The size asked for must not be below this base.
    const qsizetype base = request.encode()->size();
    request.subtitlesVTT = QString(size - base, u'a');
    return request;
}

// Builds a reply in memory, so that the mapping from reply to error can be tested without a server
// or an event loop.
CorvaneHTTPResponse response(int status, const QByteArray& body, HeaderList headers = {})
{
    return CorvaneHTTPResponse { status, headers, body };
}

// The expected text is looked up in the language in use, with the status filled in, so the tables
// hold whatever language the tests run in.
QString httpText(int status)
{
    return CorvaneL10n::t(QStringLiteral("corvane.error.http"), CorvaneLanguage::current(), QString::number(status));
}

// Success becomes nullopt, which lets one table column hold both successes and errors. Only the
// kind is kept; the failure's detail text is left out of the comparison.
template<typename T> std::optional<CorvaneError> errorOf(const CorvaneOutcome<T>& outcome)
{
    if (outcome)
        return std::nullopt;
    return outcome.failure().kind;
}

// The members depend on each other in the order they are declared: the session uses the manager
// and the clock, and the client uses the server's configuration, the session and the clock. C++
// constructs them in that order and destroys them in reverse, so moving one could hand out a
// reference to something not yet built.
class CorvaneAPIClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // server that failed to listen.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // Runs until the server has read `count` requests in all.
    void waitForRequests(int count)
    {
        // The count is a running total since the fixture was built, not the number since the last
        // call. The limit is 5000 ms of real time and is unaffected by the virtual clock. A failed
        // ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() >= count; }, 5000));
    }

    // Stands still until a test advances it, so timeouts and issue times are exact and need no
    // real waiting.
    VirtualClock clock;
    QNetworkAccessManager manager;
    FakeCorvaneServer server;
    // The one second is the idle time after which a silent transfer is given up; the stalled
    // transfer test steps up to it and then onto it.
    CorvaneNetworkSession session { manager, clock, seconds(1) };
    CorvaneAPIClient client { server.configuration(), session, clock };
    const QByteArray language = CorvaneLanguage::current().toLatin1();
};

} // namespace

TEST_F(CorvaneAPIClientTest, OAuthEndpointsPostSortedFormsWithoutAuthorization)
{
    // The values are chosen for their escaping: the slash, the space and the tilde must be
    // percent-encoded, while the underscore, the dot and the hyphen stay as they are.
    const auto exchanged = await(client.exchangeCode(
        QStringLiteral("c/d e"), QStringLiteral("http://127.0.0.1:5/cb"), QStringLiteral("v~x_y.z-")));
    ASSERT_TRUE(exchanged) << exchanged.failure().detail.toStdString();
    EXPECT_EQ(exchanged->accessToken, QStringLiteral("access-1"));
    // The clock has not moved, so the issue time must be exactly the virtual now. A time taken
    // from the system clock would differ.
    EXPECT_EQ(exchanged->issuedAt, clock.now());
    ASSERT_TRUE(await(client.refresh(QStringLiteral("r 1"))));
    ASSERT_TRUE(await(client.revoke(QStringLiteral("r:1"))));

    const QList<FakeRequest> sent = server.requests();
    // The loop below indexes three requests, so the test has to stop here if fewer arrived.
    ASSERT_EQ(sent.size(), 3);
    // The fields stand in alphabetical order of their names, whatever order the client collects
    // them in, and a space is written as %20 and not as a plus sign. A changed order or escape
    // breaks the comparison byte for byte.
    const QByteArray bodies[] = {
        "client_id=velmora-mac&code=c%2Fd%20e&code_verifier=v%7Ex_y.z-&grant_type=authorization_code"
        "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2Fcb",
        "client_id=velmora-mac&grant_type=refresh_token&refresh_token=r%201",
        "client_id=velmora-mac&token=r%3A1",
    };
    const QString paths[] = { "/oauth/token", "/oauth/token", "/oauth/revoke" };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_EQ(sent[i].path(), paths[i]);
        EXPECT_EQ(sent[i].body, bodies[i]);
        EXPECT_EQ(sent[i].header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(sent[i].header("Accept"), "application/json");
        EXPECT_EQ(sent[i].header("Accept-Language"), language);
        EXPECT_EQ(sent[i].header("Content-Length"), QByteArray::number(bodies[i].size()));
        // Comparing with nullopt demands that the header is absent; an empty Authorization header
        // would fail.
        EXPECT_EQ(sent[i].header("Authorization"), std::nullopt);
    }
}

TEST_F(CorvaneAPIClientTest, IntegrationEndpointsSendTheirMethodPathHeadersAndBody)
{
    const QString id = CorvaneUuid::path(exportID);
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), FakeReply::json(200, workspacesJson));
    // Replies are queued under a method and a path without the query, so this one also answers the
    // request that carries workspace_id. The method is part of the key too, which lets GET and
    // DELETE share the path of one export.
    server.enqueue("GET", FakeCorvaneServer::apiPath("destinations"), FakeReply::json(200, destinationsJson));
    server.enqueue("POST", FakeCorvaneServer::apiPath("exports"), FakeReply::json(201, statusJson));
    server.enqueue("GET", FakeCorvaneServer::apiPath("exports/" + id), FakeReply::json(200, statusJson));
    server.enqueue("PUT", FakeCorvaneServer::apiPath("exports/" + id + "/chunks/3"), FakeReply::json(200, receiptJson));
    server.enqueue("POST", FakeCorvaneServer::apiPath("exports/" + id + "/complete"), FakeReply::json(200, statusJson));
    server.enqueue("DELETE", FakeCorvaneServer::apiPath("exports/" + id), FakeReply::json(200, statusJson));

    const auto request = exportRequestOfSize(2000);
    // The length is given because the first byte is zero; a length measured up to the terminator
    // would make the chunk empty.
    const QByteArray chunk("\x00\x01chunk", 7);
    EXPECT_TRUE(await(client.workspaces(QStringLiteral("tok"))));
    EXPECT_TRUE(await(client.destinations(workspaceID, QStringLiteral("tok"))));
    EXPECT_TRUE(await(client.createExport(request, QStringLiteral("key-1"), QStringLiteral("tok"))));
    EXPECT_TRUE(await(client.exportProgress(exportID, QStringLiteral("tok"))));
    const auto receipt = await(client.uploadChunk(exportID, 3, chunk, QStringLiteral("tok")));
    ASSERT_TRUE(receipt) << receipt.failure().detail.toStdString();
    EXPECT_EQ(receipt->receivedChunks, 3);
    EXPECT_TRUE(await(client.complete(exportID, QStringLiteral("tok"))));
    EXPECT_TRUE(await(client.cancel(exportID, QStringLiteral("tok"))));

    // The rows follow the order of the calls above, since they are matched with the recorded
    // requests by index. A new call needs its row in the same place.
    const struct {
        QByteArray method;
        // Relative to the API base path, and including the query, which is compared as well.
        QByteArray target;
        QByteArray body;
        // nullopt means that the header must be missing, so requests without a body must not claim
        // a content type.
        std::optional<QByteArray> contentType;
        // Headers checked in addition to the common ones. A header that is sent but not listed
        // here goes unnoticed.
        HeaderList extra;
    } expected[] = {
        { "GET", "workspaces", {}, std::nullopt, {} },
        { "GET", "destinations?workspace_id=6f9619ff-8b86-d011-b42d-00c04fc964ff", {}, std::nullopt, {} },
        { "POST", "exports", *CorvaneAPIClient::createExportBody(request), "application/json",
            { { "Idempotency-Key", "key-1" }, { "Content-Length", "2000" } } },
        { "GET", "exports/" + id.toLatin1(), {}, std::nullopt, {} },
        { "PUT", "exports/" + id.toLatin1() + "/chunks/3", chunk, "application/octet-stream",
            { { "Content-Length", "7" }, { "X-Chunk-SHA256", CorvaneHex::sha256(chunk).toLatin1() } } },
        { "POST", "exports/" + id.toLatin1() + "/complete", {}, std::nullopt, {} },
        { "DELETE", "exports/" + id.toLatin1(), {}, std::nullopt, {} },
    };
    const QList<FakeRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].target.toStdString());
        EXPECT_EQ(sent[i].method, expected[i].method);
        // The target is the raw request line, so this also pins the lower-case spelling of the
        // workspace id in the query.
        EXPECT_EQ(sent[i].target, "/api/integrations/velmora/v1/" + expected[i].target);
        EXPECT_EQ(sent[i].body, expected[i].body);
        EXPECT_EQ(sent[i].header("Authorization"), "Bearer tok");
        EXPECT_EQ(sent[i].header("Accept"), "application/json");
        EXPECT_EQ(sent[i].header("Accept-Language"), language);
        EXPECT_EQ(sent[i].header("Content-Type"), expected[i].contentType);
        for (const auto& [name, value] : expected[i].extra)
            EXPECT_EQ(sent[i].header(name), value) << name.toStdString();
    }
    // The identifiers in the body keep their upper-case JSON form.
    EXPECT_TRUE(sent[2].body.contains("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

// Both caps are inclusive and apply to the encoded body. The server's request count is checked
// after each refusal, because an error alone would not show that nothing had been sent.
TEST_F(CorvaneAPIClientTest, BodiesAtTheirCapAreSentAndOneByteOverNothingIs)
{
    // "client_id=velmora-mac&grant_type=refresh_token&refresh_token=" is 61 bytes.
    const QString atCap(CorvaneAPIClient::maximumForm - 61, u'r');
    ASSERT_TRUE(await(client.refresh(atCap)));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().body.size(), CorvaneAPIClient::maximumForm);
    EXPECT_EQ(errorOf(await(client.refresh(atCap + u'r'))), CorvaneError(CorvaneClientError::oauthRequestTooLarge()));
    // A space takes three bytes once encoded.
    EXPECT_EQ(errorOf(await(client.revoke(QString(CorvaneAPIClient::maximumForm / 3, u' ')))),
        CorvaneError(CorvaneClientError::oauthRequestTooLarge()));
    // Still one request: both refusals came before anything was sent. In the second the token has
    // only a third of the cap in characters, but its spaces encode to within two bytes of the cap,
    // and the 28 bytes of "client_id=velmora-mac&token=" push the form past it.
    EXPECT_EQ(server.requests().size(), 1);

    server.enqueue("POST", FakeCorvaneServer::apiPath("exports"), FakeReply::json(201, statusJson));
    const auto request = exportRequestOfSize(CorvaneAPIClient::maximumExportBody);
    // Checks the helper before its result is used. If the body missed the cap by a byte, the test
    // of the boundary would pass or fail for the wrong reason.
    ASSERT_EQ(CorvaneAPIClient::createExportBody(request)->size(), CorvaneAPIClient::maximumExportBody);
    ASSERT_TRUE(await(client.createExport(request, QStringLiteral("k"), QStringLiteral("t"))));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().body.size(), CorvaneAPIClient::maximumExportBody);

    const auto over = exportRequestOfSize(CorvaneAPIClient::maximumExportBody + 1);
    // The limit is enforced where the body is built, and the call through the client has to pass
    // the same error on without sending.
    EXPECT_EQ(errorOf(CorvaneAPIClient::createExportBody(over)), CorvaneError(CorvaneClientError::requestTooLarge()));
    EXPECT_EQ(errorOf(await(client.createExport(over, QStringLiteral("k"), QStringLiteral("t")))),
        CorvaneError(CorvaneClientError::requestTooLarge()));
    EXPECT_EQ(server.requests().size(), 2);
}

// The version is judged first, so a 401 with version 2 reports the contract and not the login.
// With version 1 the same status is an ordinary unauthorized. Otherwise a client that is too old
// might ask the user to sign in again to no effect.
TEST_F(CorvaneAPIClientTest, ContractVersionIsCheckedBeforeTheStatusOfApiReplies)
{
    // A missing header and an empty one are both accepted. Spaces and tabs around the value are
    // trimmed before comparing, and the trimmed text is what the error carries: " 1.1 " is
    // reported as "1.1".
    const struct {
        int status;
        std::optional<QByteArray> version;
        std::optional<CorvaneError> error;
    } cases[] = {
        { 200, std::nullopt, std::nullopt },
        { 200, "1", std::nullopt },
        { 200, " \t1 \t", std::nullopt },
        { 200, "", std::nullopt },
        { 200, "2", CorvaneClientError::unsupportedContract(QStringLiteral("2")) },
        { 200, " 1.1 ", CorvaneClientError::unsupportedContract(QStringLiteral("1.1")) },
        { 401, "2", CorvaneClientError::unsupportedContract(QStringLiteral("2")) },
        { 401, "1", CorvaneClientError::unauthorized() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("<none>").toStdString() + " on " + std::to_string(c.status));
        // The 401 rows get an empty body, so their result can only come from the status and the
        // header.
        FakeReply reply = FakeReply::json(c.status, c.status == 200 ? workspacesJson : QByteArray());
        // Leaves the header out altogether for nullopt, which keeps that case apart from the one
        // with an empty value.
        if (c.version)
            reply.withHeader("X-Velmora-Contract-Version", *c.version);
        server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), reply);
        EXPECT_EQ(errorOf(await(client.workspaces(QStringLiteral("t")))), c.error);
    }
    // The token endpoint never checks it.
    server.enqueue(
        "POST", "/oauth/token", FakeReply::json(200, tokenJson).withHeader("X-Velmora-Contract-Version", "2"));
    // The version 2 that fails an API call above is ignored here, and the token is accepted.
    EXPECT_TRUE(await(client.refresh(QStringLiteral("r"))));
}

// Runs the mapping from a reply to an error directly, then sends two replies through the server to
// show that the client uses the same mapping.
TEST_F(CorvaneAPIClientTest, ApiErrorTable)
{
    const QString language = CorvaneLanguage::current();
    // Both texts have spaces around them, and the expected messages do not, so the client has to
    // trim the one it picks.
    const QByteArray messages = R"({"code": "nope", "messages": {"sv": " Nej ", "en": " No "}})";
    // The rows show what wins over what. A 401 is unauthorized whatever its code says, and the
    // quota code beats a Retry-After header. Next, a usable delay turns the reply into serverBusy;
    // without one it is a plain api error.
    const struct {
        const char* name;
        // For the delay, 1.2 is rounded up to 2 so that a retry is not too early, and 0 is a valid
        // delay. A negative header is discarded and the body's retry_after is used, giving 7. A
        // date is not understood as a delay at all.
        CorvaneHTTPResponse reply;
        // The code is taken from "code", then from "error", and otherwise built from the status,
        // as in http_503. The message falls back to the localized text for the status when the
        // body offers none.
        CorvaneClientError error;
    } cases[] = {
        { "401 whatever the code", response(401, R"({"code": "export_quota_exceeded"})"),
            CorvaneClientError::unauthorized() },
        { "429 quota even with a delay",
            response(429, R"({"code": "export_quota_exceeded"})", { { "Retry-After", "5" } }),
            CorvaneClientError::exportQuotaExceeded() },
        { "503 Retry-After 1.2", response(503, {}, { { "Retry-After", "1.2" } }),
            CorvaneClientError::serverBusy(503, QStringLiteral("http_503"), httpText(503), 2) },
        { "503 Retry-After -5, body 7", response(503, R"({"retry_after": 7})", { { "Retry-After", "-5" } }),
            CorvaneClientError::serverBusy(503, QStringLiteral("http_503"), httpText(503), 7) },
        { "503 Retry-After 0", response(503, {}, { { "Retry-After", " 0\t" } }),
            CorvaneClientError::serverBusy(503, QStringLiteral("http_503"), httpText(503), 0) },
        { "503 with a date and no body", response(503, {}, { { "Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT" } }),
            CorvaneClientError::api(503, QStringLiteral("http_503"), httpText(503)) },
        { "429 without a delay", response(429, R"({"error": "slow_down"})"),
            CorvaneClientError::api(429, QStringLiteral("slow_down"), httpText(429)) },
        { "400 with the server's texts", response(400, messages),
            CorvaneClientError::api(400, QStringLiteral("nope"),
                CorvaneL10n::isSwedish(language) ? QStringLiteral("Nej") : QStringLiteral("No")) },
        { "500 with a body that is not JSON", response(500, "<html>"),
            CorvaneClientError::api(500, QStringLiteral("http_500"), httpText(500)) },
        { "409 code beats error", response(409, R"({"code": "a", "error": "b", "message": "M"})"),
            CorvaneClientError::api(409, QStringLiteral("a"), QStringLiteral("M")) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneAPIClient::apiError(c.reply), c.error) << c.name;

    // Through the wire: the status and the body of an error reply both arrive.
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"),
        FakeReply::json(503, R"({"retry_after": 7})").withHeader("Retry-After", "-5"));
    EXPECT_EQ(errorOf(await(client.workspaces(QStringLiteral("t")))),
        CorvaneError(CorvaneClientError::serverBusy(503, QStringLiteral("http_503"), httpText(503), 7)));
    // A success status is not enough: an empty body cannot be decoded as a list of workspaces, so
    // the reply is invalid.
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), FakeReply::json(200, {}));
    EXPECT_EQ(
        errorOf(await(client.workspaces(QStringLiteral("t")))), CorvaneError(CorvaneClientError::invalidResponse()));
}

// The OAuth endpoints have their own mapping. Unlike the API mapping, a 401 can mean invalidGrant,
// the fallback code is oauth_error instead of one built from the status, and a 429 turns into a
// rate limit only for certain codes.
TEST_F(CorvaneAPIClientTest, OAuthErrorTable)
{
    // The code may stand under "error" or "code". A rate limit without retry_after keeps an empty
    // delay instead of an invented one. When there is a code but no message, the code doubles as
    // the message, as with "busy"; with neither, the localized status text is used.
    const struct {
        int status;
        QByteArray body;
        CorvaneClientError error;
    } cases[] = {
        { 400, R"({"error": "invalid_grant"})", CorvaneClientError::invalidGrant() },
        { 401, R"({"code": "invalid_grant"})", CorvaneClientError::invalidGrant() },
        { 429, R"({"error": "rate_limit_exceeded", "retry_after": 30})", CorvaneClientError::oauthRateLimited(30) },
        { 429, R"({"code": "oauth_rate_limit"})", CorvaneClientError::oauthRateLimited(std::nullopt) },
        { 429, R"({"error": "busy"})", CorvaneClientError::api(429, QStringLiteral("busy"), QStringLiteral("busy")) },
        { 429, {}, CorvaneClientError::api(429, QStringLiteral("oauth_error"), httpText(429)) },
        { 401, R"({"error": "invalid_client"})", CorvaneClientError::unauthorized() },
        { 500, "oops", CorvaneClientError::api(500, QStringLiteral("oauth_error"), httpText(500)) },
        { 400, R"({"error": "invalid_request", "message": " Fel "})",
            CorvaneClientError::api(400, QStringLiteral("invalid_request"), QStringLiteral("Fel")) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CorvaneAPIClient::oauthError(c.status, c.body), c.error) << c.status << ' ' << c.body.toStdString();

    // The same reply sent through the server, to show that refresh() passes both the status and
    // the body to this mapping.
    server.enqueue(
        "POST", "/oauth/token", FakeReply::json(429, R"({"error": "rate_limit_exceeded", "retry_after": 30})"));
    EXPECT_EQ(
        errorOf(await(client.refresh(QStringLiteral("r")))), CorvaneError(CorvaneClientError::oauthRateLimited(30)));
}

TEST_F(CorvaneAPIClientTest, TokenRepliesAreCheckedAndRevocationsConfirmed)
{
    // The token type is compared without regard to case and may be missing, but another type is
    // refused. The access token must not be empty and the lifetime must be above zero. A refresh
    // token may be absent, but if it is there it must not be empty.
    const struct {
        QByteArray body;
        bool accepted;
    } tokens[] = {
        { R"({"access_token": "a", "token_type": "bearer", "expires_in": 1})", true },
        { R"({"access_token": "a", "token_type": "BEARER", "expires_in": 60, "refresh_token": "r"})", true },
        { R"({"access_token": "a", "expires_in": 60})", true },
        { R"({"access_token": "a", "token_type": "mac", "expires_in": 60})", false },
        { R"({"access_token": "", "expires_in": 60})", false },
        { R"({"access_token": "a", "expires_in": 0})", false },
        { R"({"access_token": "a", "expires_in": 60, "refresh_token": ""})", false },
        { "", false },
    };
    for (const auto& t : tokens) {
        // Each reply has status 200, so a rejection can only come from what the body says.
        server.enqueue("POST", "/oauth/token", FakeReply::json(200, t.body));
        const auto token = await(client.refresh(QStringLiteral("r")));
        EXPECT_EQ(errorOf(token),
            t.accepted ? std::nullopt : std::optional(CorvaneError(CorvaneClientError::invalidResponse())))
            << t.body.toStdString();
    }

    // A revocation counts as done on any of these success replies unless the body explicitly says
    // false. An empty body, null, a 204 and even the string "yes" are all taken as confirmation,
    // while an error status goes through the OAuth mapping.
    const struct {
        int status;
        QByteArray body;
        std::optional<CorvaneError> error;
    } revocations[] = {
        { 200, {}, std::nullopt },
        { 200, "null", std::nullopt },
        { 200, R"({"revoked": "yes"})", std::nullopt },
        { 200, R"({"revoked": true})", std::nullopt },
        { 204, {}, std::nullopt },
        { 200, R"({"revoked": false})", CorvaneClientError::invalidResponse() },
        { 400, R"({"error": "invalid_grant"})", CorvaneClientError::invalidGrant() },
    };
    for (const auto& r : revocations) {
        server.enqueue("POST", "/oauth/revoke", FakeReply::json(r.status, r.body));
        const auto revoked = await(client.revoke(QStringLiteral("t")));
        EXPECT_EQ(errorOf(revoked), r.error) << r.status << ' ' << r.body.toStdString();
        if (revoked) {
            // The result says true even when the reply had no such field, so callers can read it
            // without knowing how the server phrased its answer.
            EXPECT_TRUE(revoked->revoked);
        }
    }
}

// Transport failures all end as offline, and giving up on the caller's wish is kept apart as
// cancelled. The waits count requests across the whole test, so a request added in between shifts
// the numbers below.
TEST_F(CorvaneAPIClientTest, UnreachableStalledAndBrokenTransfersAreOffline)
{
    // A connection broken off in the middle of the body.
    FakeReply broken = FakeReply::json(200, workspacesJson);
    broken.dropAfter = 120;
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), broken);
    EXPECT_EQ(errorOf(await(client.workspaces(QStringLiteral("t")))), CorvaneError(CorvaneClientError::offline()));

    // A server that reads the request and never answers: given up after the idle time.
    FakeReply silent;
    silent.stall = true;
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), silent);
    // The result is kept instead of awaited at once, because the clock has to be moved while the
    // request is still open.
    auto stalled = client.workspaces(QStringLiteral("t"));
    // The broken transfer was the first request and this is the second. Waiting for it puts the
    // advance below into the time when the client is waiting for an answer.
    waitForRequests(2);
    clock.advance(seconds(0.9));
    // Real time passes so that the event loop can deliver a timeout that fired too early. Without
    // it the check below could pass before such a result had arrived.
    QTest::qWait(20);
    EXPECT_FALSE(stalled.isReady());
    // Brings the total to 0.9 + 0.1 = 1 second, the session's idle time, so the limit itself
    // already counts as expired.
    clock.advance(seconds(0.1));
    EXPECT_EQ(errorOf(await(std::move(stalled))), CorvaneError(CorvaneClientError::offline()));

    // The caller gives up.
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), silent);
    std::stop_source caller;
    auto abandoned = client.workspaces(QStringLiteral("t"), caller.get_token());
    // Makes sure that the stop hits a request in flight. A stop before sending would test a
    // different path.
    waitForRequests(3);
    // The clock has not moved since this request began, so the idle timeout cannot be what ends
    // it.
    caller.request_stop();
    EXPECT_EQ(errorOf(await(std::move(abandoned))), CorvaneError(CorvaneClientError::cancelled()));

    // A closed port refuses.
    server.close();
    EXPECT_EQ(errorOf(await(client.workspaces(QStringLiteral("t")))), CorvaneError(CorvaneClientError::offline()));
    // The token endpoint is tried as well, since its errors otherwise go through a different
    // mapping; a refused connection has to look the same from both.
    EXPECT_EQ(errorOf(await(client.refresh(QStringLiteral("r")))), CorvaneError(CorvaneClientError::offline()));
}

TEST_F(CorvaneAPIClientTest, OversizedRepliesAreInvalid)
{
    // One byte above the limit, so the smallest body that has to be refused.
    const QByteArray huge(CorvaneNetworkSession::maximumBody + 1, ' ');
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), FakeReply::json(200, huge));
    EXPECT_EQ(
        errorOf(await(client.workspaces(QStringLiteral("t")))), CorvaneError(CorvaneClientError::invalidResponse()));
    // Also when no length is announced.
    FakeReply unannounced = FakeReply::json(200, huge);
    unannounced.withHeader("Connection", "close").withHeader("Content-Length", QByteArray::number(huge.size() * 2));
    // The break comes after more than maximumBody bytes, so the size limit is passed first. The
    // result must therefore be invalidResponse; a break noticed first would give offline.
    unannounced.dropAfter = huge.size() + 200;
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"), unannounced);
    EXPECT_EQ(
        errorOf(await(client.workspaces(QStringLiteral("t")))), CorvaneError(CorvaneClientError::invalidResponse()));
}

// Covers both ways a token could go astray: a redirect during a request, and a base URL that
// should not be given one. In each case the servers' request lists are the evidence, since an
// error result alone would not rule out that the token had been sent.
TEST_F(CorvaneAPIClientTest, TokensNeverLeaveTheConfiguredOrigin)
{
    // A redirect to another port is not followed: the other server never sees the token.
    FakeCorvaneServer elsewhere;
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"),
        FakeReply::json(302, {}).withHeader(
            "Location", elsewhere.baseURL().toEncoded() + FakeCorvaneServer::apiPath("workspaces").toLatin1()));
    // The refused redirect is reported as an invalid response and not as offline, because the
    // configured server did answer.
    EXPECT_EQ(errorOf(await(client.workspaces(QStringLiteral("secret")))),
        CorvaneError(CorvaneClientError::invalidResponse()));
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // A redirect within the origin is followed with the token.
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"),
        FakeReply::json(307, {}).withHeader("Location", FakeCorvaneServer::apiPath("moved").toLatin1()));
    // The Location above is a path without a host, so it has to be resolved against the address of
    // the request before the origin can be compared.
    server.enqueue("GET", FakeCorvaneServer::apiPath("moved"), FakeReply::json(200, workspacesJson));
    EXPECT_TRUE(await(client.workspaces(QStringLiteral("secret"))));
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer secret");
    // One of the two came from the redirect to the other server and one from this call, so neither
    // was repeated after its redirect.
    EXPECT_EQ(server.count("GET", FakeCorvaneServer::apiPath("workspaces")), 2) << "each hop is sent once";

    // A redirect that goes round in a circle is given up.
    server.route("GET", FakeCorvaneServer::apiPath("circle"),
        [](const FakeRequest& request) { return FakeReply::json(302, {}).withHeader("Location", request.target); });
    server.enqueue("GET", FakeCorvaneServer::apiPath("workspaces"),
        FakeReply::json(301, {}).withHeader("Location", FakeCorvaneServer::apiPath("circle").toLatin1()));
    EXPECT_EQ(errorOf(await(client.workspaces(QStringLiteral("secret")))),
        CorvaneError(CorvaneClientError::invalidResponse()));

    // Plain http to anything but a loopback address, a name included, is refused before sending.
    const int sent = int(server.requests().size());
    // Each address uses the test server's port. The last two do name a loopback address, but are
    // refused for having a path or for not being http.
    for (const QString& base : { QStringLiteral("http://localhost:%1"), QStringLiteral("http://example.com:%1"),
             QStringLiteral("http://127.0.0.1:%1/path"), QStringLiteral("ftp://127.0.0.1:%1") }) {
        CorvaneConfiguration configuration = server.configuration();
        configuration.baseURL = QUrl(base.arg(server.port()));
        CorvaneAPIClient untrusted(configuration, session, clock);
        EXPECT_EQ(errorOf(await(untrusted.workspaces(QStringLiteral("secret")))),
            CorvaneError(CorvaneClientError::invalidResponse()))
            << base.toStdString();
        // The token endpoint has to apply the same check, since a refresh token is as sensitive as
        // an access token.
        EXPECT_EQ(errorOf(await(untrusted.refresh(QStringLiteral("secret")))),
            CorvaneError(CorvaneClientError::invalidResponse()));
    }
    EXPECT_EQ(server.requests().size(), sent);
}

// Pins the values that the server has to recognise, such as the client id and the callback
// address, so that a change to them is noticed.
TEST(CorvaneConfigurationTest, ProductionValuesAndRedirectModes)
{
    const CorvaneConfiguration& production = CorvaneConfiguration::production();
    EXPECT_EQ(production.clientID, QStringLiteral("velmora-mac"));
    EXPECT_EQ(production.appSlug, QStringLiteral("velmora"));
    EXPECT_EQ(production.scopes, (QStringList { "apps", "app:velmora", "offline_access" }));
    EXPECT_EQ(production.schemeCallbackURI, QStringLiteral("velmora://oauth/callback"));

    // Works on a copy, as the production configuration is a shared constant. The addresses are
    // then derived from the replaced base URL.
    CorvaneConfiguration configuration = production;
    configuration.baseURL = QUrl(QStringLiteral("https://platform.test"));
    EXPECT_EQ(configuration.apiBaseURL(), QUrl(QStringLiteral("https://platform.test/api/integrations/velmora/v1")));
    // OAuth paths hang directly off the base URL, while the integration calls get the longer
    // prefix with the slug and the version.
    EXPECT_EQ(
        configuration.url(QStringLiteral("oauth/token")), QUrl(QStringLiteral("https://platform.test/oauth/token")));
    // An https address is accepted with an ordinary host name; the loopback rule concerns plain
    // http.
    EXPECT_TRUE(configuration.isTrustedOrigin());

    // The value arrives untyped, so it may be missing or of the wrong type. Only the word scheme,
    // trimmed and in any case, selects Scheme; the empty string, the number 7 and an invalid
    // QVariant all end up as Loopback.
    const struct {
        QVariant value;
        CorvaneRedirectMode mode;
    } modes[] = {
        { QVariant(QStringLiteral("scheme")), CorvaneRedirectMode::Scheme },
        { QVariant(QStringLiteral(" SchEme\n")), CorvaneRedirectMode::Scheme },
        { QVariant(QStringLiteral("LOOPBACK")), CorvaneRedirectMode::Loopback },
        { QVariant(QString()), CorvaneRedirectMode::Loopback },
        { QVariant(7), CorvaneRedirectMode::Loopback },
        { QVariant(), CorvaneRedirectMode::Loopback },
    };
    for (const auto& m : modes)
        EXPECT_EQ(resolveRedirectMode(m.value), m.mode) << m.value.toString().toStdString();
}
