#include "PrompterCore/remote/RemoteLineServer.h"

#include "PrompterCore/remote/RemoteTransport.h"

#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

namespace velmora {

RemoteLineServer::RemoteLineServer(QObject* parent)
    : QObject(parent)
{
}

RemoteLineServer::~RemoteLineServer()
{
    close();
}

Result<RemoteLineServer::Listening> RemoteLineServer::listen(const QHostAddress& address)
{
    close();
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(address, 0))
        return Result<Listening>::failure(CommonFailure::Io, server->errorString());
    connect(server.get(), &QTcpServer::newConnection, this, &RemoteLineServer::accept);
    const Listening listening { server->serverPort(), m_nextId };
    m_server = std::move(server);
    return listening;
}

void RemoteLineServer::close()
{
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
    m_server.reset();
}

void RemoteLineServer::closeConnection(quint64 id)
{
    if (m_connections.count(id))
        drop(id);
}

std::optional<RemoteCommand> RemoteLineServer::commandFromLine(QByteArrayView line)
{
    // Strict: an initial byte-order mark stays in the text and invalid bytes reject the line.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    return fromRawValue<RemoteCommand>(QStringView(text).trimmed());
}

void RemoteLineServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (int(m_connections.size()) >= maxConnections) {
            socket->close();
            socket->deleteLater();
            continue;
        }
        applyRemoteTransportOptions(*socket);
        const quint64 id = m_nextId++;
        m_connections[id] = Connection { socket, {} };
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] {
            // Lines that arrived with the end of the stream still count.
            read(id);
            if (m_connections.count(id))
                drop(id);
        });
        emit connectionOpened(id, socket->peerAddress());
        if (socket->bytesAvailable() > 0)
            read(id);
    }
}

void RemoteLineServer::read(quint64 id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    Connection& connection = found->second;
    if (connection.socket->bytesAvailable() <= 0)
        return;
    emit dataReceived(id);
    while (connection.socket->bytesAvailable() > 0) {
        connection.buffer += connection.socket->read(readChunkBytes);
        qsizetype newline;
        while ((newline = connection.buffer.indexOf('\n')) >= 0) {
            const std::optional<RemoteCommand> command
                = commandFromLine(QByteArrayView(connection.buffer).first(newline));
            connection.buffer.remove(0, newline + 1);
            if (command)
                emit commandReceived(id, *command);
        }
        if (connection.buffer.size() > maxPendingBytes) {
            drop(id);
            return;
        }
    }
}

void RemoteLineServer::drop(quint64 id)
{
    const auto found = m_connections.find(id);
    QTcpSocket* socket = found->second.socket;
    m_connections.erase(found);
    // Closing emits disconnected at once; this connection is finished with already.
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
    emit connectionClosed(id);
}

} // namespace velmora
