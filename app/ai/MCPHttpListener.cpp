/*
 * Serves one HTTP request per connection, over a TCP port or a unix-domain socket. Sockets from
 * both servers pass through adopt(), which files them under a number; read() feeds their bytes to
 * the connection's reader and lets check() judge the finished request. A refusal is sent at once,
 * while an accepted request leaves as a signal and is answered through respond(). Signals and
 * socket calls can remove a connection in between, so handlers carry its number and look it up
 * anew. Entries leave the map only through drop().
 */
#include "app/ai/MCPHttpListener.h"

#include "app/ai/HTTPResponse.h"
#include "app/ai/MCPHost.h"

#include "platform/logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora {

namespace {

QByteArray jsonBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray refusal(int status, const char* error, bool allowPost = false)
{
    HTTPResponse::Headers headers;
    if (allowPost)
        headers.append({ QByteArrayLiteral("Allow"), QByteArrayLiteral("POST") });
    headers.append(HTTPResponse::jsonContentType());
    return HTTPResponse::encode(status, jsonBody({ { QStringLiteral("error"), QString::fromLatin1(error) } }), headers);
}

// Compares in time that depends on the expected length only.
bool sameSecret(const QByteArray& given, const QByteArray& expected)
{
    // sodium_memcmp reads the same number of bytes from both buffers, so the sizes must match
    // first.
    if (given.size() != expected.size())
        return false;
    return sodium_memcmp(given.constData(), expected.constData(), std::size_t(expected.size())) == 0;
}

// `name` must be in lower case, the form in which the reader stores header names.
std::optional<QString> header(const HTTPRequest& request, const char* name)
{
    const auto found = request.headers.constFind(QString::fromLatin1(name));
    if (found == request.headers.cend())
        return std::nullopt;
    return *found;
}

// The reason goes to the log; the failure carries the message the link shows.
Failure<MCPFailure> socketFailure(const QString& reason)
{
    qCWarning(lcAI).noquote() << "MCP socket:" << reason;
    return { MCPFailure::ServerError, {}, QStringLiteral("Could not open the AI connection in the app group") };
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Lets pending writes go out before the connection closes, unlike closeAtOnce(), which discards
// them. The casts are needed because QIODevice has no disconnect call common to both socket types.
void closeGracefully(QIODevice* device)
{
    if (auto* tcp = qobject_cast<QTcpSocket*>(device))
        tcp->disconnectFromHost();
    else if (auto* local = qobject_cast<QLocalSocket*>(device))
        local->disconnectFromServer();
}

void closeAtOnce(QIODevice* device)
{
    if (auto* tcp = qobject_cast<QTcpSocket*>(device))
        tcp->abort();
    else if (auto* local = qobject_cast<QLocalSocket*>(device))
        local->abort();
}

} // namespace

// Keeps the full header value, scheme included, so check() can compare it with the Authorization
// header in one step.
MCPHttpListener::MCPHttpListener(const QString& token, QObject* parent)
    : QObject(parent)
    , m_authorization("Bearer " + token.toUtf8())
{
}

MCPHttpListener::~MCPHttpListener()
{
    // The servers go first so that no new connection arrives. Each drop() erases its entry, hence
    // the loop that asks for begin() again.
    close();
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
}

Result<quint16, MCPFailure> MCPHttpListener::listenOnPort(quint16 preferred)
{
    // The upper bound keeps the port from wrapping round: a preferred port of 65530 tries six
    // ports, up to 65535.
    for (int offset = 0; offset < portCount && int(preferred) + offset <= 0xFFFF; ++offset) {
        const quint16 port = quint16(preferred + offset);
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost, port))
            continue;
        connect(server.get(), &QTcpServer::newConnection, this, [this, s = server.get()] {
            while (QTcpSocket* socket = s->nextPendingConnection())
                adopt(socket);
        });
        m_tcp = std::move(server);
        return port;
    }
    return Failure<MCPFailure> { MCPFailure::ServerError, {},
        QStringLiteral("No free local port for the AI connection") };
}

