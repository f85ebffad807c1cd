#pragma once

#include "platform/foundation/NamedCases.h"

namespace velmora {

// The screens of the selected script's workspace: its editor (Manus), its studio and its takes
// (Tagningar). Named by raw value ("manus"), shown by label().
enum class WorkspaceTab { Manus, Studio, Tagningar };

template<> struct CaseNames<WorkspaceTab> {
    static const NamedCases<WorkspaceTab, 3>& cases();
};

} // namespace velmora
