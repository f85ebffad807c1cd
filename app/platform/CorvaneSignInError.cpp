/*
 * Wraps either a sign-in error or a client error in one variant, so callers handle a single type
 * and ask which kind it holds.
 */
#include "app/platform/CorvaneSignInError.h"

namespace velmora {

CorvaneSignInError::CorvaneSignInError(const CorvaneOAuthError& error)
    : m_error(error)
{
}

CorvaneSignInError::CorvaneSignInError(const CorvaneError& error)
    : m_error(error)
{
}

CorvaneSignInError CorvaneSignInError::cancelled()
{
    // Cancellation has no variant alternative of its own: it is stored as a client error, the one
    // form isCancelled() recognises.
    return CorvaneSignInError(CorvaneError(CorvaneClientError::cancelled()));
}

bool CorvaneSignInError::isCancelled() const
{
    const auto* client = std::get_if<CorvaneError>(&m_error);
    return client && client->is(CorvaneClientError::Kind::Cancelled);
}

std::optional<CorvaneOAuthError> CorvaneSignInError::oauth() const
{
    if (const auto* error = std::get_if<CorvaneOAuthError>(&m_error))
        return *error;
    return std::nullopt;
}

std::optional<CorvaneError> CorvaneSignInError::client() const
{
    if (const auto* error = std::get_if<CorvaneError>(&m_error))
        return *error;
    return std::nullopt;
}

QString CorvaneSignInError::description() const
{
    // The generic lambda is instantiated for both alternatives, so each must offer description()
    // with the same return type.
    return std::visit([](const auto& error) { return error.description(); }, m_error);
}

Failure<CorvaneSignInError> CorvaneSignInError::failure(const QString& detail) const
{
    return { *this, description(), detail };
}

} // namespace velmora
