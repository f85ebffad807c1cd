/*
 * Reduces the system's interface languages to one of two codes by the first entry alone, so "de"
 * followed by "sv" gives "en".
 */
#include "app/platform/CorvaneLanguage.h"

#include <QLocale>

namespace velmora {

QString CorvaneLanguage::current()
{
    return choose(QLocale::system().uiLanguages());
}

QString CorvaneLanguage::choose(const QStringList& languages)
{
    // The emptiness test has to come first, since first() requires a non-empty list.
    if (languages.isEmpty() || languages.first().toLower().startsWith(QLatin1String("sv")))
        return QStringLiteral("sv");
    return QStringLiteral("en");
}

} // namespace velmora
