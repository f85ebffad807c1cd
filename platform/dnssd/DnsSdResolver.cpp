/*
 * Asks Avahi for one service's address and port and reports the outcome by signal. resolve() opens
 * the connection and starts a resolver; the resolver's callback and the client's failure handler
 * both end in finished(), which lets just the first outcome through. The client stays open after
 * the answer, until cancel(), another resolve() or destruction closes it.
 */
#include "platform/dnssd/DnsSdResolver.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>

#include <QNetworkInterface>

namespace velmora {

namespace {

QHostAddress hostAddress(const AvahiAddress* address, AvahiIfIndex interface)
{
    // The address goes through its text form, which QHostAddress parses for IPv4 and IPv6 alike.
    // For example, fe80::1 found on eth0 becomes fe80::1%eth0.
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, address);
    QHostAddress result(QString::fromLatin1(text));
    // A link-local IPv6 address is only reachable through the interface it was found on.
    if (result.protocol() == QAbstractSocket::IPv6Protocol && result.isLinkLocal())
        result.setScopeId(QNetworkInterface::interfaceNameFromIndex(interface));
    return result;
}

} // namespace

DnsSdResolver::DnsSdResolver(QObject* parent)
    : QObject(parent)
{
}

DnsSdResolver::~DnsSdResolver()
{
    cancel();
}

Result<void> DnsSdResolver::resolve(const DnsSdServiceInstance& service)
{
    cancel();
    const auto onState = [this](AvahiClient* client, int state) {
        if (state == AVAHI_CLIENT_FAILURE)
            finished(false, {}, 0, AvahiConnection::describe(avahi_client_errno(client)));
    };
    if (Result<void> opened = m_connection.open(onState); !opened)
        return opened;

    const QByteArray domain = service.domain.toUtf8();
    m_resolver = avahi_service_resolver_new(
        m_connection.client(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, service.name.toUtf8().constData(),
        service.type.toUtf8().constData(), domain.isEmpty() ? nullptr : domain.constData(), AVAHI_PROTO_UNSPEC,
        AvahiLookupFlags(0),
        [](AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event, const char*,
            const char*, const char*, const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
            AvahiLookupResultFlags, void* self) {
            auto* resolver = static_cast<DnsSdResolver*>(self);
            // The host address or the error text is worked out as an argument, so it is complete
            // before finished() frees the resolver.
            if (event == AVAHI_RESOLVER_FOUND && address)
                resolver->finished(true, hostAddress(address, interface), port, {});
            else
                resolver->finished(false, {}, 0, resolver->m_connection.lastError());
        },
        this);
    if (!m_resolver) {
        const QString error = m_connection.lastError();
        m_connection.close();
        return Result<void>::failure(CommonFailure::Io, error);
    }
    return Result<void>::success();
}

void DnsSdResolver::cancel()
{
    // Freeing the client frees its resolver.
    m_connection.close();
    m_resolver = nullptr;
}

void DnsSdResolver::finished(bool found, const QHostAddress& address, quint16 port, const QString& error)
{
    // A non-null m_resolver marks a request that is still unanswered. It is cleared before the
    // signal goes out, so a client failure that arrives after the answer is not signalled as a
    // second one.
    if (!m_resolver)
        return; // answered already
    avahi_service_resolver_free(m_resolver);
    m_resolver = nullptr;
    if (found)
        emit resolved(address, port);
    else
        emit failed(error);
}

} // namespace velmora
