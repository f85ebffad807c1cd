// ctest-labels: mcp-http
#include "app/ai/MCPServer.h"

#include "platform/clock/VirtualClock.h"
#include "support/Await.h"
#include "support/Results.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Runs a start to its end (its result has no default value, which QCoro::waitFor needs).
template<typename T> T finished(QCoro::Task<T>&& task)
{
    // The optional stands in for the missing default value: it starts empty and is filled when the
    // task ends.
    std::optional<T> result;
    // The lambda captures nothing and takes the task by value, so the coroutine owns what it
    // awaits. The result goes in by reference, which holds because this function waits for the
    // coroutine before it returns.
    const auto store
        = [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<> { out.emplace(co_await std::move(t)); };
    test::await(store(std::move(task), result));
    return std::move(*result);
}

// Real time, for sockets and processes. The server's own deadlines run on the virtual clock and
// pass only when a test advances it.
constexpr int waitMs = 10000;
const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

// What came back on a connection: nothing (closed unanswered) or one HTTP response.
struct Reply {
    bool answered = false;
    int status = 0;
    std::map<QString, QString> headers; // names lower-cased
    QByteArray body;

    // The name has to be given in lower case, as the map stores it. An absent header gives
    // std::nullopt, which differs from one with an empty value.
    std::optional<QString> header(const char* name) const
    {
        const auto found = headers.find(QString::fromLatin1(name));
        return found == headers.end() ? std::nullopt : std::optional(found->second);
    }
    // A body that is not JSON, or is empty, comes out as an empty object here. Tests that expect
    // an empty body therefore compare the bytes instead.
    QJsonValue json() const
    {
        const QJsonDocument document = QJsonDocument::fromJson(body);
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
};

Reply parseReply(const QByteArray& bytes)
{
    Reply reply;
    // Without a complete head the reply counts as unanswered, so a connection closed halfway
    // through the head looks the same as one closed in silence.
    const qsizetype blank = bytes.indexOf("\r\n\r\n");
    if (bytes.isEmpty() || blank < 0)
        return reply;
    // Splitting at "\n" leaves a "\r" at the end of the lines; trimmed() takes it off below.
    const QList<QByteArray> lines = bytes.first(blank).split('\n');
    reply.answered = true;
    // "HTTP/1.1 200 OK" gives "200" as its second word. value() returns an empty array if there is
    // none, and the status is then 0.
    reply.status = lines.first().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // The first colon divides name and value, so a value with colons of its own stays whole.
        const qsizetype colon = line.indexOf(':');
        reply.headers[QString::fromLatin1(line.first(colon)).toLower()]
            = QString::fromLatin1(line.sliced(colon + 1).trimmed());
    }
    reply.body = bytes.sliced(blank + 4);
    return reply;
}

// Same rule as Reply::json(), so the two can be compared as values: spacing and the order of keys
// in the text don't matter.
QJsonValue parse(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// A request as bytes: the given head lines, then Content-Length unless a line names it.
QByteArray request(const QByteArray& requestLine, const QList<QByteArray>& headers, const QByteArray& body)
{
    // The lines go out as given, without any check, which is what lets a case send a wrong or
    // missing header.
    QByteArray bytes = requestLine + "\r\n";
    // A case that brings its own Content-Length replaces the computed one; sending both would
    // leave it to the server which one counts.
    bool hasLength = false;
    for (const QByteArray& line : headers) {
        bytes += line + "\r\n";
        hasLength = hasLength || line.toLower().startsWith("content-length:");
    }
    if (!hasLength)
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

class MCPServerTest : public ::testing::Test {
protected:
    // The server is handed a callback into this fixture, so the messages it accepts arrive in
    // dispatch() below, on the test's own thread.
    MCPServerTest()
        : server(clock, token, [this](QString method, QJsonObject params, std::optional<QString> key) {
            return dispatch(std::move(method), std::move(params), std::move(key));
        })
    {
    }

    // The fake methods: "echo" answers what reached it, "fail" fails, "initialize" answers
    // {"ok": true}; every call is recorded.
    QCoro::Task<MCPServer::Answer> dispatch(QString method, QJsonObject params, std::optional<QString> key)
    {
        // Recorded before the method is looked at, so failing calls are in the list too.
        calls.append(method);
        // The server turns this failure into an "error" member with code -32602 and this text as
        // its message; the HTTP status stays 200.
        if (method == u"fail")
            co_return MCPServer::RPCError { MCPFailure::InvalidParams, {}, QStringLiteral("bad params") };
        if (method == u"initialize")
            co_return QJsonValue(QJsonObject { { QStringLiteral("ok"), true } });
        // A missing key is written as JSON null, which keeps it apart from an empty string.
        co_return QJsonValue(QJsonObject { { QStringLiteral("method"), method }, { QStringLiteral("params"), params },
            { QStringLiteral("key"), key ? QJsonValue(*key) : QJsonValue(QJsonValue::Null) } });
    }

    // A port where ten in a row are probably free: the system's pick.
    static quint16 freePort()
    {
        // The server may try the nine ports after this one, and below 65000 they stay within the
        // 16-bit range. The probe closes when it goes out of scope, which frees the port again for
        // the server.
        for (;;) {
            QTcpServer probe;
            EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            if (probe.serverPort() < 65000)
                return probe.serverPort();
        }
    }

    void startOnTcp()
    {
        const Result<quint16, MCPFailure> started = finished(server.start(freePort()));
        ASSERT_EQ(failureOf(started), std::nullopt);
        // The server may have moved on to a later port than the one proposed, so the tests use the
        // one it reports.
        port = started.value();
    }

    // Success means that the system completed the connection, not that the server has seen it yet:
    // that takes a turn of the event loop. Tests that depend on the server's side wait for its
    // deadline to appear on the clock.
    std::unique_ptr<QTcpSocket> connectTcp()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(waitMs));
        return socket;
    }

    // Reads until the server closes the connection.
    static Reply finish(QIODevice& socket, const std::function<bool()>& closed)
    {
        // QIODevice has no notion of a closed connection, and QTcpSocket and QLocalSocket each
        // have their own state type, so the caller supplies the check.
        QByteArray bytes;
        // The server lives in this thread, so waiting has to run the event loop; a blocking wait
        // on the socket would keep the server from ever answering.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                bytes += socket.readAll();
                return closed();
            },
            waitMs));
        // Takes whatever is still buffered once the wait ends.
        bytes += socket.readAll();
        return parseReply(bytes);
    }
    static Reply finish(QTcpSocket& socket)
    {
        return finish(socket, [&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }

    // One connection for each request, as the server closes it after its answer. write() may only
    // queue the bytes; the event loop in finish() sends the rest.
    Reply exchange(const QByteArray& bytes)
    {
        auto socket = connectTcp();
        socket->write(bytes);
        return finish(*socket);
    }

    // The port is 0 until startOnTcp() has run. On the Unix socket it stays 0, which still passes
    // because the host check accepts any port.
    QByteArray host() const { return "Host: 127.0.0.1:" + QByteArray::number(port); }
    // The extra lines come after a valid Host and token, so a case built on this fails for its own
    // reason and not for a missing one of those.
    QByteArray post(const QByteArray& body, QList<QByteArray> extra = {}) const
    {
        return request("POST /mcp HTTP/1.1",
            QList<QByteArray> { host(), "Authorization: Bearer " + token.toUtf8() } + extra, body);
    }

    // "-i" puts the response head into the output, which parseReply() needs. The arguments are
    // added last and have to bring the URL.
    Reply curl(QStringList arguments, const QByteArray& body = {})
    {
        QProcess process;
        process.start(QStringLiteral("curl"),
            QStringList {
                QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"), QStringLiteral("60") }
                + arguments);
        EXPECT_TRUE(process.waitForStarted(waitMs));
        process.write(body);
        // curl reads its body from standard input when told "@-" and sends it once the input ends,
        // so leaving the channel open would make it wait until its time limit.
        process.closeWriteChannel();
        // The server's answers come from this thread's event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return parseReply(process.readAllStandardOutput());
    }

    test::TempDir dir;
    // Declared before the server, which is built on it, so the deadlines have a clock for as long
    // as the server exists.
    VirtualClock clock;
    MCPServer server;
    quint16 port = 0;
    // Method names in order of arrival; an empty list shows that no request got as far as the
    // dispatcher.
    QStringList calls;
};

TEST_F(MCPServerTest, EveryEdgeOfTheEndpoint)
{
    startOnTcp();
    const QByteArray auth = "Authorization: Bearer " + token.toUtf8();
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"echo"})";
    // The request has no params and a numeric id: the method is handed an empty object and the key
    // "1" as text, while the answer repeats the id as the number it was.
    const QJsonValue pinged = parse(R"({"jsonrpc":"2.0","id":1,"result":{"method":"echo","params":{},"key":"1"}})");
    const QJsonValue refusedHost = parse(R"({"error":"host not allowed"})");
    // Host and Origin follow different lists: [::1] passes as a Host but is refused as the host of
    // an Origin.
    const QJsonValue refusedOrigin = parse(R"({"error":"origin not allowed"})");
    const QJsonValue notFound = parse(R"({"error":"not found"})");
    const QJsonValue wrongToken = parse(R"({"error":"missing or wrong token"})");
    // With no readable message there is no id to repeat, so it is null. This one comes with status
    // 400, unlike the errors of a method.
    const QJsonValue parseError
        = parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");

    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
        QJsonValue body; // Undefined: an empty body
        std::map<const char*, const char*> headers; // nullptr: the header is absent
    };
    const auto json = [](const char* text) { return parse(text); };
    const std::map<const char*, const char*> jsonType { { "content-type", "application/json" } };
    // What a 202 looks like: accepted, with nothing to answer. A message without an id is still
    // run but gets no reply, and an initialize sent that way gets no session id. An array holding
    // anything but objects is dropped as a whole, so [{"id":1,"method":"echo"},3] leaves the echo
    // unanswered too.
    const std::map<const char*, const char*> bare { { "content-type", nullptr }, { "mcp-session-id", nullptr } };
    // The order of the checks matters as much as the checks. A GET of "/" without a token gives
    // 403 from a foreign host and 404 from a good one; a GET of "/mcp" gives 401 with a wrong
    // token and 405 with the right one. In a batch, messages without an id or a method add nothing
    // to the answer, which stays an array even when one entry is left.
    const std::vector<Case> cases {
        // Host: the loopback by name or address, with any port and in any case.
        { "Host LOCALHOST:47326", request("POST /mcp HTTP/1.1", { "Host: LOCALHOST:47326", auth }, ping), 200, pinged,
            jsonType },
        { "Host 127.0.0.1", request("POST /mcp HTTP/1.1", { "Host: 127.0.0.1", auth }, ping), 200, pinged, jsonType },
        { "Host [::1]:47326", request("POST /mcp HTTP/1.1", { "Host: [::1]:47326", auth }, ping), 200, pinged,
            jsonType },
        { "Host bare ::1", request("POST /mcp HTTP/1.1", { "Host: ::1", auth }, ping), 403, refusedHost, jsonType },
        { "Host of another name", request("POST /mcp HTTP/1.1", { "Host: evil.example:47326", auth }, ping), 403,
            refusedHost, jsonType },
        { "Host 127.0.0.2", request("POST /mcp HTTP/1.1", { "Host: 127.0.0.2", auth }, ping), 403, refusedHost,
            jsonType },
        { "no Host", request("POST /mcp HTTP/1.1", { auth }, ping), 403, refusedHost, jsonType },
        { "Host checked before the token", request("GET / HTTP/1.1", { "Host: evil.example" }, {}), 403, refusedHost,
            jsonType },
        // Origin: localhost or 127.0.0.1 with any scheme and port; no host at all passes.
        { "Origin localhost", post(ping, { "Origin: http://localhost:6274" }), 200, pinged, jsonType },
        { "Origin https://127.0.0.1", post(ping, { "Origin: https://127.0.0.1" }), 200, pinged, jsonType },
        { "Origin null", post(ping, { "Origin: null" }), 200, pinged, jsonType },
        { "Origin not a URL", post(ping, { "Origin: not a url" }), 200, pinged, jsonType },
        { "Origin of another site", post(ping, { "Origin: https://evil.example" }), 403, refusedOrigin, jsonType },
        { "Origin of the IPv6 loopback", post(ping, { "Origin: http://[::1]:6274" }), 403, refusedOrigin, jsonType },
        // Path: a case-sensitive "/mcp" prefix.
        { "path /mcp/", request("POST /mcp/ HTTP/1.1", { host(), auth }, ping), 200, pinged, jsonType },
        { "path /mcp?x=1", request("POST /mcp?x=1 HTTP/1.1", { host(), auth }, ping), 200, pinged, jsonType },
        { "path /mcpx", request("POST /mcpx HTTP/1.1", { host(), auth }, ping), 200, pinged, jsonType },
        { "path /MCP", request("POST /MCP HTTP/1.1", { host(), auth }, ping), 404, notFound, jsonType },
        { "path /", request("POST / HTTP/1.1", { host(), auth }, ping), 404, notFound, jsonType },
        { "path checked before the token", request("GET / HTTP/1.1", { host() }, {}), 404, notFound, jsonType },
        // Token, then method.
        { "no token", request("POST /mcp HTTP/1.1", { host() }, ping), 401, wrongToken, jsonType },
        { "wrong token on a GET", request("GET /mcp HTTP/1.1", { host(), "Authorization: Bearer nope" }, {}), 401,
            wrongToken, jsonType },
        { "token with a prefix",
            request("POST /mcp HTTP/1.1", { host(), "Authorization: Bearer x" + token.toUtf8() }, ping), 401,
            wrongToken, jsonType },
        { "token in lower case scheme",
            request("POST /mcp HTTP/1.1", { host(), "Authorization: bearer " + token.toUtf8() }, ping), 401, wrongToken,
            jsonType },
        { "right token on a GET", request("GET /mcp HTTP/1.1", { host(), auth }, {}), 405,
            json(R"({"error":"use POST"})"), { { "allow", "POST" }, { "content-type", "application/json" } } },
        // The body.
        { "empty body", post({}), 400, parseError, jsonType },
        { "a JSON number", post("42"), 400, parseError, jsonType },
        { "broken JSON", post("{\"id\":1,"), 400, parseError, jsonType },
        { "Content-Length not a number", post(ping, { "Content-Length: many" }), 400, parseError, jsonType },
        { "bytes after the body ignored", post(ping, { "Content-Length: " + QByteArray::number(ping.size()) }) + "]]]]",
            200, pinged, jsonType },
        { "empty array", post("[]"), 202, QJsonValue::Undefined, bare },
        { "empty object", post("{}"), 202, QJsonValue::Undefined, bare },
        { "a notification", post(R"({"jsonrpc":"2.0","method":"echo"})"), 202, QJsonValue::Undefined, bare },
        { "an array with a non-object", post(R"([{"id":1,"method":"echo"},3])"), 202, QJsonValue::Undefined, bare },
        { "initialize as a notification", post(R"({"jsonrpc":"2.0","method":"initialize"})"), 202,
            QJsonValue::Undefined, bare },
        { "a batch answered in order",
            post(
                R"([{"jsonrpc":"2.0","id":1,"method":"echo"},{"method":"echo"},{"id":"a","method":"echo","params":{"x":2}}])"),
            200,
            json(R"([{"jsonrpc":"2.0","id":1,"result":{"method":"echo","params":{},"key":"1"}},)"
                 R"({"jsonrpc":"2.0","id":"a","result":{"method":"echo","params":{"x":2},"key":"a"}}])"),
            jsonType },
        { "a null id", post(R"({"id":null,"method":"echo"})"), 200,
            json(R"({"jsonrpc":"2.0","id":null,"result":{"method":"echo","params":{},"key":null}})"), jsonType },
        { "params as an array", post(R"({"id":2,"method":"echo","params":[1,2]})"), 200,
            json(R"({"jsonrpc":"2.0","id":2,"result":{"method":"echo","params":{},"key":"2"}})"), jsonType },
        { "a message without a method", post(R"([{"id":1},{"id":2,"method":"echo"}])"), 200,
            json(R"([{"jsonrpc":"2.0","id":2,"result":{"method":"echo","params":{},"key":"2"}}])"), jsonType },
        { "a failing method", post(R"({"id":"f","method":"fail"})"), 200,
            json(R"({"jsonrpc":"2.0","id":"f","error":{"code":-32602,"message":"bad params"}})"), jsonType },
        { "an announced body longer than sent, completed later", {}, 200, pinged, jsonType },
    };
    // The cases share one server but not a connection, so one that left something behind would
    // show up in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply reply;
        // No bytes marks the one case that is sent in two parts instead of in a single write.
        if (c.bytes.isEmpty()) {
            // The connection keeps reading until the announced body is there.
            auto socket = connectTcp();
            // Content-Length was computed for the full ping, so the server is now five bytes
            // short; ping.right(5) below is exactly that missing end.
            socket->write(post(ping).chopped(5));
            ASSERT_TRUE(socket->waitForBytesWritten(waitMs));
            // Gives the server real time to read the first part. If it answered or closed too
            // early, the state check would see it.
            QTest::qWait(50);
            EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
            socket->write(ping.right(5));
            reply = finish(*socket);
        } else {
            reply = exchange(c.bytes);
        }
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.status, c.status);
        // Compared with the bytes that really arrived. This holds for the empty answers too, which
        // announce a length of 0.
        EXPECT_EQ(reply.header("content-length"), QString::number(reply.body.size()));
        EXPECT_EQ(reply.header("connection"), QStringLiteral("close"));
        // Checked on the raw bytes, because json() would turn an empty body into an empty object
        // and hide a stray "{}".
        if (c.body.isUndefined())
            EXPECT_EQ(reply.body, QByteArray());
        else
            EXPECT_EQ(reply.json(), c.body) << reply.body.toStdString();
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(reply.header(name), value ? std::optional(QString::fromLatin1(value)) : std::nullopt) << name;
    }
}

