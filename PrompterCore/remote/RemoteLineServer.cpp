/*
 * Accepts TCP connections from remotes and turns their newline-ended text into commands. accept()
 * screens the peer and announces the connection, but nothing is read until startReading() is
 * called for its id; from then on read() passes chunks to takeLines(), which parses lines, and
 * withinRate() decides whether a command is emitted. Handlers carry the id and look the connection
 * up again, because drop() may have removed it meanwhile. The peer's standing is asked for at each
 * read, so a change takes effect on an open connection.
 */
#include "PrompterCore/remote/RemoteLineServer.h"

#include "PrompterCore/remote/RemoteTransport.h"

#include "platform/logging/Logging.h"

#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

// Every line and refused connection, for debugging a remote: off unless the logging rules ask
// for it ("corvane.velmora.remote.lines.debug=true"), as a flooding peer would flood the log too.
Q_LOGGING_CATEGORY(lcRemoteLines, "corvane.velmora.remote.lines", QtInfoMsg)

namespace velmora {

RemoteLineServer::RemoteLineServer(std::shared_ptr<const RemotePeers> peers, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_peers(std::move(peers))
    , m_clock(clock)
{
}

RemoteLineServer::~RemoteLineServer()
{
    close();
}

// Port 0 lets the system choose a free port, which is returned with the first id this listening
// will hand out. Ids run on across calls, so a smaller one belongs to an earlier listening.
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
    // Starts from the beginning each time, since drop() erases the entry and its signal may lead a
    // slot to remove others.
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
    m_server.reset();
}

void RemoteLineServer::closeConnection(quint64 id)
{
    if (m_connections.count(id))
        drop(id);
}

void RemoteLineServer::startReading(quint64 id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second.reading)
        return;
    found->second.reading = true;
    // This may drop the connection, so `found` must not be used afterwards.
    read(id);
    // A peer that sent its lines and closed before it was seen: its lines counted above.
    const auto still = m_connections.find(id);
    if (still != m_connections.end() && still->second.peerClosed)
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
    // Trimming lets a line ended by CR LF count: "toggle\r" is read as toggle.
    return fromRawValue<RemoteCommand>(QStringView(text).trimmed());
}

bool RemoteLineServer::admits(const QHostAddress& peer, RemotePeers::Standing standing) const
{
    if (standing == RemotePeers::Standing::Refused || int(m_connections.size()) >= maxConnections)
        return false;
    if (standing == RemotePeers::Standing::Approved)
        return true;
    // Standings are asked afresh, so a peer approved since it connected no longer counts here.
    // With limits of, say, 8 in all and 2 reserved, a sixth unapproved connection is admitted and
    // a seventh is not.
    const auto unapproved = std::count_if(m_connections.cbegin(), m_connections.cend(),
        [&](const auto& entry) { return m_peers->standing(entry.second.peer) != RemotePeers::Standing::Approved; });
    qCDebug(lcRemoteLines).noquote() << "peer" << peer.toString() << "finds" << unapproved
                                     << "connections of peers that are not approved";
    return unapproved < maxConnections - reservedForApproved;
}

void RemoteLineServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // As a child of the server, the socket would be deleted outright by m_server.reset() in
        // close(), ahead of its deferred deletion.
        socket->setParent(this);
        const QHostAddress peer = RemotePeers::normalised(socket->peerAddress());
        if (peer.isNull() || !admits(peer, m_peers->standing(peer))) {
            if (peer.isNull())
                qCInfo(lcRemote) << "closed a remote connection without a peer address";
            else
                qCDebug(lcRemoteLines).noquote() << "closed a connection of" << peer.toString() << "at once";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A full buffer stops Qt reading from the network, so a peer waiting for startReading()
        // cannot make it grow further.
        socket->setReadBufferSize(socketBufferBytes);
        applyRemoteTransportOptions(*socket);
        const quint64 id = m_nextId++;
        Connection connection;
        connection.socket = socket;
        connection.peer = peer;
        connection.refilledAt = m_clock.elapsed();
        m_connections.emplace(id, std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { read(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] {
            const auto found = m_connections.find(id);
            if (found == m_connections.end())
                return;
            if (!found->second.reading) {
                found->second.peerClosed = true; // read once the listener has seen it
                return;
            }
            // Lines that arrived with the end of the stream still count.
            read(id);
            if (m_connections.count(id))
                drop(id);
        });
        // Emitted last, when the entry and its handlers exist, so a slot may call startReading()
        // or closeConnection() directly.
        emit connectionOpened(id, peer);
    }
}

