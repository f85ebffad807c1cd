/*
 * Builds the addresses used on the course platform and decides whether the configured origin may
 * be used. The addresses start from baseURL: url appends path segments, and apiBaseURL goes
 * through it with the encoded slug. production supplies one shared instance filled from build-time
 * macros.
 */
#include "app/platform/CorvaneConfiguration.h"

#include <QHostAddress>

namespace velmora {

QUrl CorvaneConfiguration::url(const QString& segments) const
{
    QUrl url = baseURL;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u'/' + segments, QUrl::TolerantMode);
    return url;
}

QUrl CorvaneConfiguration::apiBaseURL() const
{
    // Percent-encoding keeps a slug that contains a slash as one path segment.
    return url(QStringLiteral("api/integrations/") + QString::fromLatin1(QUrl::toPercentEncoding(appSlug))
        + QStringLiteral("/v1"));
}

bool CorvaneConfiguration::isTrustedOrigin() const
{
    if (!baseURL.isValid() || baseURL.host().isEmpty() || !baseURL.userInfo().isEmpty() || baseURL.hasQuery()
        || baseURL.hasFragment() || (!baseURL.path().isEmpty() && baseURL.path() != QLatin1String("/")))
        return false;
    if (baseURL.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress host(baseURL.host());
    return baseURL.scheme() == QLatin1String("http") && !host.isNull() && host.isLoopback();
}

const CorvaneConfiguration& CorvaneConfiguration::production()
{
    static const CorvaneConfiguration configuration = [] {
        const QString mode = QStringLiteral(VELMORA_CORVANE_REDIRECT_MODE);
        return CorvaneConfiguration {
            QUrl(QStringLiteral(VELMORA_CORVANE_BASE_URL), QUrl::StrictMode),
            QStringLiteral("velmora-mac"),
            QStringLiteral("velmora"),
            { QStringLiteral("apps"), QStringLiteral("app:velmora"), QStringLiteral("offline_access") },
            resolveRedirectMode(mode.isEmpty() ? QVariant() : QVariant(mode)),
            QStringLiteral("velmora://oauth/callback"),
        };
    }();
    return configuration;
}

} // namespace velmora
