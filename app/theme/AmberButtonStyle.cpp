/*
 * Both variants pass a border and a shadow, one of them at zero alpha, so shadowMargins reserves
 * equal room for either.
 */
#include "app/theme/AmberButtonStyle.h"

namespace velmora {

AmberButtonStyle::AmberButtonStyle(bool prominent)
    : ButtonStyle(prominent ? Color::fixed(0xFFFFFF) : Color::sAmber(), 16, 9,
        prominent ? Color::sAmber() : Color::sAmber().opacity(0.14), Color::sAmber().opacity(prominent ? 0.0 : 0.4),
        0.82, Shadow { prominent ? Color::sAmber().opacity(0.35) : Color::sAmber().opacity(0.0), 8, 0, 3 })
    , m_prominent(prominent)
{
}

} // namespace velmora
