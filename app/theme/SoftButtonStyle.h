#pragma once

#include "app/theme/ButtonStyle.h"

namespace velmora {

// The neutral button: primary text on the faint button tint, no border and no shadow.
class SoftButtonStyle : public ButtonStyle {
public:
    SoftButtonStyle();
};

} // namespace velmora