Result<void, MCPFailure> MCPHttpListener::listenOnSocket(const QString& path)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The socket is bound at a path of the private folder, one byte longer than the target.
    const QByteArray folderTemplate = QFile::encodeName(QFileInfo(path).absolutePath()) + "/.XXXXXX";
    // The 2 stands for the "/s" appended to the folder, and >= leaves room for the terminating
    // zero that the memcpy below copies along.
    if (std::size_t(std::max(target.size(), folderTemplate.size() + 2)) >= sizeof(address.sun_path))
        return socketFailure(QStringLiteral("the path is too long for a unix socket"));

    struct stat existing { };
    // lstat does not follow links, so a symbolic link at the path counts as something other than a
    // socket, even if it points to one.
    if (::lstat(target.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            return socketFailure(QStringLiteral("something other than a socket is in the way"));
        ::unlink(target.constData());
    }

    QByteArray folder = folderTemplate;
    // mkdtemp replaces the X's in place, so `folder` holds the real name from here on, and creates
    // the folder for its owner only.
    if (!::mkdtemp(folder.data()))
        return socketFailure(systemError());
    const QByteArray bound = folder + "/s";
    const auto cleanUp = [&] {
        ::unlink(bound.constData());
        ::rmdir(folder.constData());
    };
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        cleanUp();
        return socketFailure(systemError());
    }
    std::memcpy(address.sun_path, bound.constData(), std::size_t(bound.size()) + 1);
    struct stat made { };
    // The order matters: the mode is narrowed and listening begins before rename puts the socket
    // at its final path, so a client that finds it there can connect. The chain stops at the first
    // failure, and the closing lstat records which file close() may remove.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(bound.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::rename(bound.constData(), target.constData()) != 0 || ::lstat(target.constData(), &made) != 0) {
        // Read before close() and cleanUp(), whose system calls can overwrite errno.
        const QString reason = systemError();
        ::close(fd);
        cleanUp();
        return socketFailure(reason);
    }
    ::rmdir(folder.constData());

    auto server = std::make_unique<QLocalServer>();
    if (!server->listen(qintptr(fd))) {
        ::close(fd);
        ::unlink(target.constData());
        return socketFailure(server->errorString());
    }
    connect(server.get(), &QLocalServer::newConnection, this, [this, s = server.get()] {
        while (QLocalSocket* socket = s->nextPendingConnection())
            adopt(socket);
    });
    m_local = std::move(server);
    m_socketPath = target;
    m_socketFile = std::pair { quint64(made.st_dev), quint64(made.st_ino) };
    return Result<void, MCPFailure>::success();
}

void MCPHttpListener::close()
{
    m_tcp.reset();
    m_local.reset();
    if (m_socketFile) {
        // Only the socket this listener made: another may have taken the path since.
        struct stat now { };
        if (::lstat(m_socketPath.constData(), &now) == 0 && quint64(now.st_dev) == m_socketFile->first
            && quint64(now.st_ino) == m_socketFile->second)
            ::unlink(m_socketPath.constData());
        // Makes a repeated call skip the file; the destructor calls close() again.
        m_socketFile.reset();
        m_socketPath.clear();
    }
}

void MCPHttpListener::adopt(QIODevice* device)
{
    // The socket comes from the server as its child; taking it over lets the connection survive
    // close(), which destroys the server.
    device->setParent(this);
    if (int(m_connections.size()) >= maxConnections) {
        qCWarning(lcAI) << "MCP connection refused: already" << maxConnections << "open";
        closeAtOnce(device);
        device->deleteLater();
        return;
    }
    // Caps what Qt buffers ahead of read(), so a fast sender has to wait.
    if (auto* tcp = qobject_cast<QTcpSocket*>(device))
        tcp->setReadBufferSize(readChunkBytes);
    else if (auto* local = qobject_cast<QLocalSocket*>(device))
        local->setReadBufferSize(readChunkBytes);
    // Numbers are not reused, so a late response or deadline cannot hit a newer connection.
    const quint64 id = m_nextId++;
    m_connections[id].device = device;
    connect(device, &QIODevice::readyRead, this, [this, id] { read(id); });
    // drop() requires that the id exists.
    const auto gone = [this, id] {
        if (m_connections.count(id))
            drop(id);
    };
    if (auto* tcp = qobject_cast<QTcpSocket*>(device))
        connect(tcp, &QTcpSocket::disconnected, this, gone);
    else if (auto* local = qobject_cast<QLocalSocket*>(device))
        connect(local, &QLocalSocket::disconnected, this, gone);
    emit deadlineNeeded(id, 0);
    // Bytes may have arrived before readyRead was connected, and no signal would announce them
    // again.
    read(id);
}

