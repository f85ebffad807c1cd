/*
 * Reads the process arguments in one pass into a LaunchFlags value. Text that matches no flag is
 * kept only when isOwnUrl() accepts it.
 */
#include "app/shell/LaunchFlags.h"

namespace velmora {

LaunchFlags LaunchFlags::parse(const QStringList& arguments)
{
    LaunchFlags flags;
    bool autoplayAsked = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--overlay"))
            flags.overlay = true;
        else if (argument == QLatin1String("--autoplay"))
            autoplayAsked = true;
        else if (argument == QLatin1String("--talks"))
            flags.talks = true;
        else if (argument == QLatin1String("--studio"))
            flags.studio = true;
        else if (argument == QLatin1String("--talk-record"))
            flags.talkRecord = true;
        else if (isOwnUrl(argument))
            flags.urls.append(QUrl(argument, QUrl::StrictMode));
    }
    // Decided after the loop so that order does not matter: "--autoplay --overlay" gives true,
    // "--autoplay" alone false.
    flags.autoplay = flags.overlay && autoplayAsked;
    return flags;
}

bool LaunchFlags::isOwnUrl(const QString& text)
{
    // This test is case-sensitive: "VELMORA:x" fails here, although QUrl would lower-case its
    // scheme.
    if (!text.startsWith(QLatin1String("velmora:")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("velmora");
}

} // namespace velmora
