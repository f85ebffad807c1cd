#pragma once

#include "app/relay/RelayAccess.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmora {

// Asks the running application for access, the way the relay's "mcp" and "install" do: opens a
// velmora://ai-connect URL with a new nonce (and, over TCP, the loopback port it waits on), then
// waits for the hand-over: a POST on that port, or the file named after the nonce in the runtime
// folder, which it deletes once read. Blocking; for the relay program only.
class RelayHandOver {
public:
    struct Options {
        // True: the socket transport and the hand-over file; false: loopback TCP and the POST.
        bool viaGroup = false;
        // The folder that holds the hand-over files (AIGroup's folder in the runtime folder).
        QString groupFolder;
        // Opens the URL: starts the application with it, else the desktop's URL handler.
        std::function<bool(const QUrl&)> open;
        // How long the creator has to answer, in milliseconds.
        int waitMs = 120000;
    };

    // The access, or none when nobody answered in time (also when the creator said no).
    static std::optional<RelayAccess> request(const Options& options);

    // Starts the application beside `relayFolder` with the URL, else xdg-open, each from an
    // argument list and with its standard output away from the relay's.
    static bool openWithApplication(const QUrl& url, const QString& relayFolder);

    // The hand-over a POST body names: its members when the nonce is `nonce` and the token and
    // port are usable.
    static std::optional<RelayAccess> fromPost(const QByteArray& body, const QString& nonce);
    // The same for the content of a hand-over file.
    static std::optional<RelayAccess> fromFile(const QByteArray& content, const QString& nonce);
};

} // namespace velmora
