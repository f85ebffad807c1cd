#pragma once

#include "PrompterCore/remote/RemoteCommand.h"

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace velmora {

// The TCP side of the remote listener, living on the listener's own thread: accepts at most
// eight connections at a time and reads each as a stream of command lines. Knows nothing of
// approval; RemoteListener decides what a command from a peer does. Connection ids are never
// reused while the server exists.
class RemoteLineServer : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 8;
    // A connection whose unfinished line grows past this is closed.
    static constexpr qsizetype maxPendingBytes = 1024;
    static constexpr qint64 readChunkBytes = 512;

    // A listen that began: its port, and the id its first connection will get.
    struct Listening {
        quint16 port = 0;
        quint64 firstId = 0;
    };

    explicit RemoteLineServer(QObject* parent = nullptr);
    ~RemoteLineServer() override;

    // Listens on `address` at a port the system picks, closing an earlier listen and its
    // connections first. Fails (Io) when no socket can be opened there.
    Result<Listening> listen(const QHostAddress& address);
    // Closes every connection and stops listening.
    void close();
    void closeConnection(quint64 id);

    // The command of one received line: the line must be valid UTF-8 and, once white space is
    // trimmed from both ends, exactly a raw value.
    static std::optional<RemoteCommand> commandFromLine(QByteArrayView line);

signals:
    void connectionOpened(quint64 id, const QHostAddress& peer);
    // Bytes arrived on the connection (before its lines are handled).
    void dataReceived(quint64 id);
    void commandReceived(quint64 id, RemoteCommand command);
    // Closed by the peer, by an error, for an overlong line, or on request.
    void connectionClosed(quint64 id);

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray buffer;
    };

    void accept();
    void read(quint64 id);
    void drop(quint64 id);

    std::unique_ptr<QTcpServer> m_server;
    std::map<quint64, Connection> m_connections;
    quint64 m_nextId = 1;
};

} // namespace velmora
