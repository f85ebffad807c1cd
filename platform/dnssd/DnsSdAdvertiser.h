#pragma once

#include "platform/dnssd/AvahiConnection.h"

#include <QObject>
#include <QString>

struct AvahiEntryGroup;

namespace velmora {

// Advertises one service over DNS-SD through the Avahi daemon, in the default domain and
// without a TXT record. When the name is taken (by this machine or another), the service is
// renamed the way Avahi proposes ("Studio" becomes "Studio #2") and registered again; a host
// name change of the daemon registers it anew. Lives on the thread that creates it; signals are
// emitted from inside Avahi's callbacks, so a receiver must not delete the advertiser directly.
class DnsSdAdvertiser : public QObject {
    Q_OBJECT

public:
    explicit DnsSdAdvertiser(QObject* parent = nullptr);
    ~DnsSdAdvertiser() override;

    // Starts advertising `name` for `type` on `port`, replacing an earlier advertisement. Fails
    // (Io) when the daemon cannot be reached; later failures are signalled.
    Result<void> advertise(const QString& name, const QString& type, quint16 port);
    void withdraw();

    // The name in use: the name given, or its replacement after a collision.
    QString name() const { return m_name; }
    bool isRegistered() const { return m_registered; }

signals:
    void registered(const QString& name);
    void failed(const QString& error);

private:
    void clientStateChanged(AvahiClient* client, int state);
    void groupStateChanged(AvahiEntryGroup* group, int state);
    void addService(AvahiClient* client);
    void rename();
    void fail(const QString& error);

    AvahiConnection m_connection;
    AvahiEntryGroup* m_group = nullptr;
    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    bool m_registered = false;
};

} // namespace velmora
