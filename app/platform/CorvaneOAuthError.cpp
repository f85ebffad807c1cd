/*
 * Maps each kind of sign-in failure to a localised text and wraps the error for callers that
 * return results. A denial also carries the callback's code, which chooses between two texts.
 * failure() takes the text in the language current at that moment, so a later language change does
 * not alter a failure already made.
 */
#include "app/platform/CorvaneOAuthError.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"

namespace velmora {

CorvaneOAuthError::CorvaneOAuthError(Kind kind)
    : m_kind(kind)
{
}

CorvaneOAuthError CorvaneOAuthError::authorizationDenied(const QString& code)
{
    CorvaneOAuthError error(Kind::AuthorizationDenied);
    error.m_deniedCode = code;
    return error;
}

QString CorvaneOAuthError::description() const
{
    return description(CorvaneLanguage::current());
}

QString CorvaneOAuthError::description(const QString& language) const
{
    const auto text = [&language](const char* key) { return CorvaneL10n::t(QLatin1String(key), language); };
    switch (m_kind) {
    case Kind::AuthorizationDenied:
        // The comparison is exact: "server_error", for instance, takes the general text below with
        // the code as its argument.
        if (m_deniedCode == QLatin1String("access_denied"))
            return text("corvane.oauth.access_denied");
        return CorvaneL10n::t(QStringLiteral("corvane.oauth.denied"), language, m_deniedCode);
    case Kind::RandomGenerationFailed:
        return text("corvane.oauth.random_failed");
    case Kind::InvalidAuthorizeURL:
        return text("corvane.oauth.invalid_url");
    case Kind::InvalidCallback:
        return text("corvane.oauth.invalid_callback");
    case Kind::StateMismatch:
        return text("corvane.oauth.state_mismatch");
    case Kind::MissingCode:
        return text("corvane.oauth.missing_code");
    case Kind::BrowserOpenFailed:
        return text("corvane.oauth.browser_failed");
    case Kind::ListenerFailed:
        return text("corvane.oauth.listener_failed");
    case Kind::CallbackTimedOut:
        return text("corvane.oauth.timed_out");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about an unhandled kind.
    return text("corvane.oauth.invalid_callback");
}

Failure<CorvaneOAuthError> CorvaneOAuthError::failure(const QString& detail) const
{
    return { *this, description(), detail };
}

} // namespace velmora