TEST_F(MCPServerTest, EveryInitializeGetsAFreshSessionId)
{
    startOnTcp();
    // Upper-case digits in the usual 8-4-4-4-12 grouping; a lower-case id would not match.
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QStringList seen;
    // Two initializes, so that their ids can be compared, and a call of another method, which must
    // not get one.
    for (const QByteArray& body : { QByteArray(R"({"id":1,"method":"initialize"})"),
             QByteArray(R"({"id":1,"method":"initialize"})"), QByteArray(R"({"id":1,"method":"fail"})") }) {
        // The client sends the same session id each time. A server that simply returned it would
        // fail in the second round, where the id was seen before.
        const Reply reply = exchange(post(body, { "Mcp-Session-Id: 00000000-0000-0000-0000-000000000000" }));
        // The failing method has status 200 as well: its error is in the JSON body, not in the
        // HTTP status.
        ASSERT_EQ(reply.status, 200);
        if (body.contains("initialize")) {
            const std::optional<QString> session = reply.header("mcp-session-id");
            ASSERT_TRUE(session);
            EXPECT_TRUE(uuid.match(*session).hasMatch()) << session->toStdString();
            EXPECT_FALSE(seen.contains(*session));
            seen.append(*session);
        } else {
            EXPECT_EQ(reply.header("mcp-session-id"), std::nullopt);
        }
    }
}

