#pragma once

#include "PrompterCore/remote/RemoteCommand.h"

#include "platform/dnssd/DnsSdServiceInstance.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velmora {

class DnsSdBrowser;

// The sending side of the remote-control protocol, for a controlling application: finds the
// advertised listeners, connects to one and sends commands, one line each. Lives on the thread
// that creates it, where every handler is called.
class RemoteClient {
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

    // Gets the whole current list, sorted by name, after every change.
    using PeersHandler = std::function<void(const QList<Peer>& peers)>;
    // Gets true when the connection becomes usable, false when it fails, closes or is replaced.
    using StateHandler = std::function<void(bool usable)>;

    RemoteClient();
    ~RemoteClient();

    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Browses for "_tindrel._tcp" services, replacing a browse already running. Failures,
    // such as a missing DNS-SD daemon, are logged.
    void startBrowsing(PeersHandler onPeers);
    void stopBrowsing();

    // Replaces the current connection (which reports false) with one to `peer`.
    void connect(const Peer& peer, StateHandler onState);
    // Sends the command as one line; nothing without a current connection; errors are ignored.
    void send(RemoteCommand command);
    void disconnect();

    static QList<Peer> sortedPeers(const QList<DnsSdServiceInstance>& services);

private:
    struct Connection;

    std::unique_ptr<DnsSdBrowser> m_browser;
    std::shared_ptr<Connection> m_connection;
};

} // namespace velmora
