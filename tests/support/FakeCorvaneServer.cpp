#include "support/FakeCorvaneServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmora::test {

namespace {

constexpr qsizetype maximumHead = 64 * 1024;
constexpr qsizetype maximumBody = 64 * 1024 * 1024;

QString key(const QByteArray& method, const QString& path)
{
    return QString::fromLatin1(method) + u' ' + path;
}

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

struct FakeCorvaneServer::Connection {
    QByteArray buffer;
    bool busy = false; // a request is being answered
};

QString FakeRequest::path() const
{
    const qsizetype question = target.indexOf('?');
    return QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
}

QUrlQuery FakeRequest::query() const
{
    const qsizetype question = target.indexOf('?');
    return QUrlQuery(question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1)));
}

std::optional<QByteArray> FakeRequest::header(const QByteArray& name) const
{
    for (const auto& [existing, value] : headers) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> FakeRequest::form() const
{
    QList<std::pair<QString, QString>> fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        fields.append({ QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value) });
    }
    return fields;
}

QString FakeRequest::formValue(const QString& name) const
{
    for (const auto& [field, value] : form()) {
        if (field == name)
            return value;
    }
    return {};
}

FakeReply FakeReply::json(int status, const QByteArray& body)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({ QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") });
    return reply;
}

FakeReply& FakeReply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({ name, value });
    return *this;
}

FakeCorvaneServer::FakeCorvaneServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeCorvaneServer::accept);
    m_server->listen(QHostAddress::LocalHost, 0);
}

FakeCorvaneServer::~FakeCorvaneServer()
{
    close();
}

bool FakeCorvaneServer::isListening() const
{
    return m_server->isListening();
}

quint16 FakeCorvaneServer::port() const
{
    return m_server->serverPort();
}

QUrl FakeCorvaneServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

CorvaneConfiguration FakeCorvaneServer::configuration() const
{
    CorvaneConfiguration configuration = CorvaneConfiguration::production();
    configuration.baseURL = baseURL();
    return configuration;
}

QString FakeCorvaneServer::apiPath(const QString& below)
{
    return QStringLiteral("/api/integrations/velmora/v1/") + below;
}

void FakeCorvaneServer::enqueue(const QByteArray& method, const QString& path, FakeReply reply)
{
    m_queued[key(method, path)].append(std::move(reply));
}

void FakeCorvaneServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes.insert(key(method, path), std::move(handler));
}

QList<FakeRequest> FakeCorvaneServer::requests(const QByteArray& method, const QString& path) const
{
    QList<FakeRequest> found;
    for (const FakeRequest& request : m_log) {
        if (request.method == method && request.path() == path)
            found.append(request);
    }
    return found;
}

int FakeCorvaneServer::count(const QByteArray& method, const QString& path) const
{
    return int(requests(method, path).size());
}

void FakeCorvaneServer::close()
{
    m_server->close();
    const auto sockets = m_connections.keys();
    for (QTcpSocket* socket : sockets) {
        delete m_connections.take(socket);
        socket->abort();
        socket->deleteLater();
    }
}

void FakeCorvaneServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void FakeCorvaneServer::read(QTcpSocket* socket)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    connection->buffer += socket->readAll();
    while (!connection->busy) {
        const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (connection->buffer.size() > maximumHead)
                write(socket, FakeReply::json(413, R"({"code":"head_too_large"})").withHeader("Connection", "close"));
            return;
        }
        const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) {
            write(socket, FakeReply::json(400, R"({"code":"bad_request"})").withHeader("Connection", "close"));
            return;
        }
        FakeRequest request { requestLine[0], requestLine[1], {}, {} };
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({ name, value });
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (length < 0 || length > maximumBody) {
            write(socket, FakeReply::json(413, R"({"code":"body_too_large"})").withHeader("Connection", "close"));
            return;
        }
        if (connection->buffer.size() < headEnd + 4 + length)
            return;
        request.body = connection->buffer.mid(headEnd + 4, length);
        connection->buffer.remove(0, headEnd + 4 + length);
        connection->busy = true;
        m_log.append(request);
        emit requestReceived();
        answer(socket, request);
    }
}

void FakeCorvaneServer::answer(QTcpSocket* socket, const FakeRequest& request)
{
    const FakeReply reply = dispatch(request);
    if (reply.stall)
        return;
    if (reply.delayMs <= 0) {
        write(socket, reply);
        return;
    }
    QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] {
        if (m_connections.contains(socket))
            write(socket, reply);
    });
}

FakeReply FakeCorvaneServer::dispatch(const FakeRequest& request)
{
    const QString name = key(request.method, request.path());
    auto queued = m_queued.find(name);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->takeFirst();
    if (const auto route = m_routes.constFind(name); route != m_routes.constEnd())
        return (*route)(request);
    return builtIn(request);
}

FakeReply FakeCorvaneServer::builtIn(const FakeRequest& request)
{
    if (request.method == "POST" && request.path() == QLatin1String("/oauth/token")) {
        const QString grant = request.formValue(QStringLiteral("grant_type"));
        const bool known = grant == QLatin1String("authorization_code")
            || (grant == QLatin1String("refresh_token")
                && !m_revoked.contains(request.formValue(QStringLiteral("refresh_token"))));
        if (!known)
            return FakeReply::json(400, R"({"error":"invalid_grant"})");
        ++m_grants;
        const QJsonObject token {
            { QStringLiteral("access_token"), QStringLiteral("access-%1").arg(m_grants) },
            { QStringLiteral("refresh_token"), QStringLiteral("refresh-%1").arg(m_grants) },
            { QStringLiteral("token_type"), QStringLiteral("Bearer") },
            { QStringLiteral("expires_in"), m_tokenLifetime },
            { QStringLiteral("scope"), QStringLiteral("apps app:velmora offline_access") },
        };
        return FakeReply::json(200, QJsonDocument(token).toJson(QJsonDocument::Compact));
    }
    if (request.method == "POST" && request.path() == QLatin1String("/oauth/revoke")) {
        m_revoked.append(request.formValue(QStringLiteral("token")));
        return FakeReply::json(200, R"({"revoked":true})");
    }
    return FakeReply::json(404, R"({"code":"not_found"})");
}

void FakeCorvaneServer::write(QTcpSocket* socket, const FakeReply& reply)
{
    Connection* connection = m_connections.value(socket);
    if (!connection)
        return;
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    bool hasLength = false;
    bool closes = false;
    for (const auto& [name, value] : reply.headers) {
        bytes += name + ": " + value + "\r\n";
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        closes = closes
            || (name.compare("Connection", Qt::CaseInsensitive) == 0
                && value.compare("close", Qt::CaseInsensitive) == 0);
    }
    if (!hasLength)
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += "\r\n" + reply.body;
    if (reply.dropAfter) {
        socket->write(bytes.left(*reply.dropAfter));
        socket->disconnectFromHost();
        return;
    }
    socket->write(bytes);
    if (closes) {
        socket->disconnectFromHost();
        return;
    }
    connection->busy = false;
    if (!connection->buffer.isEmpty())
        QTimer::singleShot(0, socket, [this, socket] { read(socket); });
}

} // namespace velmora::test
