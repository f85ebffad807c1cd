#pragma once

#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneOAuthError.h"
#include "platform/foundation/Result.h"

#include <QString>

#include <optional>
#include <variant>

namespace velmora {

// Why a browser sign-in ended without a token: a failure of the sign-in itself or of its
// callback receivers (CorvaneOAuthError), or of the code exchange (CorvaneError, passed on as the
// client gave it). A cancelled sign-in is the client's Cancelled.
class CorvaneSignInError {
public:
    CorvaneSignInError(const CorvaneOAuthError& error); // NOLINT: every sign-in error is one
    CorvaneSignInError(const CorvaneError& error); // NOLINT: every client failure is one
    static CorvaneSignInError cancelled();

    bool isCancelled() const;
    // The sign-in's own error, when it is one.
    std::optional<CorvaneOAuthError> oauth() const;
    // The client's failure, when it is one.
    std::optional<CorvaneError> client() const;

    // What the user reads, in CorvaneLanguage::current().
    QString description() const;
    Failure<CorvaneSignInError> failure(const QString& detail = {}) const;

    friend bool operator==(const CorvaneSignInError&, const CorvaneSignInError&) = default;

private:
    std::variant<CorvaneOAuthError, CorvaneError> m_error;
};

// A sign-in's answer.
template<typename T> using CorvaneSignInResult = Result<T, CorvaneSignInError>;

} // namespace velmora
