/*
 * Sends one message to the local server as a hand-built HTTP/1.1 POST and takes the reply apart.
 * send() builds the request, opens a TCP socket when the access has a port and a local socket
 * otherwise, and exchange() gathers bytes until the connection closes; parse() then splits them
 * into status and body. One deadline, started on entry to send(), covers both connecting and
 * reading. The caller learns of a failure only as an absent value.
 */
#include "app/relay/RelayPost.h"

#include "app/relay/LoopbackListeners.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QIODevice>
#include <QLocalSocket>
#include <QTcpSocket>

#include <cstdio>

namespace velmora {

namespace {

// The most an answer may hold: tool results carry slide pictures.
constexpr qsizetype maximumResponse = 256 * 1024 * 1024;

QByteArray requestOf(const RelayAccess& access, const QByteArray& message)
{
    const QByteArray host = access.port ? "127.0.0.1:" + QByteArray::number(*access.port) : QByteArray("localhost");
    // "Connection: close" matters to exchange(), which takes the end of the connection as the end
    // of the answer. Content-Length counts the bytes of the message, not characters.
    return "POST /mcp HTTP/1.1\r\nHost: " + host
        + "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\nAuthorization: Bearer "
        + access.token.toLatin1() + "\r\nContent-Length: " + QByteArray::number(message.size())
        + "\r\nConnection: close\r\n\r\n" + message;
}

bool isConnected(const QTcpSocket& socket)
{
    return socket.state() == QAbstractSocket::ConnectedState;
}

bool isConnected(const QLocalSocket& socket)
{
    return socket.state() == QLocalSocket::ConnectedState;
}

// Writes the request and reads until the server closes the connection.
template<typename Socket>
std::optional<QByteArray> exchange(Socket& socket, const QByteArray& request, const QDeadlineTimer& deadline)
{
    socket.write(request);
    QByteArray response;
    while (true) {
        response += socket.readAll();
        if (response.size() > maximumResponse)
            return std::nullopt;
        if (!isConnected(socket)) {
            // The last bytes may have come in together with the close, after the read above, so
            // the buffer is emptied once more.
            response += socket.readAll();
            return response;
        }
        if (deadline.hasExpired())
            return std::nullopt;
        // Waits at most a second a turn, so the connection state and the deadline are looked at
        // again; the result is not needed, as the loop checks both itself.
        socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
}

} // namespace

std::optional<RelayPost::Response> RelayPost::parse(const QByteArray& response)
{
    const qsizetype headerEnd = response.indexOf("\r\n\r\n");
    if (headerEnd < 0 || !response.startsWith("HTTP/1."))
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on each line, which the trimming below
    // takes off. "HTTP/1.1 200 OK" then splits at the spaces and its second part gives 200.
    const QList<QByteArray> lines = response.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    bool ok = false;
    const int status = statusLine.size() >= 2 ? statusLine.at(1).toInt(&ok) : 0;
    if (!ok)
        return std::nullopt;
    QByteArray body = response.mid(headerEnd + 4);
    for (const QByteArray& line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:")) {
            bool lengthOk = false;
            // 15 is the length of "content-length:". With 120 bytes of body, a length of 100 keeps
            // the first 100, while 130 means the answer was cut short and gives none. Without the
            // header the whole rest is the body.
            const qsizetype length = trimmed.mid(15).trimmed().toLongLong(&lengthOk);
            if (!lengthOk || length < 0 || length > body.size())
                return std::nullopt;
            body.truncate(length);
        }
    }
    return Response { status, body };
}

std::optional<RelayPost::Response> RelayPost::send(const RelayAccess& access, const QByteArray& message, int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    const QByteArray request = requestOf(access, message);
    std::optional<QByteArray> response;
    if (access.port) {
        if (!LoopbackListeners::ownedByCurrentUser(*access.port)) {
            std::fprintf(stderr, "velmora-relay: port %u is not Velmora's; nothing was sent\n", unsigned(*access.port));
            return std::nullopt;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, *access.port);
        // Connecting gets 10 seconds at most, or what is left of the deadline when that is less.
        if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 10000))))
            return std::nullopt;
        response = exchange(socket, request, deadline);
    } else {
        QLocalSocket socket;
        socket.connectToServer(access.socket);
        if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 10000))))
            return std::nullopt;
        response = exchange(socket, request, deadline);
    }
    return response ? parse(*response) : std::nullopt;
}

} // namespace velmora
