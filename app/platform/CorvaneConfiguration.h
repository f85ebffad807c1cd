#pragma once

#include "app/platform/CorvaneRedirectMode.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace velmora {

// Where the course platform is and how the application identifies itself to it.
struct CorvaneConfiguration {
    // Scheme and host (and port), no path; the OAuth addresses are formed below it.
    QUrl baseURL;
    // Sent in every token and revoke form.
    QString clientID;
    // The application's name in the integration API's path.
    QString appSlug;
    // What a sign-in asks for, in order.
    QStringList scopes;
    CorvaneRedirectMode redirectMode = CorvaneRedirectMode::Loopback;
    // The callback address of the custom-scheme sign-in.
    QString schemeCallbackURI;

    // `baseURL` with `segments` appended as path segments ("oauth/token").
    QUrl url(const QString& segments) const;
    // The base of the integration API: `baseURL` + "/api/integrations/" + `appSlug` + "/v1".
    QUrl apiBaseURL() const;
    // Whether tokens may go to `baseURL`: an https origin, or plain http on a loopback address
    // (the tests' local server); never with a path, a query, a fragment or user information.
    bool isTrustedOrigin() const;

    // The build's settings: the base URL and redirect mode given when the application was built
    // (empty base URL: none configured, and nothing is ever sent), client "velmora-mac", app
    // "velmora", scopes "apps", "app:velmora", "offline_access", callback
    // "velmora://oauth/callback". The stored sign-ins and the platform's registration of the
    // application rely on these values. Made once per process.
    static const CorvaneConfiguration& production();

    friend bool operator==(const CorvaneConfiguration&, const CorvaneConfiguration&) = default;
};

} // namespace velmora
