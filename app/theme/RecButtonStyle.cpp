/*
 * The style consists of the values passed to ButtonStyle here; it overrides nothing.
 */
#include "app/theme/RecButtonStyle.h"

namespace velmora {

RecButtonStyle::RecButtonStyle()
    : ButtonStyle(Color::fixed(0xFFFFFF), 16, 9, Color::sRec(), std::nullopt, 0.82,
        Shadow { Color::fixed(0xC8141A).opacity(0.4), 6, 0, 2 })
{
}

} // namespace velmora
