/*
 * Passes URLs from a later start of the program to the running instance over a local socket. The
 * running side calls listen(); accept() then checks each peer's user, registers it in m_peers and
 * starts its time limit, and read() collects lines until an empty one completes the message.
 * Presence in m_peers means that a peer is still unanswered: both the success path and refuse()
 * remove it before they reply, so a late timer or further bytes find nothing to act on. The later
 * start uses the blocking handOver(), which needs no channel object.
 */
#include "app/shell/InstanceChannel.h"

#include "app/shell/LaunchFlags.h"

#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

namespace {

// The user id of the process at the other end of a unix socket; none when it cannot be asked.
std::optional<uid_t> peerUser(qintptr descriptor)
{
    // The kernel supplies these credentials, so they do not depend on anything the peer sends.
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace

QString InstanceChannel::socketPath(const QString& dataDir)
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    // The path is made absolute and cleaned first, so "/data/x" and "/data/y/../x" give the same
    // key. Sixteen hex digits keep the socket name short however long the folder's path is.
    const QByteArray key
        = QCryptographicHash::hash(QDir::cleanPath(QDir(dataDir).absolutePath()).toUtf8(), QCryptographicHash::Sha256)
              .toHex()
              .left(16);
    return runtime + QStringLiteral("/velmora-") + QString::fromLatin1(key) + QStringLiteral(".socket");
}

InstanceChannel::InstanceChannel(QString path, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_clock(clock)
{
    // Must be set before listen(), which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody waits long in line: a start hands over its URLs and exits.
    m_server.setMaxPendingConnections(8);
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel()
{
    m_server.close();
}

Result<void> InstanceChannel::listen()
{
    // A socket file left behind would make listen() fail because the address is in use.
    QLocalServer::removeServer(m_path);
    if (!m_server.listen(m_path))
        return Result<void>::failure(CommonFailure::Io, m_server.errorString());
    return {};
}

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The map is keyed by the raw pointer, so an entry must not outlive its socket. The
        // pointer serves only as a key here, since the socket is already being destroyed.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_peers.remove(socket); });
        const std::optional<uid_t> user = peerUser(socket->socketDescriptor());
        if (!user || *user != ::getuid()) {
            refuse(socket, QStringLiteral("a peer of another user"));
            continue;
        }
        m_peers.insert(socket, Peer { socket, {}, {} });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        detach(closeWhenLate(socket), this);
        // Bytes may have arrived before readyRead was connected, and no signal would follow for
        // them.
        read(socket);
    }
}

void InstanceChannel::read(QLocalSocket* socket)
{
    const auto found = m_peers.find(socket);
    if (found == m_peers.end())
        return;
    Peer& peer = *found;
    // Never more than one line (and its end) past what may be kept.
    peer.pending += socket->read(maxUrlLength + 1 - peer.pending.size());
    for (;;) {
        // Each round takes one complete line off the front of `pending`, or fetches more bytes
        // when it holds none.
        const qsizetype end = peer.pending.indexOf('\n');
        if (end < 0) {
            // A line of 2048 bytes and its newline just fit in the 2049 bytes kept; that many
            // without a newline is too long.
            if (peer.pending.size() > maxUrlLength)
                return refuse(socket, QStringLiteral("an over-long line"));
            // The capped read can leave bytes in the socket that no new signal announces. If three
            // lines of 1000 bytes arrive together with the ending empty line (3004 bytes), the
            // first read takes 2049; once two lines are consumed, 47 bytes remain and this read
            // fetches the other 955.
            if (socket->bytesAvailable() > 0)
                peer.pending += socket->read(maxUrlLength + 1 - peer.pending.size());
            if (peer.pending.indexOf('\n') < 0)
                return;
            continue;
        }
        const QByteArray line = peer.pending.left(end);
        peer.pending.remove(0, end + 1);
        if (line.isEmpty()) {
            // Copied because `peer` refers into the map and dangles after the removal.
            const QList<QUrl> urls = peer.urls;
            m_peers.remove(socket);
            socket->write("ok\n");
            socket->disconnectFromServer();
            emit activated(urls);
            return;
        }
        const QString text = QString::fromUtf8(line);
        // The count is tested before appending, so the 17th URL refuses the whole message,
        // including the 16 already collected.
        if (line.size() > maxUrlLength || peer.urls.size() >= maxUrls || !LaunchFlags::isOwnUrl(text))
            return refuse(socket, QStringLiteral("a message that is not a list of the application's URLs"));
        peer.urls.append(QUrl(text, QUrl::StrictMode));
    }
}

void InstanceChannel::refuse(QLocalSocket* socket, const QString& why)
{
    qCWarning(lcApp).noquote() << "refused a handover:" << why;
    // Does nothing for a peer of another user, which was never registered.
    m_peers.remove(socket);
    socket->write("refused\n");
    socket->disconnectFromServer();
    emit refused(why);
}

QCoro::Task<> InstanceChannel::closeWhenLate(QPointer<QLocalSocket> socket)
{
    // The channel or the socket may be destroyed during the sleep, so both are checked through
    // guarded pointers before anything else is touched.
    const QPointer<InstanceChannel> self(this);
    co_await m_clock.sleep(handoverTimeout);
    if (self && socket && self->m_peers.contains(socket.data()))
        self->refuse(socket, QStringLiteral("a message that did not end in time"));
}

Result<void, HandoverFailure> InstanceChannel::handOver(const QString& path, const QList<QUrl>& urls, int timeoutMs)
{
    using Outcome = Result<void, HandoverFailure>;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return Outcome::failure(HandoverFailure::Unavailable, socket.errorString());
    QByteArray message;
    // The encoded form holds no raw newline, so each URL stays on one line. Without URLs the
    // message is a single newline, which the instance reports as an empty list.
    for (const QUrl& url : urls)
        message += url.toEncoded() + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Outcome::failure(HandoverFailure::Unavailable, socket.errorString());
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    // Picks up what is still buffered when the wait ended because the instance closed the
    // connection.
    answer += socket.readAll();
    if (answer.startsWith("ok\n"))
        return {};
    if (answer.startsWith("refused\n"))
        return Outcome::failure(HandoverFailure::Refused, QStringLiteral("the running instance refused the URLs"));
    return Outcome::failure(HandoverFailure::Unavailable, QStringLiteral("the running instance did not answer"));
}

} // namespace velmora