void MCPHttpListener::read(quint64 id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    Connection& connection = found->second;
    while (connection.reader.state() == HTTPRequestReader::State::Reading && connection.device->bytesAvailable() > 0) {
        const QByteArray chunk = connection.device->read(readChunkBytes);
        // Without this, a read that yields nothing while bytes are reported would spin forever.
        if (chunk.isEmpty())
            break;
        connection.reader.append(chunk);
    }
    switch (connection.reader.state()) {
    case HTTPRequestReader::State::Reading:
        return;
    case HTTPRequestReader::State::Malformed:
    case HTTPRequestReader::State::TooLarge:
        qCInfo(lcAI) << "MCP connection closed unanswered:"
                     << (connection.reader.state() == HTTPRequestReader::State::TooLarge ? "request too large"
                                                                                         : "malformed head");
        // Invalidates `connection`, so the log line has to come first.
        drop(id);
        return;
    case HTTPRequestReader::State::Complete:
        break;
    }
    // readyRead can fire again after the request is complete; this keeps one request from being
    // handed over or answered twice.
    if (connection.answering || connection.phase > 0)
        return;
    auto checked = check(connection.reader.request(), m_authorization);
    if (const QByteArray* refused = std::get_if<QByteArray>(&checked)) {
        send(id, *refused);
        return;
    }
    // Set before the signal, because a directly connected receiver may call respond() during the
    // emit, and respond() ignores a connection that is not answering.
    connection.answering = true;
    // The document parsed by the check goes to the main thread as it is: parsed once, off the main
    // thread. Its data is shared read-only; this thread keeps no copy.
    emit requestAccepted(id, std::get<QJsonDocument>(std::move(checked)));
}

// The order decides the answer: a GET with a wrong token gets 401, not 405. The body is parsed
// last, so only a request that carries the right token costs that work.
std::variant<QByteArray, QJsonDocument> MCPHttpListener::check(
    const HTTPRequest& request, const QByteArray& authorization)
{
    const std::optional<QString> host = header(request, "host");
    if (!host || !MCPHost::isLocal(*host))
        return refusal(403, "host not allowed");
    if (!MCPHost::isAllowedOrigin(header(request, "origin")))
        return refusal(403, "origin not allowed");
    // The path still includes the query, hence a prefix test: "/mcp?a=1" passes.
    if (!request.path.startsWith(QStringLiteral("/mcp")))
        return refusal(404, "not found");
    if (!sameSecret(header(request, "authorization").value_or(QString()).toUtf8(), authorization))
        return refusal(401, "missing or wrong token");
    if (request.method != u"POST")
        return refusal(405, "use POST", true);
    QJsonParseError error {};
    QJsonDocument json = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !(json.isObject() || json.isArray())) {
        // The id is null because none could be read from the body.
        const QJsonObject parseError { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("id"), QJsonValue::Null },
            { QStringLiteral("error"),
                QJsonObject { { QStringLiteral("code"), jsonRpcCode(MCPFailure::ParseError) },
                    { QStringLiteral("message"), QStringLiteral("Parse error") } } } };
        return HTTPResponse::encode(400, jsonBody(parseError), { HTTPResponse::jsonContentType() });
    }
    return json;
}

void MCPHttpListener::respond(quint64 id, const QByteArray& response)
{
    const auto found = m_connections.find(id);
    // The peer may have hung up while its request was being answered; the response is then
    // dropped.
    if (found == m_connections.end() || !found->second.answering)
        return;
    // Cleared before sending, as expire() spares a connection that is answering and the flush
    // deadline would have no effect.
    found->second.answering = false;
    send(id, response);
}

void MCPHttpListener::send(quint64 id, const QByteArray& response)
{
    Connection& connection = m_connections.at(id);
    // Outdates the deadline of the reading phase: expire(id, 0) no longer matches once the phase
    // is 1.
    connection.phase += 1;
    connection.device->write(response);
    // Can run drop() through the disconnected signal and leave `connection` dangling, so it is not
    // used below.
    closeGracefully(connection.device);
    // Closing emits disconnected at once when everything went out; otherwise the flush gets a
    // deadline of its own.
    const auto still = m_connections.find(id);
    if (still != m_connections.end())
        emit deadlineNeeded(id, still->second.phase);
}

void MCPHttpListener::expire(quint64 id, quint64 phase)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second.phase != phase || found->second.answering)
        return;
    qCInfo(lcAI) << "MCP connection closed: its deadline passed";
    drop(id);
}

void MCPHttpListener::drop(quint64 id)
{
    // The id must be present; callers check that first.
    const auto found = m_connections.find(id);
    QIODevice* device = found->second.device;
    // Erased and disconnected before the abort, so that a disconnected signal from it cannot lead
    // back here.
    m_connections.erase(found);
    device->disconnect(this);
    closeAtOnce(device);
    // Deferred, since drop() may be running inside a signal of this very device.
    device->deleteLater();
}

} // namespace velmora
