#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The alignment of the prompter text.
// Stored by raw value (rawValue(), fromRawValue<PrompterTextAlignment>()), shown by label().
enum class PrompterTextAlignment { Leading, Center };

template<> struct CaseNames<PrompterTextAlignment> {
    static const NamedCases<PrompterTextAlignment, 2>& cases();
};

} // namespace velmora
