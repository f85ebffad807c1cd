#pragma once

#include "platform/foundation/NamedCases.h"

#include <QVariant>

namespace velmora {

// Which callback receiver a browser sign-in uses: a listener on the loopback interface, or the
// application's own "velmora:" URL scheme. Raw values "loopback" and "scheme", matched exactly.
enum class CorvaneRedirectMode { Loopback, Scheme };

template<> struct CaseNames<CorvaneRedirectMode> {
    static const NamedCases<CorvaneRedirectMode, 2>& cases();
};

// The mode a build setting asks for: a text that, trimmed and lower-cased, is "scheme" gives
// Scheme; anything else (no value, a value that is not text, "loopback", the empty text) gives
// Loopback. Never fails.
CorvaneRedirectMode resolveRedirectMode(const QVariant& value);

} // namespace velmora
