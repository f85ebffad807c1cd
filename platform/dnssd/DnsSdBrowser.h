#pragma once

#include "platform/dnssd/AvahiConnection.h"
#include "platform/dnssd/DnsSdServiceInstance.h"

#include <QList>
#include <QObject>

struct AvahiServiceBrowser;

namespace velmora {

// Browses for the services of one DNS-SD type in the default domain through the Avahi daemon.
// A service seen on several interfaces or protocols counts once. Lives on the thread that
// creates it; signals are emitted from inside Avahi's callbacks, so a receiver must not delete
// the browser directly.
class DnsSdBrowser : public QObject {
    Q_OBJECT

public:
    explicit DnsSdBrowser(QObject* parent = nullptr);
    ~DnsSdBrowser() override;

    // Starts browsing, replacing an earlier browse. Fails (Io) when the daemon cannot be
    // reached; later failures are signalled.
    Result<void> browse(const QString& type);
    void stop();

    // The services found so far, in the order they appeared.
    QList<DnsSdServiceInstance> services() const;

signals:
    // After every change, with the whole current list.
    void servicesChanged(const QList<DnsSdServiceInstance>& services);
    void failed(const QString& error);

private:
    struct Sighting {
        DnsSdServiceInstance service;
        int count = 0; // interface and protocol pairs it was seen on
    };

    void serviceEvent(int event, const DnsSdServiceInstance& service);

    AvahiConnection m_connection;
    AvahiServiceBrowser* m_browser = nullptr;
    QList<Sighting> m_sightings;
};

} // namespace velmora
