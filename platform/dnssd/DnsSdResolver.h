#pragma once

#include "platform/dnssd/AvahiConnection.h"
#include "platform/dnssd/DnsSdServiceInstance.h"

#include <QHostAddress>
#include <QObject>

struct AvahiServiceResolver;

namespace velmora {

// Finds the address and port of one advertised DNS-SD service through the Avahi daemon, once.
// Lives on the thread that creates it; signals are emitted from inside Avahi's callbacks, so a
// receiver must not delete the resolver directly.
class DnsSdResolver : public QObject {
    Q_OBJECT

public:
    explicit DnsSdResolver(QObject* parent = nullptr);
    ~DnsSdResolver() override;

    // Starts resolving, replacing an earlier request. Fails (Io) when the daemon cannot be
    // reached; otherwise exactly one of the signals follows.
    Result<void> resolve(const DnsSdServiceInstance& service);
    void cancel();

signals:
    void resolved(const QHostAddress& address, quint16 port);
    void failed(const QString& error);

private:
    void finished(bool found, const QHostAddress& address, quint16 port, const QString& error);

    AvahiConnection m_connection;
    AvahiServiceResolver* m_resolver = nullptr;
};

} // namespace velmora
