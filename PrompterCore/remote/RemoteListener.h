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

// Receives remote-control commands from other devices: a TCP server on a thread of its own
// ("corvane.velmora.remote.listener") that reads each connection as lines of command raw values,
// advertised over DNS-SD as "_tindrel._tcp" under the service name given to start(). Without a
// DNS-SD daemon the advertising fails with a log line and the listener serves all the same.
//
// The line protocol is unchanged, so every existing remote works, but a peer must be approved
// first: the first connection from a peer address asks the approval handler, commands from a
// peer that is not approved are dropped, and its connections are closed once they have been
// idle (nothing received) for the unapproved idle timeout, so they cannot hold the eight
// connection slots. An answer lasts as long as the listener, across stop() and start(); a
// refused peer is not asked again and its connections are closed at once.
//
// The listener object, its approval handler and its signals belong to the thread that creates it
// (the main thread); the timeout runs on the injected Clock.
class RemoteListener : public QObject {
    Q_OBJECT

public:
    using ApprovalReply = std::function<void(bool approved)>;
    // Asks the user whether `peer` may drive the prompter; `reply` may be called at once or
    // later, on the listener's thread; only the first reply counts.
    using ApprovalHandler = std::function<void(const QHostAddress& peer, ApprovalReply reply)>;

    static constexpr Clock::Duration defaultUnapprovedIdleTimeout = std::chrono::seconds(30);

    explicit RemoteListener(Clock& clock, QObject* parent = nullptr);
    ~RemoteListener() override;

    // Without a handler no peer is ever approved. A handler rather than a signal: every question
    // gets exactly one answer, from the one place that asks the user.
    void setApprovalHandler(ApprovalHandler handler);
    void setUnapprovedIdleTimeout(Clock::Duration timeout);
    Clock::Duration unapprovedIdleTimeout() const { return m_idleTimeout; }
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

signals:
    // A command from an approved peer, in order of arrival.
    void commandReceived(RemoteCommand command);
    void connectionsChanged();
    // The service is advertised under `name` (another name than the one given after a collision).
    void advertised(const QString& name);
    // A command arrived from a peer that is not approved.
    void commandDropped(const QHostAddress& peer, RemoteCommand command);

private:
    struct Connection {
        QHostAddress peer;
        Clock::Duration lastActivity {};
    };

    void advertise(const QString& serviceName);
    void connectionOpened(quint64 id, const QHostAddress& address);
    void dataReceived(quint64 id);
    void lineReceived(quint64 id, RemoteCommand command);
    void connectionClosed(quint64 id);
    void askApproval(const QHostAddress& peer);
    void answerApproval(const QHostAddress& peer, bool approved);
    void closeConnection(quint64 id);
    QCoro::Task<> closeWhenIdle(quint64 id);

    Clock& m_clock;
    QThread m_thread;
    RemoteLineServer* m_server = nullptr; // lives on m_thread
    std::unique_ptr<DnsSdAdvertiser> m_advertiser;

    ApprovalHandler m_approvalHandler;
    Clock::Duration m_idleTimeout = defaultUnapprovedIdleTimeout;
    QHostAddress m_listenAddress { QHostAddress::Any };
    QString m_serviceName;
    bool m_listening = false;
    quint16 m_port = 0;
    quint64 m_firstId = 0; // the first connection id of the current listen

    QHash<quint64, Connection> m_connections;
    QSet<QHostAddress> m_approved;
    QSet<QHostAddress> m_refused;
    QSet<QHostAddress> m_asking;
};

} // namespace velmora
