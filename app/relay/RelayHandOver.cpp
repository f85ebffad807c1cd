/*
 * Asks the application for the relay's access by opening a URL with a fresh nonce, then blocks
 * until an answer arrives or the time runs out. The answer comes either as an HTTP POST to a
 * temporary loopback port or as a file in the group folder. Both are JSON objects that must repeat
 * the nonce and hold a usable token; the POST adds a port, the file a socket path. Any failure on
 * the way gives none.
 */
#include "app/relay/RelayHandOver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>

namespace velmora {

namespace {

// The most a hand-over request may hold.
constexpr qsizetype maximumRequest = 64 * 1024;

// A token fits an HTTP header as it is.
bool usableToken(const QString& token)
{
    if (token.size() < 32 || token.size() > 1024)
        return false;
    // The range from '!' to '~' leaves out spaces, line breaks and everything outside ASCII, so a
    // token cannot end a header line early.
    for (const QChar c : token) {
        if (c.unicode() < '!' || c.unicode() > '~')
            return false;
    }
    return true;
}

std::optional<QJsonObject> objectOf(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Reads one HTTP request from `socket` until its body is complete; gives the body.
std::optional<QByteArray> readRequestBody(QTcpSocket& socket, const QDeadlineTimer& deadline)
{
    // Bytes gather here over several reads, as a request may arrive in pieces. The two -1 values
    // mean that the blank line after the headers has not been seen yet.
    QByteArray request;
    qsizetype headerEnd = -1;
    qsizetype length = -1;
    while (true) {
        if (headerEnd < 0) {
            headerEnd = request.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                // Without a Content-Length header the body counts as empty, which the JSON check
                // later refuses.
                length = 0;
                for (const QByteArray& line : request.left(headerEnd).split('\n')) {
                    const QByteArray trimmed = line.trimmed();
                    if (trimmed.toLower().startsWith("content-length:")) {
                        bool ok = false;
                        length = trimmed.mid(15).trimmed().toLongLong(&ok);
                        if (!ok || length < 0)
                            return std::nullopt;
                    }
                }
            }
        }
        // With the blank line found at 100 and a length of 50, the body starts at 104 and the
        // request is complete at 154 bytes. Anything after that is cut off.
        if (headerEnd >= 0 && request.size() >= headerEnd + 4 + length)
            return request.mid(headerEnd + 4, length);
        if (request.size() > maximumRequest || deadline.hasExpired())
            return std::nullopt;
        // A silence of five seconds ends the read even when the deadline is further away.
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 5000))))
            return std::nullopt;
        // The size is at most the limit here, so at least one byte is asked for. The one byte
        // beyond the limit lets the check above notice a request that is too long.
        request += socket.read(maximumRequest + 1 - request.size());
    }
}

void answer(QTcpSocket& socket, const QByteArray& status)
{
    socket.write("HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket.waitForBytesWritten(2000);
    socket.disconnectFromHost();
    // The disconnect may already be complete, and Qt does not allow waitForDisconnected on an
    // unconnected socket.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
}

std::optional<RelayAccess> waitForPost(QTcpServer& server, const QString& nonce, const QDeadlineTimer& deadline)
{
    while (!deadline.hasExpired()) {
        // Waits in slices of at most one second; a slice without a connection only leads back to
        // the deadline check.
        if (!server.waitForNewConnection(int(qMin<qint64>(deadline.remainingTime(), 1000))))
            continue;
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            const std::optional<QByteArray> body = readRequestBody(*socket, QDeadlineTimer(10000));
            const std::optional<RelayAccess> access
                = body ? RelayHandOver::fromPost(*body, nonce) : std::optional<RelayAccess>();
            // A refused request gets its 400 and the wait goes on, so a stray connection or a
            // wrong nonce does not use up the hand-over.
            answer(*socket, access ? QByteArray("204 No Content") : QByteArray("400 Bad Request"));
            delete socket;
            if (access)
                return access;
        }
    }
    return std::nullopt;
}

