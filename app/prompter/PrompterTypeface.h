#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The typeface family of the prompter text.
// Stored by raw value (rawValue(), fromRawValue<PrompterTypeface>()), shown by label().
enum class PrompterTypeface { Rounded, System, Serif, Monospaced };

template<> struct CaseNames<PrompterTypeface> {
    static const NamedCases<PrompterTypeface, 4>& cases();
};

} // namespace velmora
