#pragma once

#include "app/relay/RelayAccess.h"

#include <QByteArray>

#include <optional>

namespace velmora {

// One MCP message POSTed to the application's server with the bearer token, over loopback TCP
// or the store build's socket. Blocking; for the relay program only.
class RelayPost {
public:
    struct Response {
        int status = 0;
        QByteArray body;
    };

    // The server's answer; none when it could not be reached or did not answer in `waitMs`, and
    // none without sending anything when the loopback port is not this user's (another user's
    // program may have taken it after the application quit).
    static std::optional<Response> send(const RelayAccess& access, const QByteArray& message, int waitMs);

    // The status and body of a whole HTTP response; none when it is not one.
    static std::optional<Response> parse(const QByteArray& response);
};

} // namespace velmora
