#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The weight of the prompter text.
// Stored by raw value (rawValue(), fromRawValue<PrompterFontWeight>()), shown by label().
enum class PrompterFontWeight { Regular, Medium, Semibold, Bold };

template<> struct CaseNames<PrompterFontWeight> {
    static const NamedCases<PrompterFontWeight, 4>& cases();
};

} // namespace velmora
