#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// How a slide is laid out.
// Stored by raw value (rawValue(), fromRawValue<SlideLayout>()); allCases<SlideLayout>() in order.
enum class SlideLayout { Title, Bullets, Quote, Image, Statement, Blank };

template<> struct CaseNames<SlideLayout> {
    static const NamedCases<SlideLayout, 6>& cases();
};

} // namespace velmora
