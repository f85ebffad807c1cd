#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// A relay's request for access: velmora://ai-connect?nonce=N&port=P, read through its query
// items (percent-decoded; of a repeated name the first counts).
//
// The nonce names the request: 16 to 128 characters, each a letter or a number in the Unicode
// sense or "-". The port is where the relay waits for the hand-over on 127.0.0.1: a decimal
// integer (a leading "+" allowed) from 1024 to 65535, required where the hand-over is a POST.
struct ConnectRequest {
    static constexpr qsizetype minimumNonceLength = 16;
    static constexpr qsizetype maximumNonceLength = 128;
    static constexpr int minimumPort = 1024;

    QString nonce;
    std::optional<quint16> port;

    // The request `url` makes, or none when it is not one; `needsPort` for the direct build's
    // hand-over.
    static std::optional<ConnectRequest> read(const QUrl& url, bool needsPort);
};

} // namespace velmora
