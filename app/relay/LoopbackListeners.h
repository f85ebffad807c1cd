#pragma once

#include <QString>

#include <sys/types.h>

namespace velmora {

// Who listens on a loopback TCP port, from the kernel's TCP tables ("tcp" and "tcp6" in
// /proc/net): every listening socket that takes connections to 127.0.0.1 on the port (bound to
// 127.0.0.1, to any IPv4 address, to any IPv6 address or to ::ffff:127.0.0.1) and the user that
// owns it. A secret goes to such a port only when this user owns every such socket, so another
// user's program that took the port gets nothing.
class LoopbackListeners {
public:
    static constexpr const char* procNet = "/proc/net";

    // True when at least one socket listens for 127.0.0.1:`port` in the tables under `folder` and
    // `user` owns all of them.
    static bool ownedBy(quint16 port, uid_t user, const QString& folder = QString::fromLatin1(procNet));
    // The same for the user this process runs as.
    static bool ownedByCurrentUser(quint16 port, const QString& folder = QString::fromLatin1(procNet));
};

} // namespace velmora
