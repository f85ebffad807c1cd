/*
 * Answers which languages the user prefers, from a process-wide override when one is set and from
 * the system locale otherwise.
 */
#include "PrompterCore/documents/PreferredLanguages.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

namespace velmora {

namespace {

QMutex overrideMutex;
std::optional<QStringList> overrideList;

} // namespace

QStringList PreferredLanguages::list()
{
    {
        // The lock covers just the copy of the override and is released before the system is
        // asked.
        const QMutexLocker locker(&overrideMutex);
        // An empty override list still counts as set, so prefersSwedish() is then false.
        if (overrideList)
            return *overrideList;
    }
    return QLocale::system().uiLanguages();
}

bool PreferredLanguages::prefersSwedish()
{
    const QStringList languages = list();
    return !languages.isEmpty() && languages.first().startsWith(QStringLiteral("sv"), Qt::CaseSensitive);
}

void PreferredLanguages::setOverride(std::optional<QStringList> languages)
{
    const QMutexLocker locker(&overrideMutex);
    overrideList = std::move(languages);
}

} // namespace velmora
