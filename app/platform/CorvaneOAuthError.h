#pragma once

#include "platform/foundation/Result.h"

#include <QString>

namespace velmora {

// Why a browser sign-in failed: the sign-in and its callback receivers make it; the account
// shows its description. Failures of the token exchange are CorvaneClientError instead. Two
// errors are equal when their kinds and denial codes are.
class CorvaneOAuthError {
public:
    enum class Kind {
        AuthorizationDenied, // deniedCode(): the callback's non-empty "error" parameter
        RandomGenerationFailed,
        InvalidAuthorizeURL,
        InvalidCallback,
        StateMismatch,
        MissingCode,
        BrowserOpenFailed,
        ListenerFailed,
        CallbackTimedOut,
    };

    static CorvaneOAuthError authorizationDenied(const QString& code);
    explicit CorvaneOAuthError(Kind kind);

    Kind kind() const { return m_kind; }
    const QString& deniedCode() const { return m_deniedCode; }

    // In CorvaneLanguage::current(), asked afresh on every call. A denial whose code is exactly
    // "access_denied" reads as refused in the browser; any other code is shown in the text.
    QString description() const;
    QString description(const QString& language) const;

    // As a failure: the error itself as the kind, its description now as the user's text,
    // `detail` for the log.
    Failure<CorvaneOAuthError> failure(const QString& detail = {}) const;

    friend bool operator==(const CorvaneOAuthError&, const CorvaneOAuthError&) = default;

private:
    Kind m_kind;
    QString m_deniedCode;
};

} // namespace velmora
