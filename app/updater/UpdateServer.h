#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace velmora {

// Where the updater asks: the update feed of direct builds and the version gate of store builds,
// both below one base URL fixed when the application is built. Only an https base is used (plain
// http to a loopback address when a test allows it); without one every check fails before
// anything is sent.
class UpdateServer {
public:
    UpdateServer() = default;
    explicit UpdateServer(QUrl base, bool allowLoopbackHttp = false);

    // The build's server (VELMORA_UPDATE_BASE_URL).
    static UpdateServer builtIn();
    // This build's platform in the feed's path: "linux/" and the processor architecture.
    static QString platform();

    const QUrl& base() const { return m_base; }
    bool isUsable() const;

    // base + "api/app/updates/velmora-mac/" + platform() + "/" + version, with "lang".
    std::optional<QUrl> feedUrl(const QString& version, const QString& language) const;
    // base + "api/app/version-gate/velmora-mac", with "version".
    std::optional<QUrl> gateUrl(const QString& version) const;

    // An address a server gave for the user to open: kept only when it is an absolute https URL.
    static std::optional<QUrl> openableUrl(const QString& text);

private:
    std::optional<QUrl> below(const QString& path) const;

    QUrl m_base;
    bool m_allowLoopbackHttp = false;
};

} // namespace velmora
