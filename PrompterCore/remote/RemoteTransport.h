#pragma once

class QAbstractSocket;

namespace velmora {

// The DNS-SD service type under which the remote listener is advertised.
inline constexpr char tindrelBonjourType[] = "_tindrel._tcp";

// The TCP options both ends of a remote-control connection use: no delay (every command line
// leaves at once) and keep-alive probes after 5 s of silence. Call on a connected socket.
void applyRemoteTransportOptions(QAbstractSocket& socket);

} // namespace velmora