void RemoteLineServer::read(quint64 id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || !found->second.reading)
        return;
    Connection& connection = found->second;
    const RemotePeers::Standing standing = m_peers->standing(connection.peer);
    if (standing == RemotePeers::Standing::Refused) {
        drop(id);
        return;
    }
    const bool approved = standing == RemotePeers::Standing::Approved;
    char chunk[readChunkBytes];
    for (;;) {
        const qint64 count = connection.socket->read(chunk, readChunkBytes);
        if (count <= 0)
            return;
        if (!takeLines(connection, id, QByteArrayView(chunk, count), approved)) {
            qCInfo(lcRemote).noquote() << "closed a connection of" << connection.peer.toString() << "for a line over"
                                       << maxLineBytes << "bytes";
            drop(id);
            return;
        }
    }
}

// Given "tog" and then "gle\nback\n" from an approved peer, the first call leaves "tog" pending;
// the second completes toggle and parses back straight from the chunk without copying. False means
// a line is too long and the caller must drop the connection.
bool RemoteLineServer::takeLines(Connection& connection, quint64 id, QByteArrayView data, bool approved)
{
    qsizetype start = 0;
    for (qsizetype end; (end = data.indexOf('\n', start)) >= 0; start = end + 1) {
        const QByteArrayView piece = data.sliced(start, end - start);
        if (connection.pending.size() + piece.size() > maxLineBytes)
            return false;
        // Lines of an unapproved peer are counted and discarded, yet the length limit above still
        // holds for them.
        if (!approved) {
            m_unapprovedLines.fetch_add(1, std::memory_order_relaxed);
            connection.pending.clear();
            continue;
        }
        std::optional<RemoteCommand> command;
        if (connection.pending.isEmpty()) {
            command = commandFromLine(piece);
        } else {
            connection.pending += piece;
            command = commandFromLine(connection.pending);
            connection.pending.clear();
        }
        qCDebug(lcRemoteLines) << "line of connection" << id << (command ? rawValue(*command) : QStringLiteral("?"));
        if (command && withinRate(connection, id))
            emit commandReceived(id, *command);
    }
    const QByteArrayView rest = data.sliced(start);
    // The unfinished tail is limited too, or a peer that never sends a newline could fill memory.
    if (connection.pending.size() + rest.size() > maxLineBytes)
        return false;
    connection.pending += rest;
    return true;
}

// A token bucket refilled by elapsed time, holding at most one second's worth. At a rate of 20,
// for example, an allowance of 0.4 grows to 1.4 after 50 ms; the command passes and leaves 0.4.
bool RemoteLineServer::withinRate(Connection& connection, quint64 id)
{
    const Clock::Duration now = m_clock.elapsed();
    const double seconds = std::chrono::duration<double>(now - connection.refilledAt).count();
    connection.allowance = std::min<double>(commandsPerSecond, connection.allowance + seconds * commandsPerSecond);
    connection.refilledAt = now;
    if (connection.allowance >= 1) {
        connection.allowance -= 1;
        connection.limitLogged = false;
        return true;
    }
    m_rateLimited.fetch_add(1, std::memory_order_relaxed);
    // One log line per run of excess: the flag clears when a command passes again.
    if (!connection.limitLogged) {
        connection.limitLogged = true;
        qCInfo(lcRemote) << "connection" << id << "sends more than" << commandsPerSecond
                         << "commands a second; the excess is dropped";
    }
    return false;
}

// The id must exist. It is taken by value because close() passes the key of the very entry erased
// here. The entry goes first, so slots of connectionClosed find it gone.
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
