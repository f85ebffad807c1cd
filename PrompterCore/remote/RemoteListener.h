#pragma once

#include "PrompterCore/remote/RemoteCommand.h"

#include "platform/clock/Clock.h"
#include "platform/foundation/Result.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QThread>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace velmora {

class DnsSdAdvertiser;
class RemoteLineServer;
class RemotePeers;

// Receives remote-control commands from other devices: a TCP server on a thread of its own
// ("corvane.velmora.remote.listener") that reads each connection as lines of command raw values,
// advertised over DNS-SD as "_tindrel._tcp" under the service name given to start(). Without a
// DNS-SD daemon the advertising fails with a log line and the listener serves all the same.
//
// The line protocol is unchanged, so every existing remote works, but a peer must be approved
// first: the first connection from a peer address asks the approval handler; lines from a peer
// that is not approved are dropped on the listener's thread, never handed to this one; and its
// connections are closed a fixed time after they opened (the unapproved connection timeout),
// whatever they send, so they cannot hold the connection slots. They never take the last slots
// either: an approved peer always finds one. An answer lasts as long as the listener, across
// stop() and start(); a refused peer is not asked again and its connections are closed at once.
// The commands of one connection are rate-limited (see RemoteLineServer).
//
// The listener object, its approval handler and its signals belong to the thread that creates it
// (the main thread); the timeout and the rate limit run on the injected Clock.
class RemoteListener : public QObject {
    Q_OBJECT

public:
    using ApprovalReply = std::function<void(bool approved)>;
    // Asks the user whether `peer` may drive the prompter; `reply` may be called at once or
    // later, on the listener's thread; only the first reply counts.
    using ApprovalHandler = std::function<void(const QHostAddress& peer, ApprovalReply reply)>;

    static constexpr Clock::Duration defaultUnapprovedConnectionTimeout = std::chrono::seconds(30);

    explicit RemoteListener(Clock& clock, QObject* parent = nullptr);
    ~RemoteListener() override;

    // Without a handler no peer is ever approved. A handler rather than a signal: every question
    // gets exactly one answer, from the one place that asks the user.
    void setApprovalHandler(ApprovalHandler handler);
    // How long a connection of a peer that is not approved may stay open. Applies to
    // connections opened afterwards.
    void setUnapprovedConnectionTimeout(Clock::Duration timeout);
    Clock::Duration unapprovedConnectionTimeout() const { return m_unapprovedTimeout; }
    // Where to listen; every address by default. Takes effect at the next start().
    void setListenAddress(const QHostAddress& address);

    // Listens on a port the system picks and advertises it as `serviceName`, replacing an
    // earlier start. Fails (Io, with the system's reason) when no socket can be opened; nothing
    // is kept then. Every command of an approved peer is then signalled by commandReceived.
    Result<void> start(const QString& serviceName);
    // Closes every connection, stops listening and withdraws the advertisement.
    void stop();

    bool isListening() const { return m_listening; }
    // The name given to the last start().
    const QString& serviceName() const { return m_serviceName; }
    quint16 port() const { return m_port; }
    int connectionCount() const { return int(m_connections.size()); }
    bool isApproved(const QHostAddress& peer) const;
    // Lines dropped on the listener's thread because their peer was not approved, and commands
    // dropped over the rate limit, since the listener was made.
    quint64 unapprovedLineCount() const;
    quint64 rateLimitedCount() const;

signals:
    // A command from an approved peer, in order of arrival.
    void commandReceived(RemoteCommand command);
    void connectionsChanged();
    // The service is advertised under `name` (another name than the one given after a collision).
    void advertised(const QString& name);

private:
    struct Connection {
        QHostAddress peer;
    };

    void advertise(const QString& serviceName);
    void connectionOpened(quint64 id, const QHostAddress& peer);
    void lineReceived(quint64 id, RemoteCommand command);
    void connectionClosed(quint64 id);
    void askApproval(const QHostAddress& peer);
    void answerApproval(const QHostAddress& peer, bool approved);
    void closeConnection(quint64 id);
    QCoro::Task<> closeUnlessApproved(quint64 id, Clock::Duration after);

    Clock& m_clock;
    std::shared_ptr<RemotePeers> m_peers;
    QThread m_thread;
    RemoteLineServer* m_server = nullptr; // lives on m_thread
    std::unique_ptr<DnsSdAdvertiser> m_advertiser;

    ApprovalHandler m_approvalHandler;
    Clock::Duration m_unapprovedTimeout = defaultUnapprovedConnectionTimeout;
    QHostAddress m_listenAddress { QHostAddress::Any };
    QString m_serviceName;
    bool m_listening = false;
    quint16 m_port = 0;
    quint64 m_firstId = 0; // the first connection id of the current listen

    QHash<quint64, Connection> m_connections;
    QSet<QHostAddress> m_asking;
};

} // namespace velmora
