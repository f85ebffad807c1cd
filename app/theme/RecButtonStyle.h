#pragma once

#include "app/theme/ButtonStyle.h"

namespace velmora {

// The record button: white on the record red with a red glow.
class RecButtonStyle : public ButtonStyle {
public:
    RecButtonStyle();
};

} // namespace velmora
