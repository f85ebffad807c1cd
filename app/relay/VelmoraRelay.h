#pragma once

#include "app/relay/RelayAccess.h"
#include "app/relay/RelayHandOver.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <istream>
#include <optional>

namespace velmora {

// The relay program between an MCP client on this computer and Velmora's MCP server.
//
// "mcp": the MCP stdio transport, one JSON-RPC message per line on standard input and output;
// each message goes to the server as a POST with the bearer token, and the server's answer comes
// back as one line. The token is asked for when the first message arrives (RelayHandOver), kept
// in memory only, and asked for once more when the server refuses it (a new key was made).
// Without access, a request gets a JSON-RPC error and the relay ends.
//
// "install": asks for access (which also switches the link on), then registers the relay with
// Claude Code through its command line, when it is installed, and in Claude Desktop's
// configuration, when its folder exists.
class VelmoraRelay {
public:
    struct Options {
        RelayHandOver::Options handOver;
        // This program's path, as clients are to start it.
        QString relayPath;
        // How long one message may take, in milliseconds (a film takes a while).
        int messageWaitMs = 15 * 60 * 1000;
    };

    explicit VelmoraRelay(Options options);

    int runMcp(std::istream& input, std::FILE* output);
    int runInstall();

    // The JSON-RPC error answer for `message` with `text`; none for a notification or a message
    // that is not a request.
    static std::optional<QByteArray> errorFor(const QByteArray& message, const QString& text);

private:
    bool ensureAccess();

    Options m_options;
    std::optional<RelayAccess> m_access;
};

} // namespace velmora
