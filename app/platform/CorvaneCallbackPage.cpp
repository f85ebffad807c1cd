/*
 * Builds the whole sign-in result page as one string, from a fixed style sheet and two table texts
 * chosen by outcome. The short overload only supplies the current language.
 */
#include "app/platform/CorvaneCallbackPage.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"

namespace velmora {

namespace {

// Sent inside the page, so the browser needs no second request for it. Adjacent literals join
// without a gap, which makes "border-" and "color" one property name.
constexpr const char* styleSheet
    = "body{font:14px -apple-system,system-ui,sans-serif;padding:16vh 8vw;margin:0;background:#F5F5F5;color:#171717}"
      "main{max-width:440px;margin:auto;background:#fff;border:1px solid #E5E5E5;padding:32px;border-radius:12px}"
      "h1{font-size:17px;font-weight:600;margin:0 0 8px}"
      "p{line-height:1.45;color:#5C5C5C;margin:0}"
      "@media (prefers-color-scheme:dark){body{background:#1C1C1E;color:#F2F2F7}main{background:#2C2C2E;border-"
      "color:#3A3A3C}p{color:#AEAEB2}}";

} // namespace

QString CorvaneCallbackPage::html(bool signedIn)
{
    return html(signedIn, CorvaneLanguage::current());
}

QString CorvaneCallbackPage::html(bool signedIn, const QString& language)
{
    // Any language other than Swedish becomes "en", and the lookups use this code too, so the lang
    // attribute matches the texts.
    const QString code = CorvaneL10n::isSwedish(language) ? QStringLiteral("sv") : QStringLiteral("en");
    const QString title = CorvaneL10n::t(
        signedIn ? QStringLiteral("corvane.callback.ok.title") : QStringLiteral("corvane.callback.failed.title"), code);
    const QString body = CorvaneL10n::t(
        signedIn ? QStringLiteral("corvane.callback.ok.body") : QStringLiteral("corvane.callback.failed.body"), code);
    // Title and body go in unescaped, so the table texts must be valid HTML.
    return QStringLiteral("<!doctype html><html lang=\"") + code
        + QStringLiteral("\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
                         "content=\"width=device-width,initial-scale=1\"><title>Velmora</title><style>")
        + QLatin1String(styleSheet) + QStringLiteral("</style><main><h1>") + title + QStringLiteral("</h1><p>") + body
        + QStringLiteral("</p></main></html>");
}

} // namespace velmora
