/*
 * Judges Host and Origin values by their text alone, without resolving any name.
 */
#include "app/ai/MCPHost.h"

#include <QUrl>

namespace velmora {

bool MCPHost::isLocal(const QString& host)
{
    const QString lower = host.toLower();
    QStringView name;
    // Brackets enclose an IPv6 address, whose colons would otherwise pass for the port separator:
    // "[::1]:8080" gives "::1", "localhost:8080" gives "localhost".
    if (lower.startsWith(u'[')) {
        name = QStringView(lower).sliced(1);
        const qsizetype close = name.indexOf(u']');
        if (close >= 0)
            name = name.first(close);
    } else {
        name = QStringView(lower);
        const qsizetype colon = name.indexOf(u':');
        if (colon >= 0)
            name = name.first(colon);
    }
    return name == u"127.0.0.1" || name == u"localhost" || name == u"::1";
}

bool MCPHost::isAllowedOrigin(const std::optional<QString>& origin)
{
    if (!origin)
        return true;
    const QUrl url(*origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return true;
    // QUrl has already lower-cased the host.
    const QString host = url.host();
    return host == u"127.0.0.1" || host == u"localhost";
}

} // namespace velmora
