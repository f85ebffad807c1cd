/*
 * Builds each state from a default one and sets just the fields its kind uses, so no name from an
 * earlier sign-in and no text from an earlier failure carries over.
 */
#include "app/platform/CorvaneAccountState.h"

#include <utility>

namespace velmora {

CorvaneAccountState CorvaneAccountState::signingIn()
{
    CorvaneAccountState state;
    state.m_kind = Kind::SigningIn;
    return state;
}

CorvaneAccountState CorvaneAccountState::signedIn(std::optional<QString> name, std::optional<QString> email)
{
    CorvaneAccountState state;
    state.m_kind = Kind::SignedIn;
    state.m_name = std::move(name);
    state.m_email = std::move(email);
    return state;
}

CorvaneAccountState CorvaneAccountState::error(const QString& text)
{
    CorvaneAccountState state;
    state.m_kind = Kind::Error;
    state.m_errorText = text;
    return state;
}

} // namespace velmora