TEST_F(MCPServerTest, CurlOverTcpAndTheUnixSocket)
{
    startOnTcp();
    const QString socketPath = dir.file(QStringLiteral("mcp.sock"));
    // A second server beside the one on TCP, with the same token and the same fake methods, so any
    // difference between the answers comes from the transport.
    MCPServer onSocket(clock, token, [this](QString method, QJsonObject params, std::optional<QString> key) {
        return dispatch(std::move(method), std::move(params), std::move(key));
    });
    ASSERT_EQ(failureOf(finished(onSocket.start(socketPath))), std::nullopt);

    const QStringList tcp { QStringLiteral("http://127.0.0.1:%1/mcp").arg(port) };
    // The connection goes to the socket file; the URL merely supplies the path and the Host
    // header, which has to pass the same check as on TCP.
    const QStringList unix { QStringLiteral("--unix-socket"), socketPath, QStringLiteral("http://localhost/mcp") };
    const QString bearer = QStringLiteral("Authorization: Bearer ") + token;
    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray body;
        int status;
        const char* bodyText;
    };
    // curl marks data sent this way as a form and not as JSON, and the request is served all the
    // same: the content type of a request is not checked. Without data curl sends a GET.
    const std::vector<Case> cases {
        { "a request", { QStringLiteral("-H"), bearer, QStringLiteral("--data-binary"), QStringLiteral("@-") },
            R"({"id":"x","method":"echo"})", 200,
            R"({"jsonrpc":"2.0","id":"x","result":{"method":"echo","params":{},"key":"x"}})" },
        { "a GET", { QStringLiteral("-H"), bearer }, {}, 405, R"({"error":"use POST"})" },
        { "no token", { QStringLiteral("--data-binary"), QStringLiteral("@-") }, "{}", 401,
            R"({"error":"missing or wrong token"})" },
    };
    for (const auto& [transport, target] : { std::pair { "tcp", tcp }, std::pair { "unix", unix } }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(transport) + ": " + c.name);
            // The target goes last and completes the command: a URL alone for TCP, the socket
            // option and a URL for the other.
            const Reply reply = curl(c.arguments + target, c.body);
            ASSERT_TRUE(reply.answered);
            EXPECT_EQ(reply.status, c.status);
            EXPECT_EQ(reply.json(), parse(c.bodyText)) << reply.body.toStdString();
        }
    }
}

