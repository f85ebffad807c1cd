/*
 * Builds colours as light and dark pairs and defines the theme's named constants. Both factories
 * go through srgb, and opacity derives a new pair from an existing one. Picking a side is left
 * until resolved is called, where the widget overload asks appearanceOf which one applies. The two
 * macros generate one accessor per constant and are undefined again at the end.
 */
#include "app/theme/Color.h"

#include <QWidget>

namespace velmora {

namespace {

QColor srgb(quint32 rgb, double alpha)
{
    // Red, green and blue are taken from the high byte down: 0xC77E24 gives 199, 126, 36. Bits
    // above the lowest 24 are ignored, so alpha has to come separately.
    QColor color(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

Color Color::fixed(quint32 rgb)
{
    return Color(srgb(rgb, 1.0), srgb(rgb, 1.0));
}

Color Color::dynamic(quint32 light, quint32 dark, double lightAlpha, double darkAlpha)
{
    return Color(srgb(light, lightAlpha), srgb(dark, darkAlpha));
}

QColor Color::resolved(const QWidget& widget) const
{
    return resolved(appearanceOf(widget));
}

Color Color::opacity(double opacity) const
{
    // Works on a copy, so the shared constants stay unchanged. The factor scales the existing
    // alpha rather than replacing it: 0.5 on the dark sButtonTint, which has alpha 0.08, gives
    // 0.04.
    Color result = *this;
    result.m_light.setAlphaF(float(m_light.alphaF() * opacity));
    result.m_dark.setAlphaF(float(m_dark.alphaF() * opacity));
    return result;
}

// Each constant is built once, on first use (function-local statics are thread-safe).
#define VELMORA_FIXED(name, rgb)                                                                                       \
    const Color& Color::name()                                                                                         \
    {                                                                                                                  \
        static const Color color = fixed(rgb);                                                                         \
        return color;                                                                                                  \
    }
// Variadic so that an entry can give just the two colours, leaving both alphas at 1.0, or add the
// light and dark alphas after them.
#define VELMORA_DYNAMIC(name, ...)                                                                                     \
    const Color& Color::name()                                                                                         \
    {                                                                                                                  \
        static const Color color = dynamic(__VA_ARGS__);                                                               \
        return color;                                                                                                  \
    }

VELMORA_FIXED(sAmber, 0xC77E24)
VELMORA_FIXED(sAmberBright, 0xE29A32)
VELMORA_FIXED(sAmberMeta, 0xD89A44)
VELMORA_FIXED(sRec, 0xF5333A)
VELMORA_FIXED(sGreen, 0x38D66B)
VELMORA_FIXED(sScene, 0x0E0B07)

VELMORA_DYNAMIC(sBackground, 0xF2F1ED, 0x14110D)
VELMORA_DYNAMIC(sSurface, 0xFFFFFF, 0x1A1710)
VELMORA_DYNAMIC(sChrome, 0xF4F1EC, 0x1C1811)
VELMORA_DYNAMIC(sRail, 0xF4F1EC, 0x18140E)
VELMORA_DYNAMIC(sStatusBar, 0xF8F6F1, 0x1C1811)
VELMORA_DYNAMIC(sCard, 0xFFFFFF, 0x15120D)
VELMORA_DYNAMIC(sText, 0x1C1A17, 0xF4EFE6)
VELMORA_DYNAMIC(sSecondary, 0x6E675C, 0xC9C0AE)
VELMORA_DYNAMIC(sMeta, 0x7C7365, 0x9A9082)
VELMORA_DYNAMIC(sFaint, 0x9A9082, 0x8E8676)
VELMORA_DYNAMIC(sHairline, 0x000000, 0xFFFFFF, 0.08, 0.08)
VELMORA_DYNAMIC(sSelectionFill, 0xF7EAD1, 0xC77E24, 1.0, 0.15)
VELMORA_DYNAMIC(sSelectionBorder, 0xC77E24, 0xC77E24, 0.4, 0.42)
VELMORA_DYNAMIC(sSelectionMeta, 0xA9803A, 0xD89A44)
VELMORA_DYNAMIC(sErrorText, 0xC0161C, 0xFFD9DB)
VELMORA_DYNAMIC(sButtonTint, 0x000000, 0xFFFFFF, 0.05, 0.08)

#undef VELMORA_FIXED
#undef VELMORA_DYNAMIC

} // namespace velmora
