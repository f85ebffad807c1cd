/*
 * Sets low delay and keep-alive through Qt, then the idle time before the first probe through
 * setsockopt on the raw descriptor.
 */
#include "PrompterCore/remote/RemoteTransport.h"

#include <QAbstractSocket>
#include <QVariant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace velmora {

namespace {

constexpr int keepAliveIdleSeconds = 5;

} // namespace

void applyRemoteTransportOptions(QAbstractSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr descriptor = socket.socketDescriptor();
    // A socket without a descriptor reports -1; the system's own idle time then stays.
    if (descriptor >= 0) {
        const int idle = keepAliveIdleSeconds;
        ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    }
}

} // namespace velmora