TEST_F(MCPServerTest, TheSocketIsOwnerOnlyAndGoesAtStop)
{
    const QString path = dir.file(QStringLiteral("mcp.sock"));
    // A stale socket of an earlier run (bound, then left behind) is replaced.
    {
        // bind() creates the file and close() does not remove it, so what remains is a socket that
        // nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        // The extra byte copies the terminating zero. The path of the temporary directory has to
        // be short enough for sun_path.
        std::memcpy(address.sun_path, encoded.constData(), std::size_t(encoded.size()) + 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        ASSERT_TRUE(QFileInfo::exists(path));
    }
    ASSERT_EQ(failureOf(finished(server.start(path))), std::nullopt);
    EXPECT_EQ(server.socketPath(), path);
    struct stat status { };
    // lstat() does not follow links, so this looks at the entry itself and a link to a socket
    // would fail the next check.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky: read and write for the owner and nothing else.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // QDir lists sockets only when asked for system files. The socket has to be the sole entry, so
    // a helper file left in the directory by the start would fail this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("mcp.sock") });

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(waitMs));
    // The same request as over TCP: the token is needed here too, although the file is open to its
    // owner alone.
    client.write(post(R"({"id":5,"method":"echo"})"));
    const Reply reply = finish(client, [&] { return client.state() == QLocalSocket::UnconnectedState; });
    EXPECT_EQ(reply.status, 200);

    server.stop();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(server.isListening());
}

