/*
 * Turns browse results into a sorted peer list and carries commands to one chosen peer over TCP.
 * connectToPeer() drops the old connection, then either opens a socket at once or resolves the
 * service first; send() queues lines until a socket exists, and open() flushes them in order. Each
 * attempt has its own shared Connection, which the handlers hold weakly, so a late result from a
 * replaced attempt finds nothing to act on. Its owner pointer decides whether state is still
 * reported.
 */
#include "PrompterCore/remote/RemoteClient.h"

#include "PrompterCore/remote/RemoteTransport.h"

#include "platform/dnssd/DnsSdBrowser.h"
#include "platform/dnssd/DnsSdResolver.h"
#include "platform/logging/Logging.h"

#include <QTcpSocket>

#include <algorithm>

namespace velmora {

namespace {

// Qt objects whose signals may be on the stack when they are dropped.
struct DeleteLater {
    // Disconnecting first keeps the object silent while it waits for the event loop; deleting it
    // at once could destroy it inside its own signal handler.
    void operator()(QObject* object) const
    {
        QObject::disconnect(object, nullptr, nullptr, nullptr);
        object->deleteLater();
    }
};

} // namespace

struct RemoteClient::Connection {
    RemoteClient* owner = nullptr; // none once the client is going away
    Peer peer;
    std::unique_ptr<DnsSdResolver, DeleteLater> resolver;
    std::unique_ptr<QTcpSocket, DeleteLater> socket;
    QByteArray unsent; // lines sent while the service is being resolved

    void report(bool usable) const
    {
        if (owner)
            emit owner->connectionStateChanged(peer, usable);
    }

    static void open(const std::shared_ptr<Connection>& connection, const QHostAddress& host, quint16 port)
    {
        connection->socket.reset(new QTcpSocket);
        QTcpSocket* socket = connection->socket.get();
        // The socket's handlers belong to an object the connection owns, so a strong pointer in
        // them would form a cycle and keep both alive.
        const std::weak_ptr<Connection> weak = connection;
        QObject::connect(socket, &QTcpSocket::connected, socket, [weak, socket] {
            applyRemoteTransportOptions(*socket);
            if (const auto alive = weak.lock())
                alive->report(true);
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [weak] {
            if (const auto alive = weak.lock())
                alive->report(false);
        });
        socket->connectToHost(host, port);
        // connectToHost() opens the device, so writing must come after it; the socket buffers
        // these lines until it is connected.
        if (!connection->unsent.isEmpty())
            socket->write(std::exchange(connection->unsent, {}));
    }
};

RemoteClient::RemoteClient(QObject* parent)
    : QObject(parent)
{
}

// A handler further up the stack may briefly hold the connection after this, and a cleared owner
// stops report() from reaching the destroyed client.
RemoteClient::~RemoteClient()
{
    // Torn down without reporting.
    if (m_connection)
        m_connection->owner = nullptr;
}

QList<RemoteClient::Peer> RemoteClient::sortedPeers(const QList<DnsSdServiceInstance>& services)
{
    QList<Peer> peers;
    peers.reserve(services.size());
    for (const DnsSdServiceInstance& service : services)
        peers.append({ service.name, service.name, Endpoint::forService(service) });
    // Composed and decomposed spellings of an accented name compare equal, and equal names keep
    // the browse order. The comparison is case-sensitive: "Zoe" sorts before "anna".
    std::stable_sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) {
        return a.name.normalized(QString::NormalizationForm_C) < b.name.normalized(QString::NormalizationForm_C);
    });
    return peers;
}

void RemoteClient::startBrowsing()
{
    stopBrowsing();
    m_browser = std::make_unique<DnsSdBrowser>();
    QObject::connect(m_browser.get(), &DnsSdBrowser::servicesChanged, this,
        [this](const QList<DnsSdServiceInstance>& services) { emit peersChanged(sortedPeers(services)); });
    QObject::connect(m_browser.get(), &DnsSdBrowser::failed, this,
        [](const QString& error) { qCWarning(lcRemote).noquote() << "browsing failed:" << error; });
    if (const Result<void> browsing = m_browser->browse(QString::fromLatin1(tindrelBonjourType)); !browsing)
        qCWarning(lcRemote).noquote() << "browsing failed:" << browsing.detail();
}

void RemoteClient::stopBrowsing()
{
    // The default deleter of m_browser would delete at once, so ownership is released to the
    // deferred one.
    if (m_browser)
        DeleteLater()(m_browser.release());
}

void RemoteClient::connectToPeer(const Peer& peer)
{
    disconnectFromPeer();
    auto connection = std::make_shared<Connection>();
    connection->owner = this;
    connection->peer = peer;
    m_connection = connection;

    const Endpoint& endpoint = peer.endpoint;
    // A null host marks an endpoint made from a service, which has no address until it is
    // resolved.
    if (!endpoint.host.isNull()) {
        Connection::open(connection, endpoint.host, endpoint.port);
        return;
    }
    connection->resolver.reset(new DnsSdResolver);
    const std::weak_ptr<Connection> weak = connection;
    QObject::connect(connection->resolver.get(), &DnsSdResolver::resolved, connection->resolver.get(),
        [weak](const QHostAddress& host, quint16 port) {
            if (const auto alive = weak.lock())
                Connection::open(alive, host, port);
        });
    QObject::connect(
        connection->resolver.get(), &DnsSdResolver::failed, connection->resolver.get(), [weak](const QString& error) {
            qCWarning(lcRemote).noquote() << "resolving failed:" << error;
            if (const auto alive = weak.lock())
                alive->report(false);
        });
    if (const Result<void> resolving = connection->resolver->resolve(endpoint.service); !resolving) {
        qCWarning(lcRemote).noquote() << "resolving failed:" << resolving.detail();
        connection->report(false);
    }
}

void RemoteClient::send(RemoteCommand command)
{
    if (!m_connection)
        return;
    const QByteArray line = rawValue(command).toUtf8() + '\n';
    if (m_connection->socket)
        m_connection->socket->write(line);
    else
        m_connection->unsent += line;
}

void RemoteClient::disconnectFromPeer()
{
    // Cleared before the report so that a slot calling send() finds no connection; the local
    // pointer keeps it alive until the report is done.
    const std::shared_ptr<Connection> connection = std::exchange(m_connection, nullptr);
    if (!connection)
        return;
    connection->resolver.reset();
    if (connection->socket) {
        QTcpSocket* socket = connection->socket.get();
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        connection->socket.reset();
    }
    connection->report(false);
}

} // namespace velmora