std::optional<RelayAccess> waitForFile(const QString& path, const QString& nonce, const QDeadlineTimer& deadline)
{
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.read(maximumRequest);
            file.close();
            // Read once: the token is not left lying about.
            QFile::remove(path);
            // The first file that opens decides the result: content that does not pass the checks
            // ends the wait with none.
            return RelayHandOver::fromFile(content, nonce);
        }
        QThread::msleep(100);
    }
    return std::nullopt;
}

} // namespace

std::optional<RelayAccess> RelayHandOver::fromPost(const QByteArray& body, const QString& nonce)
{
    const std::optional<QJsonObject> object = objectOf(body);
    if (!object || object->value(QStringLiteral("nonce")).toString() != nonce)
        return std::nullopt;
    const QString token = object->value(QStringLiteral("token")).toString();
    const QJsonValue port = object->value(QStringLiteral("port"));
    const int number = port.toInt(-1);
    // The number must be whole and in range before it is narrowed to 16 bits: 70000 would
    // otherwise wrap to 4464, and 8080.5 gives -1 from toInt.
    if (!usableToken(token) || !port.isDouble() || number < 1 || number > 65535 || double(number) != port.toDouble())
        return std::nullopt;
    return RelayAccess { token, quint16(number), QString() };
}

std::optional<RelayAccess> RelayHandOver::fromFile(const QByteArray& content, const QString& nonce)
{
    const std::optional<QJsonObject> object = objectOf(content);
    if (!object || object->value(QStringLiteral("nonce")).toString() != nonce)
        return std::nullopt;
    const QString token = object->value(QStringLiteral("token")).toString();
    const QString socket = object->value(QStringLiteral("socket")).toString();
    // A relative path would depend on the folder the relay was started in.
    if (!usableToken(token) || !QDir::isAbsolutePath(socket))
        return std::nullopt;
    return RelayAccess { token, std::nullopt, socket };
}

std::optional<RelayAccess> RelayHandOver::request(const Options& options)
{
    // The nonce ties an answer to this one request. It has no braces because it also becomes part
    // of a file name.
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("nonce"), nonce);
    // The time starts before the URL is opened, so a slow opening shortens the wait that follows.
    const QDeadlineTimer deadline(options.waitMs);
    QUrl url(QStringLiteral("velmora://ai-connect"));
    if (options.viaGroup) {
        url.setQuery(query);
        if (options.groupFolder.isEmpty() || !options.open(url))
            return std::nullopt;
        return waitForFile(
            QDir(options.groupFolder).filePath(QStringLiteral("ai-connect-%1.json").arg(nonce)), nonce, deadline);
    }
    QTcpServer server;
    // Listening comes before the URL is opened: port 0 lets the system choose a free port, the URL
    // must name it, and the application may connect at once.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    query.addQueryItem(QStringLiteral("port"), QString::number(server.serverPort()));
    url.setQuery(query);
    if (!options.open(url))
        return std::nullopt;
    return waitForPost(server, nonce, deadline);
}

bool RelayHandOver::openWithApplication(const QUrl& url, const QString& relayFolder)
{
    const QString application = QDir(relayFolder).filePath(QStringLiteral("velmora"));
    QProcess process;
    // The application beside the relay is preferred; otherwise the desktop's handler for the URL
    // scheme is used.
    if (QFileInfo(application).isExecutable()) {
        // A running instance takes the URL over from this start, which then ends.
        process.setProgram(application);
    } else {
        process.setProgram(QStringLiteral("xdg-open"));
    }
    process.setArguments({ url.toString(QUrl::FullyEncoded) });
    // The relay's standard output carries the MCP messages: nothing else may write to it.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, the program outlives the relay. True means only that it started, not that an
    // answer will come.
    return process.startDetached();
}

} // namespace velmora