TEST_F(MCPServerTest, SocketStartsThatFailPlainly)
{
    const QString expected = QStringLiteral("Could not open the AI connection in the app group");
    // Something that is not a socket is left alone.
    const QString regular = dir.file(QStringLiteral("mcp.sock"));
    test::writeAll(regular, "keep me");
    // sun_path holds 107 bytes and a terminating zero.
    const QString tooLong = dir.file(QString(108, u'x'));
    // Both paths go to the same server, one after the other, so a failed start must also leave it
    // able to try again.
    for (const QString& path : { regular, tooLong }) {
        const Result<void, MCPFailure> started = finished(server.start(path));
        ASSERT_FALSE(started);
        EXPECT_EQ(started.failure().kind, MCPFailure::ServerError);
        // The two causes are told the same way: the detail names neither the path nor what was
        // wrong with it.
        EXPECT_EQ(started.failure().detail, expected);
        EXPECT_FALSE(server.isListening());
    }
    EXPECT_EQ(test::readAll(regular), QByteArray("keep me"));
    // The path must not be cut to fit or created in some other way.
    EXPECT_FALSE(QFileInfo::exists(tooLong));
}

TEST_F(MCPServerTest, AllTenPortsTaken)
{
    std::vector<std::unique_ptr<QTcpServer>> taken;
    quint16 first = 0;
    // Goes round again until the system picks a port low enough for nine more after it; clear()
    // starts the list afresh each time.
    while (!first) {
        taken.clear();
        auto probe = std::make_unique<QTcpServer>();
        ASSERT_TRUE(probe->listen(QHostAddress::LocalHost, 0));
        if (probe->serverPort() > 65000)
            continue;
        first = probe->serverPort();
        taken.push_back(std::move(probe));
        // A port some other program holds already is just as taken.
        for (quint16 p = first + 1; p < first + 10; ++p) {
            auto holder = std::make_unique<QTcpServer>();
            holder->listen(QHostAddress::LocalHost, p);
            // Kept even if listen() failed, so the list has ten entries and the last one belongs
            // to port first + 9.
            taken.push_back(std::move(holder));
        }
    }
    const Result<quint16, MCPFailure> started = finished(server.start(first));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.failure().kind, MCPFailure::ServerError);
    EXPECT_EQ(started.failure().detail, QStringLiteral("No free local port for the AI connection"));
    EXPECT_EQ(server.port(), std::nullopt);

    // The tenth port freed: that one is taken.
    taken.back().reset();
    const Result<quint16, MCPFailure> next = finished(server.start(first));
    ASSERT_EQ(failureOf(next), std::nullopt);
    EXPECT_EQ(next.value(), first + 9);
}

