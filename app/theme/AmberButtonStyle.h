#pragma once

#include "app/theme/ButtonStyle.h"

namespace velmora {

// The accent button: white on amber with an amber glow when prominent, amber on a pale amber
// fill with an amber border otherwise.
class AmberButtonStyle : public ButtonStyle {
public:
    explicit AmberButtonStyle(bool prominent = true);
    bool prominent() const { return m_prominent; }

private:
    bool m_prominent;
};

} // namespace velmora
