#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The colour theme of every slide of a talk.
// Stored by raw value (rawValue(), fromRawValue<SlideTheme>()); allCases<SlideTheme>() in order.
enum class SlideTheme { Warm, Dark, Light, Nature };

template<> struct CaseNames<SlideTheme> {
    static const NamedCases<SlideTheme, 4>& cases();
};

} // namespace velmora
