/*
 * Builds the addresses the updater asks and filters those a server hands back. Feed and gate
 * addresses both pass through below, which yields nothing unless isUsable accepts the base, so
 * callers must handle an empty result. The object does not change after construction.
 */
#include "app/updater/UpdateServer.h"

#include <QSysInfo>
#include <QUrlQuery>

namespace velmora {

UpdateServer::UpdateServer(QUrl base, bool allowLoopbackHttp)
    : m_base(std::move(base))
    , m_allowLoopbackHttp(allowLoopbackHttp)
{
}

UpdateServer UpdateServer::builtIn()
{
    // StrictMode makes a malformed base invalid instead of repairing it, and isUsable then refuses
    // it.
    return UpdateServer(QUrl(QStringLiteral(VELMORA_UPDATE_BASE_URL), QUrl::StrictMode));
}

QString UpdateServer::platform()
{
    return QStringLiteral("linux/") + QSysInfo::buildCpuArchitecture();
}

bool UpdateServer::isUsable() const
{
    // A base may have a path but no credentials, query or fragment; the callers set their own
    // query.
    if (!m_base.isValid() || m_base.isRelative() || m_base.host().isEmpty() || !m_base.userInfo().isEmpty()
        || m_base.hasQuery() || m_base.hasFragment())
        return false;
    if (m_base.scheme() == QLatin1String("https"))
        return true;
    const bool loopback = m_base.host() == QLatin1String("127.0.0.1") || m_base.host() == QLatin1String("localhost");
    return m_allowLoopbackHttp && loopback && m_base.scheme() == QLatin1String("http");
}

std::optional<QUrl> UpdateServer::below(const QString& path) const
{
    if (!isUsable())
        return std::nullopt;
    QUrl url = m_base;
    // Without the added slash a base path "/v1" would run into the next part as "/v1api". The
    // encoded form keeps existing percent escapes intact when the path is set again.
    QString basePath = url.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    url.setPath(basePath + path, QUrl::TolerantMode);
    return url;
}

std::optional<QUrl> UpdateServer::feedUrl(const QString& version, const QString& language) const
{
    // The version comes from the build, but it is one segment of the path whatever it holds.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(version));
    auto url = below(QStringLiteral("api/app/updates/velmora-mac/%1/%2").arg(platform(), segment));
    if (url) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("lang"), language);
        url->setQuery(query);
    }
    return url;
}

std::optional<QUrl> UpdateServer::gateUrl(const QString& version) const
{
    auto url = below(QStringLiteral("api/app/version-gate/velmora-mac"));
    if (url) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("version"), version);
        url->setQuery(query);
    }
    return url;
}

std::optional<QUrl> UpdateServer::openableUrl(const QString& text)
{
    // Parsed strictly, and without the loopback exception that isUsable makes.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace velmora
