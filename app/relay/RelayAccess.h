#pragma once

#include <QString>

#include <optional>

namespace velmora {

// What the application hands the relay once the creator allowed it: the bearer token and where
// the MCP server listens (a loopback port, or the socket of a store build). Kept in memory only.
struct RelayAccess {
    QString token;
    std::optional<quint16> port;
    QString socket;
};

} // namespace velmora
