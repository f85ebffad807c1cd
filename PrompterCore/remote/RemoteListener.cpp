#include "PrompterCore/remote/RemoteListener.h"

#include "PrompterCore/remote/RemoteLineServer.h"
#include "PrompterCore/remote/RemotePeers.h"
#include "PrompterCore/remote/RemoteTransport.h"

#include "platform/dnssd/DnsSdAdvertiser.h"
#include "platform/logging/Logging.h"

#include <QPointer>

namespace velmora {

RemoteListener::RemoteListener(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_peers(std::make_shared<RemotePeers>())
    , m_server(new RemoteLineServer(m_peers, clock))
{
    m_thread.setObjectName(QStringLiteral("corvane.velmora.remote.listener"));
    m_server->moveToThread(&m_thread);
    connect(m_server, &RemoteLineServer::connectionOpened, this, &RemoteListener::connectionOpened);
    connect(m_server, &RemoteLineServer::commandReceived, this, &RemoteListener::lineReceived);
    connect(m_server, &RemoteLineServer::connectionClosed, this, &RemoteListener::connectionClosed);
    m_thread.start();
}

RemoteListener::~RemoteListener()
{
    m_advertiser.reset();
    RemoteLineServer* server = m_server;
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void RemoteListener::setApprovalHandler(ApprovalHandler handler)
{
    m_approvalHandler = std::move(handler);
}

void RemoteListener::setUnapprovedConnectionTimeout(Clock::Duration timeout)
{
    m_unapprovedTimeout = timeout;
}

void RemoteListener::setListenAddress(const QHostAddress& address)
{
    m_listenAddress = address;
}

bool RemoteListener::isApproved(const QHostAddress& peer) const
{
    return m_peers->standing(peer) == RemotePeers::Standing::Approved;
}

quint64 RemoteListener::unapprovedLineCount() const
{
    return m_server->unapprovedLineCount();
}

quint64 RemoteListener::rateLimitedCount() const
{
    return m_server->rateLimitedCount();
}

Result<void> RemoteListener::start(const QString& serviceName)
{
    stop();
    m_serviceName = serviceName;
    std::optional<Result<RemoteLineServer::Listening>> listening;
    QMetaObject::invokeMethod(
        m_server, [&] { listening = m_server->listen(m_listenAddress); }, Qt::BlockingQueuedConnection);
    if (!*listening) {
        qCWarning(lcRemote).noquote() << "listener state: failed:" << listening->detail();
        return listening->forward<void>();
    }
    m_listening = true;
    m_port = listening->value().port;
    m_firstId = listening->value().firstId;
    qCInfo(lcRemote).noquote() << "listener state: ready on port" << m_port;
    advertise(serviceName);
    return Result<void>::success();
}

void RemoteListener::stop()
{
    if (!m_listening)
        return;
    m_listening = false;
    m_port = 0;
    m_advertiser.reset();
    QMetaObject::invokeMethod(m_server, &RemoteLineServer::close, Qt::QueuedConnection);
    qCInfo(lcRemote) << "listener state: cancelled";
    if (!m_connections.isEmpty()) {
        m_connections.clear();
        emit connectionsChanged();
    }
}

void RemoteListener::advertise(const QString& serviceName)
{
    m_advertiser = std::make_unique<DnsSdAdvertiser>();
    connect(m_advertiser.get(), &DnsSdAdvertiser::registered, this, [this](const QString& name) {
        qCInfo(lcRemote).noquote() << "service registration: advertised as" << name;
        emit advertised(name);
    });
    connect(m_advertiser.get(), &DnsSdAdvertiser::failed, this,
        [](const QString& reason) { qCWarning(lcRemote).noquote() << "service registration: failed:" << reason; });
    if (const Result<void> advertising
        = m_advertiser->advertise(serviceName, QString::fromLatin1(tindrelBonjourType), m_port);
        !advertising)
        qCWarning(lcRemote).noquote() << "service registration: failed:" << advertising.detail()
                                      << "(the listener serves without being advertised)";
}

void RemoteListener::connectionOpened(quint64 id, const QHostAddress& peer)
{
    // A connection of an earlier listen whose news arrived late is closed already.
    if (!m_listening || id < m_firstId)
        return;
    m_connections.insert(id, { peer });
    emit connectionsChanged();
    if (!isApproved(peer)) {
        // A handler that answers at once has decided before the first line is read.
        askApproval(peer);
        if (!m_connections.contains(id)) // refused
            return;
        if (!isApproved(peer))
            closeUnlessApproved(id, m_unapprovedTimeout);
    }
    QMetaObject::invokeMethod(m_server, [server = m_server, id] { server->startReading(id); });
}

void RemoteListener::lineReceived(quint64 id, RemoteCommand command)
{
    // Only lines of approved peers come here; a connection closed meanwhile sends nothing more.
    if (m_connections.contains(id))
        emit commandReceived(command);
}

void RemoteListener::connectionClosed(quint64 id)
{
    if (m_connections.remove(id))
        emit connectionsChanged();
}

void RemoteListener::askApproval(const QHostAddress& peer)
{
    if (m_asking.contains(peer))
        return;
    if (!m_approvalHandler) {
        qCWarning(lcRemote).noquote() << "no one to approve remote peer" << peer.toString()
                                      << "; its commands are dropped";
        return;
    }
    m_asking.insert(peer);
    qCInfo(lcRemote).noquote() << "asking whether remote peer" << peer.toString() << "may control the prompter";
    auto answered = std::make_shared<bool>(false);
    m_approvalHandler(peer, [self = QPointer(this), peer, answered](bool approved) {
        if (*answered || !self)
            return;
        *answered = true;
        self->answerApproval(peer, approved);
    });
}

void RemoteListener::answerApproval(const QHostAddress& peer, bool approved)
{
    m_asking.remove(peer);
    qCInfo(lcRemote).noquote() << "remote peer" << peer.toString() << (approved ? "approved" : "refused");
    m_peers->decide(peer, approved);
    if (approved)
        return;
    const QList<quint64> ids = m_connections.keys();
    for (quint64 id : ids) {
        if (m_connections.value(id).peer == peer)
            closeConnection(id);
    }
}

void RemoteListener::closeConnection(quint64 id)
{
    if (!m_connections.remove(id))
        return;
    QMetaObject::invokeMethod(m_server, [server = m_server, id] { server->closeConnection(id); });
    emit connectionsChanged();
}

// Counted from the opening, not from the last byte: a peer trickling bytes is closed on time too.
QCoro::Task<> RemoteListener::closeUnlessApproved(quint64 id, Clock::Duration after)
{
    QPointer<RemoteListener> self(this);
    co_await m_clock.sleep(after);
    if (!self)
        co_return;
    const auto connection = m_connections.constFind(id);
    if (connection == m_connections.cend() || isApproved(connection->peer))
        co_return;
    qCInfo(lcRemote).noquote() << "closing the connection of unapproved peer" << connection->peer.toString() << "after"
                               << std::chrono::duration_cast<std::chrono::seconds>(after).count() << "s";
    closeConnection(id);
}

} // namespace velmora