TEST_F(MCPServerTest, ConnectionsThatWouldHoldSocketsOrMemoryAreClosedUnanswered)
{
    startOnTcp();
    const qsizetype limit = 8 * 1024 * 1024;
    // A request of `extra` bytes past 8 MiB, its length written with seven digits.
    const QByteArray ping = R"({"id":1,"method":"echo"})";
    // post({}) already contains a length of one digit, "0". Taking that digit off and adding seven
    // gives the size of everything but the body; the rest up to the limit is body, and the check
    // below confirms the sum.
    const auto ofSize = [&](qsizetype extra) {
        const qsizetype body = limit + extra - (post({}).size() - 1 + 7);
        // Spaces after the object are valid JSON, so the request of exactly 8 MiB can still be
        // read and served.
        const QByteArray bytes = post(ping + QByteArray(body - ping.size(), ' '));
        EXPECT_EQ(bytes.size(), limit + extra);
        return bytes;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases {
        { "8 MiB and one byte", ofSize(1) },
        { "Content-Length -5", post("{}", { "Content-Length: -5" }) },
        { "a request line of one word", "POST\r\n\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = exchange(c.bytes);
        // These connections are closed without even an error status, unlike the refusals with a
        // 4xx answer.
        EXPECT_FALSE(reply.answered);
    }
    // None of them reached a method. This has to be checked before the served request below, which
    // adds a call.
    EXPECT_TRUE(calls.isEmpty());
    // Exactly 8 MiB is served.
    const Reply served = exchange(ofSize(0));
    EXPECT_EQ(served.status, 200);
}

TEST_F(MCPServerTest, AConnectionWithoutACompleteRequestIsClosedAfterTheTimeout)
{
    // Set before the start, so that it applies to the first connection.
    server.setRequestTimeout(5s);
    startOnTcp();
    auto idle = connectTcp();
    // Two of ten announced bytes. The missing Host and token play no part, as those checks need a
    // complete request.
    idle->write("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}");
    // The deadline counts from the moment the server accepts. Moving the clock before that would
    // use up time that no deadline is measuring, and the connection would outlive the 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() == 1; }, waitMs));
    clock.advance(4s);
    // Real time for an early close to reach the client; the clock stands at 4 s of 5 meanwhile.
    QTest::qWait(50);
    EXPECT_EQ(idle->state(), QAbstractSocket::ConnectedState);
    clock.advance(1s);
    const Reply reply = finish(*idle);
    EXPECT_FALSE(reply.answered);
}

TEST_F(MCPServerTest, ConnectionsPastTheCapAreClosedAtOnce)
{
    startOnTcp();
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 32; ++i)
        open.push_back(connectTcp());
    // Each accepted connection waits on its deadline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() == 32; }, waitMs));
    // Connecting still succeeds, because the system accepts before the server decides; the refusal
    // shows as a close without an answer.
    auto extra = connectTcp();
    const Reply refused = finish(*extra);
    EXPECT_FALSE(refused.answered);

    // The open ones are still served; a closed one frees its place.
    open.front()->write(post(R"({"id":1,"method":"echo"})"));
    // finish() returns once the server has closed this connection, which brings the open ones down
    // to 31.
    EXPECT_EQ(finish(*open.front()).status, 200);
    // Takes the place just freed, while the other 31 connections stay open.
    const Reply next = exchange(post(R"({"id":2,"method":"echo"})"));
    EXPECT_EQ(next.status, 200);
}

TEST(MCPServerRequestKeyTest, KeysOfIds)
{
    struct Case {
        const char* id; // JSON text of the id; nullptr: no id
        std::optional<const char*> key;
    };
    // Booleans become "1" and "0", so an id of true shares its key with the number 1. An empty
    // string is a key of its own, while null, objects and arrays give none, the same as a missing
    // id.
    const std::vector<Case> cases {
        { "1", "1" },
        { "7", "7" },
        { "-3", "-3" },
        { "1.5", "1.5" },
        { "true", "1" },
        { "false", "0" },
        { "\"a\"", "a" },
        { "\"\"", "" },
        { "null", std::nullopt },
        { "{}", std::nullopt },
        { "[1]", std::nullopt },
        { nullptr, std::nullopt },
    };
    for (const Case& c : cases) {
        std::optional<QJsonValue> id;
        // QJsonDocument reads only an array or an object at the top level, so the bare value is
        // wrapped in brackets and taken out again. An id of null is passed on as a present null
        // value, and not as an absent id.
        if (c.id)
            id = QJsonDocument::fromJson(QByteArray("[") + c.id + "]").array().first();
        const std::optional<QString> expected = c.key ? std::optional(QString::fromLatin1(*c.key)) : std::nullopt;
        EXPECT_EQ(MCPServer::requestKey(id), expected) << (c.id ? c.id : "absent");
    }
}

} // namespace
