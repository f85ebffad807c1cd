/*
 * Builds the web, store and mail addresses from macros set by the build. The language-dependent
 * pages share one pattern, and the overloads without an argument hand the current language to the
 * ones that take it.
 */
#include "app/settings/SupportLinks.h"

#include "app/platform/CorvaneLanguage.h"

namespace velmora {

namespace {

QString base()
{
    QString address = QStringLiteral(VELMORA_WEB_BASE_URL);
    // The language code is appended directly, so the base has to end in a slash whichever way the
    // macro is written.
    if (!address.endsWith(u'/'))
        address += u'/';
    return address;
}

} // namespace

QString SupportLinks::languageCode(const QString& language)
{
    // "sv-SE" and "SV" both give "sv"; an empty string gives "en".
    return language.startsWith(QLatin1String("sv"), Qt::CaseInsensitive) ? QStringLiteral("sv") : QStringLiteral("en");
}

QUrl SupportLinks::support(const QString& language)
{
    return QUrl(base() + languageCode(language) + QStringLiteral("/apps/"));
}

QUrl SupportLinks::privacy(const QString& language)
{
    return QUrl(base() + languageCode(language) + QStringLiteral("/apps/privacy/"));
}

QUrl SupportLinks::terms()
{
    static const QUrl url(QStringLiteral(VELMORA_STORE_TERMS_URL));
    return url;
}

QUrl SupportLinks::mail()
{
    static const QUrl url(QStringLiteral("mailto:") + QStringLiteral(VELMORA_SUPPORT_MAIL));
    return url;
}

QUrl SupportLinks::support()
{
    return support(CorvaneLanguage::current());
}

QUrl SupportLinks::privacy()
{
    return privacy(CorvaneLanguage::current());
}

} // namespace velmora
