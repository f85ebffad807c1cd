#pragma once

#include "platform/foundation/NamedCases.h"

#include <QString>

namespace velmora {

// Where the floating prompter panel sits: a strip at the top edge of the screen, under the
// camera, so the reader's eyes stay near the lens (CameraStrip); a large reading area (Large);
// the whole screen (Fullscreen). Stored by raw value ("cameraStrip", "large", "fullscreen"),
// shown by label().
enum class PrompterWindowLayout { CameraStrip, Large, Fullscreen };

template<> struct CaseNames<PrompterWindowLayout> {
    static const NamedCases<PrompterWindowLayout, 3>& cases();
};

// The name of the symbol that stands for the layout in the panel's controls.
QString symbolName(PrompterWindowLayout layout);

} // namespace velmora
