/*
 * Holds the main-thread half of the remote control: it decides which peers may send commands,
 * while the line server does the socket work on a second thread. The server's signals arrive
 * queued, so they can be late; connection ids are checked against m_connections, and news of an id
 * no longer there is ignored. A connection from an undecided peer raises a question and is watched
 * for idleness until the answer lands in the approved or refused set. Calls to the server are
 * posted to its thread, and wait only where a result or its deletion is needed.
 */
#include "PrompterCore/remote/RemoteListener.h"

#include "PrompterCore/remote/RemoteLineServer.h"
#include "PrompterCore/remote/RemoteTransport.h"

#include "platform/dnssd/DnsSdAdvertiser.h"
#include "platform/logging/Logging.h"

#include <QPointer>

namespace velmora {

namespace {

// One address per peer, whether it reached a dual-stack socket as IPv4 or as IPv4-mapped IPv6.
QHostAddress normalised(const QHostAddress& address)
{
    // toIPv4Address also succeeds for an IPv4-mapped IPv6 address, so both forms become the same
    // key in the peer sets.
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

RemoteListener::RemoteListener(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_server(new RemoteLineServer)
{
    m_thread.setObjectName(QStringLiteral("corvane.velmora.remote.listener"));
    // The server has no parent because a child object cannot be moved to another thread. Its
    // signals are queued to this thread, so the handlers use the members without a lock.
    m_server->moveToThread(&m_thread);
    connect(m_server, &RemoteLineServer::connectionOpened, this, &RemoteListener::connectionOpened);
    connect(m_server, &RemoteLineServer::dataReceived, this, &RemoteListener::dataReceived);
    connect(m_server, &RemoteLineServer::commandReceived, this, &RemoteListener::lineReceived);
    connect(m_server, &RemoteLineServer::connectionClosed, this, &RemoteListener::connectionClosed);
    m_thread.start();
}

RemoteListener::~RemoteListener()
{
    m_advertiser.reset();
    RemoteLineServer* server = m_server;
    // The server is deleted on its own thread while that event loop still runs; after quit() this
    // blocking call would never return. Calls posted earlier run first, so none of them meets a
    // deleted server.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void RemoteListener::setApprovalHandler(ApprovalHandler handler)
{
    m_approvalHandler = std::move(handler);
}

void RemoteListener::setUnapprovedIdleTimeout(Clock::Duration timeout)
{
    m_idleTimeout = timeout;
}

void RemoteListener::setListenAddress(const QHostAddress& address)
{
    m_listenAddress = address;
}

bool RemoteListener::isApproved(const QHostAddress& peer) const
{
    return m_approved.contains(normalised(peer));
}

Result<void> RemoteListener::start(const QString& serviceName)
{
    // stop() merely posts its close, but that is queued ahead of the listen call below and so
    // cannot close the new listen.
    stop();
    m_serviceName = serviceName;
    std::optional<Result<RemoteLineServer::Listening>> listening;
    // Blocking lets the lambda fill the local by reference. Calling start() from the server's
    // thread would deadlock.
    QMetaObject::invokeMethod(
        m_server, [&] { listening = m_server->listen(m_listenAddress); }, Qt::BlockingQueuedConnection);
    if (!*listening) {
        qCWarning(lcRemote).noquote() << "listener state: failed:" << listening->detail();
        return listening->forward<void>();
    }
    m_listening = true;
    m_port = listening->value().port;
    // News of a connection accepted meanwhile waits in the event loop, so its handler sees this
    // value. If an earlier listen used ids 1 to 4, this is 5, and late news of 4 is turned away.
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
    // Emptied at once rather than as the server closes each socket: the later connectionClosed
    // calls find no id, so the change is signalled once. The approved and refused sets stay.
    if (!m_connections.isEmpty()) {
        m_connections.clear();
        emit connectionsChanged();
    }
}

void RemoteListener::advertise(const QString& serviceName)
{
    m_advertiser = std::make_unique<DnsSdAdvertiser>();
    // Connected before advertise() is called, so an outcome reported during that call is not
    // missed.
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

void RemoteListener::connectionOpened(quint64 id, const QHostAddress& address)
{
    // A connection of an earlier listen whose news arrived late is closed already.
    if (!m_listening || id < m_firstId)
        return;
    const QHostAddress peer = normalised(address);
    // A refused peer's connection never enters m_connections, so connectionsChanged is not emitted
    // for it.
    if (m_refused.contains(peer)) {
        QMetaObject::invokeMethod(m_server, [server = m_server, id] { server->closeConnection(id); });
        return;
    }
    // Must come before askApproval(): the handler may refuse at once, and answerApproval() can
    // close only connections found here. closeWhenIdle() then finds the id gone and returns.
    m_connections.insert(id, { peer, m_clock.elapsed() });
    emit connectionsChanged();
    if (m_approved.contains(peer))
        return;
    askApproval(peer);
    closeWhenIdle(id);
}

void RemoteListener::dataReceived(quint64 id)
{
    const auto connection = m_connections.find(id);
    if (connection != m_connections.end())
        connection->lastActivity = m_clock.elapsed();
}

void RemoteListener::lineReceived(quint64 id, RemoteCommand command)
{
    // A command still queued when its connection was removed ends here, so none is signalled after
    // stop().
    const auto connection = m_connections.constFind(id);
    if (connection == m_connections.cend())
        return;
    if (!m_approved.contains(connection->peer)) {
        qCDebug(lcRemote).noquote() << "dropped" << rawValue(command) << "from unapproved peer"
                                    << connection->peer.toString();
        emit commandDropped(connection->peer, command);
        return;
    }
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
    // The peer is not marked as asked, so its next connection tries again once a handler is set.
    if (!m_approvalHandler) {
        qCWarning(lcRemote).noquote() << "no one to approve remote peer" << peer.toString()
                                      << "; its commands are dropped";
        return;
    }
    // Marked before the handler runs, because a reply given at once removes the mark; the other
    // order would leave the peer marked for good.
    m_asking.insert(peer);
    qCInfo(lcRemote).noquote() << "asking whether remote peer" << peer.toString() << "may control the prompter";
    // Copies of the reply share this flag, so a second call through another copy is ignored too.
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
    if (approved) {
        m_approved.insert(peer);
        return;
    }
    m_refused.insert(peer);
    // A copy of the keys, since closeConnection() removes entries from the hash during the loop.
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

QCoro::Task<> RemoteListener::closeWhenIdle(quint64 id)
{
    QPointer<RemoteListener> self(this);
    for (;;) {
        // Looked up afresh each round, as the hash may have changed during the sleep.
        const auto connection = m_connections.constFind(id);
        if (connection == m_connections.cend() || m_approved.contains(connection->peer))
            co_return;
        // With a 30 s timeout and activity at 0 s, the first sleep ends at 30 s. If data came at
        // 12 s, the due time is then 42 s and it sleeps 12 s more.
        const Clock::Duration due = connection->lastActivity + m_idleTimeout;
        const Clock::Duration now = m_clock.elapsed();
        if (now >= due) {
            qCInfo(lcRemote).noquote() << "closing idle connection of unapproved peer" << connection->peer.toString();
            closeConnection(id);
            co_return;
        }
        co_await m_clock.sleep(due - now);
        // The listener may have been destroyed during the sleep, so this check precedes any use of
        // a member.
        if (!self)
            co_return;
    }
}

} // namespace velmora
