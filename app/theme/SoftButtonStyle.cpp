/*
 * Builds the neutral button look by handing fixed values to the ButtonStyle constructor.
 */
#include "app/theme/SoftButtonStyle.h"

namespace velmora {

SoftButtonStyle::SoftButtonStyle()
    : ButtonStyle(Color::sText(), 14, 8, Color::sButtonTint(), std::nullopt, 0.7, std::nullopt)
{
}

} // namespace velmora
