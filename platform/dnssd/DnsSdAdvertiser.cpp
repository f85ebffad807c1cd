/*
 * Publishes one service as a small state machine driven by Avahi's callbacks. advertise() stores
 * the request and opens the connection; once the client runs, addService() fills the entry group
 * and commits it, and the group's own callback then reports success, a collision or a failure. A
 * collision, found at once while adding or later from the network, leads to another try under a
 * new name. m_name therefore changes over time, while m_type and m_port keep the request.
 */
#include "platform/dnssd/DnsSdAdvertiser.h"

#include "platform/logging/Logging.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace velmora {

namespace {

// Every alternative name differs from the last, so this only guards against a daemon that
// reports a collision for every name.
constexpr int maxRenames = 100;

} // namespace

DnsSdAdvertiser::DnsSdAdvertiser(QObject* parent)
    : QObject(parent)
{
}

DnsSdAdvertiser::~DnsSdAdvertiser()
{
    withdraw();
}

Result<void> DnsSdAdvertiser::advertise(const QString& name, const QString& type, quint16 port)
{
    withdraw();
    // The request is stored before open(), because the client can report that it runs from inside
    // that call, and addService() then reads these fields.
    m_name = name;
    m_type = type;
    m_port = port;
    return m_connection.open([this](AvahiClient* client, int state) { clientStateChanged(client, state); });
}

void DnsSdAdvertiser::withdraw()
{
    // Freeing the client frees its entry group, which withdraws the service.
    m_connection.close();
    m_group = nullptr;
    m_registered = false;
}

void DnsSdAdvertiser::clientStateChanged(AvahiClient* client, int state)
{
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        addService(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is choosing a new host name; the service is added again once it runs.
        m_registered = false;
        // The group is emptied but kept: addService() fills it again on the next running state
        // only if it is empty.
        if (m_group)
            avahi_entry_group_reset(m_group);
        break;
    case AVAHI_CLIENT_FAILURE:
        fail(AvahiConnection::describe(avahi_client_errno(client)));
        break;
    default:
        break;
    }
}

void DnsSdAdvertiser::groupStateChanged(AvahiEntryGroup* group, int state)
{
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        m_registered = true;
        emit registered(m_name);
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another machine holds the name.
        rename();
        // The reset must come before addService(), which returns early for a group that still
        // holds a service.
        avahi_entry_group_reset(group);
        addService(avahi_entry_group_get_client(group));
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        fail(AvahiConnection::describe(avahi_client_errno(avahi_entry_group_get_client(group))));
        break;
    default:
        break;
    }
}

void DnsSdAdvertiser::addService(AvahiClient* client)
{
    if (!m_group) {
        m_group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
                static_cast<DnsSdAdvertiser*>(self)->groupStateChanged(g, int(state));
            },
            this);
        if (!m_group) {
            fail(AvahiConnection::describe(avahi_client_errno(client)));
            return;
        }
    }
    if (!avahi_entry_group_is_empty(m_group))
        return;

    const QByteArray type = m_type.toUtf8();
    // Attempts 0 to 99 may each rename, so a collision at attempt 100, the 101st try, is reported
    // as a failure. The count starts anew with each call.
    for (int attempt = 0;; ++attempt) {
        // The final null ends the variadic list of TXT strings and is cast so that it is passed as
        // a pointer.
        const int result = avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
            AvahiPublishFlags(0), m_name.toUtf8().constData(), type.constData(), nullptr, nullptr, m_port,
            static_cast<const char*>(nullptr));
        if (result == AVAHI_OK)
            break;
        // A service of this machine already holds the name.
        if (result == AVAHI_ERR_COLLISION && attempt < maxRenames) {
            rename();
            continue;
        }
        fail(AvahiConnection::describe(result));
        return;
    }
    if (const int result = avahi_entry_group_commit(m_group); result < 0)
        fail(AvahiConnection::describe(result));
}

void DnsSdAdvertiser::rename()
{
    // Avahi allocates the new name, so it is released with avahi_free() once QString has copied
    // it. It is derived from the current name: after "Studio #2" comes "Studio #3".
    char* alternative = avahi_alternative_service_name(m_name.toUtf8().constData());
    const QString next = QString::fromUtf8(alternative);
    avahi_free(alternative);
    qCInfo(lcPlatform).noquote() << "DNS-SD name" << m_name << "is taken; advertising as" << next;
    m_name = next;
}

void DnsSdAdvertiser::fail(const QString& error)
{
    m_registered = false;
    emit failed(error);
}

} // namespace velmora
