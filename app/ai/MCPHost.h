#pragma once

#include <QString>

#include <optional>

namespace velmora {

// Which Host and Origin headers the MCP endpoint accepts: this machine only, so a web page that
// resolves its own name to the loopback address (DNS rebinding) is refused.
class MCPHost {
public:
    // A Host value naming the loopback: "127.0.0.1", "localhost" or "[::1]", with any port, in
    // any case.
    static bool isLocal(const QString& host);
    // No Origin header, a value that is not a URL or has no host ("null"), or a URL whose host is
    // "127.0.0.1" or "localhost".
    static bool isAllowedOrigin(const std::optional<QString>& origin);
};

} // namespace velmora
