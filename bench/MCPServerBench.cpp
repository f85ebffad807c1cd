/*
 * Measures how fast MCPServer answers HTTP POSTs, with a bare Qt server as the yardstick. post()
 * builds a request, run() sends it a number of times from a client thread through exchange(), and
 * the calling thread processes events meanwhile, because the MCP server's main-thread work would
 * otherwise stand still. Endpoint starts the real server on a loopback port, while BareServer
 * lives on a thread of its own. Each exchange opens a new connection and depends on the server
 * closing it.
 */
#include "app/ai/MCPServer.h"

#include "platform/clock/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <QCoro/QCoroTask>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace velmora;

namespace {

const QString token = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

// One request over a plain blocking socket: sends it and reads until the server closes.
qsizetype exchange(quint16 port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // send may take just part of a large request, so the loop goes on from the first unsent byte.
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the program.
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.constData() + sent, std::size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    qsizetype received = 0;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        received += n;
    ::close(fd);
    return received;
}

// Runs `count` requests on a client thread while this thread serves the server's main-thread work.
void run(quint16 port, const QByteArray& request, int count)
{
    std::atomic<bool> done = false;
    std::thread client([&] {
        for (int i = 0; i < count; ++i) {
            if (exchange(port, request) <= 0)
                qFatal("the server did not answer");
        }
        // The flag is set before the empty call is queued: that event wakes a main thread sleeping
        // in WaitForMoreEvents, which then finds done true. In the other order the loop could go
        // back to sleep after the last answer.
        done = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    client.join();
}

QByteArray post(const QByteArray& body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toUtf8()
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
}

// The endpoint with a dispatch that answers at once.
struct Endpoint {
    VirtualClock clock;
    MCPServer server { clock, token,
        [](QString, QJsonObject, std::optional<QString>) -> QCoro::Task<MCPServer::Answer> {
            co_return QJsonValue(QJsonObject());
        } };
    quint16 port = 0;

    Endpoint()
    {
        // The system picks a free port for the probe, which gives it up again so that the server
        // can be asked for it; the port used afterwards is the one start() reports.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 preferred = probe.serverPort();
        probe.close();
        std::optional<quint16> started;
        const auto start = [](MCPServer& s, quint16 p, std::optional<quint16>& out) -> QCoro::Task<> {
            const Result<quint16, MCPFailure> listening = co_await s.start(p);
            if (listening)
                out = listening.value();
        };
        QCoro::waitFor(start(server, preferred, started));
        port = started.value_or(0);
    }
};

// A JSON request of `size` bytes: one message whose params carry a long text.
QByteArray largeBody(qsizetype size)
{
    const QByteArray start = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"text":")";
    const QByteArray end = R"("}})";
    // The text around the filler takes 64 + 3 bytes, so size must be at least 67. For the 1 MiB
    // case size is 1048376 and the filler 1048309 letters; the 168 bytes of head then bring the
    // request to 1048544.
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

// Cost per byte of a large POST: 8 MiB beside 1 MiB (the head is under 200 bytes of either).
void BM_MCPLargePost(benchmark::State& state)
{
    Endpoint endpoint;
    const QByteArray request = post(largeBody(state.range(0) - 200));
    for (auto _ : state)
        run(endpoint.port, request, 1);
    state.SetBytesProcessed(state.iterations() * request.size());
}
BENCHMARK(BM_MCPLargePost)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// run() starts a thread each time, and 200 requests spread that cost thin. Both small-request
// benchmarks use the same number, so their rates can be compared.
constexpr int smallBatch = 200;

// Small POSTs per second through the whole endpoint, main-thread dispatch included.
void BM_MCPSmallPosts(benchmark::State& state)
{
    Endpoint endpoint;
    const QByteArray request = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    for (auto _ : state)
        run(endpoint.port, request, smallBatch);
    state.SetItemsProcessed(state.iterations() * smallBatch);
}
BENCHMARK(BM_MCPSmallPosts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: a bare QTcpServer on its own thread that reads up to the blank line and answers
// a fixed 200.
class BareServer : public QObject {
public:
    quint16 listen()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // A head may arrive in several pieces, so the bytes are gathered on the socket
                    // until the blank line shows; "done" keeps later bytes from drawing a second
                    // answer.
                    socket->setProperty("seen", socket->property("seen").toByteArray() + socket->readAll());
                    if (!socket->property("seen").toByteArray().contains("\r\n\r\n")
                        || socket->property("done").toBool())
                        return;
                    socket->setProperty("done", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    // Closes once the pending answer is written, which ends the client's read
                    // loop.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.serverPort();
    }

private:
    // A child of this object, so moveToThread takes it along.
    QTcpServer m_server { this };
};

void BM_BareTcpServer200(benchmark::State& state)
{
    QThread thread;
    auto* bare = new BareServer;
    bare->moveToThread(&thread);
    thread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        bare, [&] { port = bare->listen(); }, Qt::BlockingQueuedConnection);
    const QByteArray request = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    for (auto _ : state)
        run(port, request, smallBatch);
    state.SetItemsProcessed(state.iterations() * smallBatch);
    // The server and its sockets are destroyed on their own thread while its event loop still
    // runs; after quit() this blocking call could wait forever.
    QMetaObject::invokeMethod(
        bare, [bare] { delete bare; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}
BENCHMARK(BM_BareTcpServer200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
