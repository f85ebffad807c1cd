#pragma once

#include "PrompterCore/remote/RemoteCommand.h"
#include "PrompterCore/remote/RemotePeers.h"

#include "platform/clock/Clock.h"
#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace velmora {

// The TCP side of the remote listener, living on the listener's own thread. It accepts at most
// eight connections at a time, of which peers that are not approved may hold only six, so an
// approved remote always finds a slot; a connection without a peer address or from a refused
// peer is closed at once.
//
// A new connection is not read until the listener has seen it (startReading), so a peer
// approved at that moment loses no line. From then on every line is handled here: a line of a
// peer that is not approved is dropped on this thread and only counted, and at most
// `commandsPerSecond` commands a second (after a burst of as many) of one connection reach the
// listener; the rest are dropped. A line, however its bytes were split, may hold at most
// `maxLineBytes` bytes: a longer one closes the connection. Connection ids are never reused
// while the server exists.
class RemoteLineServer : public QObject {
    Q_OBJECT

public:
    static constexpr int maxConnections = 8;
    // Slots that only an approved peer may take.
    static constexpr int reservedForApproved = 2;
    static constexpr qsizetype maxLineBytes = 1024;
    static constexpr qint64 readChunkBytes = 512;
    // How much of a connection's input is held here at a time; the rest waits in the system.
    static constexpr qint64 socketBufferBytes = 4096;
    static constexpr int commandsPerSecond = 20;

    // A listen that began: its port, and the id its first connection will get.
    struct Listening {
        quint16 port = 0;
        quint64 firstId = 0;
    };

    // `peers` is shared with the listener; `clock` paces the commands (read on this thread).
    RemoteLineServer(std::shared_ptr<const RemotePeers> peers, Clock& clock, QObject* parent = nullptr);
    ~RemoteLineServer() override;

    // Listens on `address` at a port the system picks, closing an earlier listen and its
    // connections first. Fails (Io) when no socket can be opened there.
    Result<Listening> listen(const QHostAddress& address);
    // Closes every connection and stops listening.
    void close();
    void closeConnection(quint64 id);
    // Starts reading a connection the listener has registered.
    void startReading(quint64 id);

    // Lines dropped because their peer was not approved, and commands dropped over the rate
    // limit, since the server was made. Safe from any thread.
    quint64 unapprovedLineCount() const { return m_unapprovedLines.load(std::memory_order_relaxed); }
    quint64 rateLimitedCount() const { return m_rateLimited.load(std::memory_order_relaxed); }

    // The command of one received line: the line must be valid UTF-8 and, once white space is
    // trimmed from both ends, exactly a raw value.
    static std::optional<RemoteCommand> commandFromLine(QByteArrayView line);

signals:
    // `peer` is normalised and never null.
    void connectionOpened(quint64 id, const QHostAddress& peer);
    // A command of an approved peer, within the rate limit.
    void commandReceived(quint64 id, RemoteCommand command);
    // Closed by the peer, by an error, for an overlong line, or on request.
    void connectionClosed(quint64 id);

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QHostAddress peer;
        QByteArray pending; // the unfinished line
        bool reading = false;
        bool peerClosed = false;
        // Rate limit: commands that may still pass, refilled with time.
        double allowance = commandsPerSecond;
        Clock::Duration refilledAt {};
        bool limitLogged = false;
    };

    void accept();
    bool admits(const QHostAddress& peer, RemotePeers::Standing standing) const;
    void read(quint64 id);
    // Handles the complete lines of `data` (the pending line first); false when a line was too
    // long and the connection must close.
    bool takeLines(Connection& connection, quint64 id, QByteArrayView data, bool approved);
    bool withinRate(Connection& connection, quint64 id);
    void drop(quint64 id);

    std::shared_ptr<const RemotePeers> m_peers;
    Clock& m_clock;
    std::unique_ptr<QTcpServer> m_server;
    std::map<quint64, Connection> m_connections;
    quint64 m_nextId = 1;
    std::atomic<quint64> m_unapprovedLines { 0 };
    std::atomic<quint64> m_rateLimited { 0 };
};

} // namespace velmora
