/*
 * Turns Avahi's stream of found and lost events into one list without duplicates. browse() opens
 * the connection and puts a browser on its client; events reach serviceEvent() through the
 * user-data pointer, and only a change in the set of distinct services emits the new list. stop()
 * empties that list without a signal.
 */
#include "platform/dnssd/DnsSdBrowser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <algorithm>

namespace velmora {

DnsSdBrowser::DnsSdBrowser(QObject* parent)
    : QObject(parent)
{
}

DnsSdBrowser::~DnsSdBrowser()
{
    stop();
}

Result<void> DnsSdBrowser::browse(const QString& type)
{
    stop();
    const auto onState = [this](AvahiClient* client, int state) {
        if (state == AVAHI_CLIENT_FAILURE)
            emit failed(AvahiConnection::describe(avahi_client_errno(client)));
    };
    if (Result<void> opened = m_connection.open(onState); !opened)
        return opened;

    m_browser = avahi_service_browser_new(
        m_connection.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.toUtf8().constData(), nullptr,
        AvahiLookupFlags(0),
        [](AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event, const char* name,
            const char* serviceType, const char* domain, AvahiLookupResultFlags, void* self) {
            // Events that concern no single service carry null strings, which fromUtf8() turns
            // into null QStrings.
            static_cast<DnsSdBrowser*>(self)->serviceEvent(
                int(event), { QString::fromUtf8(name), QString::fromUtf8(serviceType), QString::fromUtf8(domain) });
        },
        this);
    if (!m_browser) {
        // The text is fetched before close(), since it comes from the client that close() frees.
        const QString error = m_connection.lastError();
        m_connection.close();
        return Result<void>::failure(CommonFailure::Io, error);
    }
    return Result<void>::success();
}

void DnsSdBrowser::stop()
{
    // Freeing the client frees its browser.
    m_connection.close();
    m_browser = nullptr;
    m_sightings.clear();
}

QList<DnsSdServiceInstance> DnsSdBrowser::services() const
{
    QList<DnsSdServiceInstance> services;
    services.reserve(m_sightings.size());
    for (const Sighting& sighting : m_sightings)
        services.append(sighting.service);
    return services;
}

void DnsSdBrowser::serviceEvent(int event, const DnsSdServiceInstance& service)
{
    const auto sighting
        = std::find_if(m_sightings.begin(), m_sightings.end(), [&](const Sighting& s) { return s.service == service; });
    switch (event) {
    case AVAHI_BROWSER_NEW:
        if (sighting != m_sightings.end()) {
            ++sighting->count;
            return;
        }
        m_sightings.append({ service, 1 });
        break;
    case AVAHI_BROWSER_REMOVE:
        // A service seen over IPv4 and IPv6 has a count of 2: the first removal leaves 1 and stays
        // silent, the second reaches 0, drops the entry and emits. The end test comes first, so a
        // removal of an unknown service never dereferences the iterator.
        if (sighting == m_sightings.end() || --sighting->count > 0)
            return;
        m_sightings.erase(sighting);
        break;
    case AVAHI_BROWSER_FAILURE:
        emit failed(m_connection.lastError());
        return;
    default: // the cache is exhausted, or all current services were reported
        return;
    }
    emit servicesChanged(services());
}

} // namespace velmora
