#pragma once

#include "PrompterCore/remote/RemoteCommand.h"

#include "platform/dnssd/DnsSdServiceInstance.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace velmora {

class DnsSdBrowser;

// The sending side of the remote-control protocol, for a controlling application: finds the
// advertised listeners, connects to one and sends commands, one line each. Lives on the thread
// that creates it, where every signal is emitted.
class RemoteClient final : public QObject {
    Q_OBJECT

public:
    // Where a peer is reached: an advertised service (resolved when connecting), or a host and
    // port.
    struct Endpoint {
        DnsSdServiceInstance service;
        QHostAddress host;
        quint16 port = 0;

        static Endpoint forService(const DnsSdServiceInstance& service) { return { service, {}, 0 }; }
        static Endpoint forHost(const QHostAddress& host, quint16 port) { return { {}, host, port }; }

        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    // A listener to connect to; `id` and `name` are both the service's instance name.
    struct Peer {
        QString id;
        QString name;
        Endpoint endpoint;

        friend bool operator==(const Peer& a, const Peer& b) { return a.id == b.id && a.endpoint == b.endpoint; }
    };

    explicit RemoteClient(QObject* parent = nullptr);
    ~RemoteClient() override;

    // Browses for "_tindrel._tcp" services, replacing a browse already running; peersChanged
    // follows every change. Failures, such as a missing DNS-SD daemon, are logged.
    void startBrowsing();
    void stopBrowsing();

    // Replaces the current connection (whose peer is reported not usable) with one to `peer`;
    // connectionStateChanged follows.
    void connectToPeer(const Peer& peer);
    // Sends the command as one line; nothing without a current connection; errors are ignored.
    void send(RemoteCommand command);
    // Drops the current connection, which is reported not usable.
    void disconnectFromPeer();

    static QList<Peer> sortedPeers(const QList<DnsSdServiceInstance>& services);

signals:
    // The whole current list, sorted by name, after every change.
    void peersChanged(const QList<velmora::RemoteClient::Peer>& peers);
    // The connection to `peer` became usable (true), or failed, closed or was replaced (false).
    void connectionStateChanged(const velmora::RemoteClient::Peer& peer, bool usable);

private:
    struct Connection;

    std::unique_ptr<DnsSdBrowser> m_browser;
    std::shared_ptr<Connection> m_connection;
};

} // namespace velmora
