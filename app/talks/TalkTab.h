#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The two faces of the talks window's detail: the editor with its slides ("slides") and the stage
// that records the talk ("record"). Named by raw value, shown by label().
enum class TalkTab { Slides, Record };

template<> struct CaseNames<TalkTab> {
    static const NamedCases<TalkTab, 2>& cases();
};

} // namespace velmora
