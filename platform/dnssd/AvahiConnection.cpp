/*
 * Ties one Avahi client to a poll object and forwards the client's state changes to one stored
 * handler. The static callback gets the connection back from the user-data pointer, so the object
 * must stay at its address while a client exists. Opening again first closes what was open.
 */
#include "platform/dnssd/AvahiConnection.h"

#include "platform/dnssd/AvahiQtPoll.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>

namespace velmora {

AvahiConnection::AvahiConnection() = default;

AvahiConnection::~AvahiConnection()
{
    close();
}

Result<void> AvahiConnection::open(StateHandler onState)
{
    close();
    m_poll = std::make_unique<AvahiQtPoll>();
    // Stored before the client is made, since avahi_client_new() can already call stateChanged().
    m_onState = std::move(onState);
    int failure = 0;
    AvahiClient* client = avahi_client_new(
        m_poll->api(), AvahiClientFlags(0),
        [](AvahiClient* c, AvahiClientState state, void* self) { stateChanged(c, int(state), self); }, this, &failure);
    if (!client) {
        m_poll.reset();
        m_onState = nullptr;
        return Result<void>::failure(CommonFailure::Io, describe(failure));
    }
    m_client = client;
    return Result<void>::success();
}

void AvahiConnection::close()
{
    // The client goes before the poll, because freeing it releases its watches and timeouts
    // through that poll.
    if (m_client) {
        avahi_client_free(m_client);
        m_client = nullptr;
    }
    m_poll.reset();
    m_onState = nullptr;
}

QString AvahiConnection::lastError() const
{
    return m_client ? describe(avahi_client_errno(m_client)) : QString();
}

QString AvahiConnection::describe(int avahiError)
{
    return QString::fromUtf8(avahi_strerror(avahiError));
}

void AvahiConnection::stateChanged(AvahiClient* client, int state, void* self)
{
    auto* connection = static_cast<AvahiConnection*>(self);
    if (connection->m_onState)
        connection->m_onState(client, state);
}

} // namespace velmora
