/*
 * Compares the lightness of the active group's window colour with 0.5, so losing focus doesn't
 * change the result; widgets are judged through their palette.
 */
#include "app/theme/Appearance.h"

#include <QPalette>
#include <QWidget>

namespace velmora {

Appearance appearanceOf(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    if (!window.isValid())
        return Appearance::Light;
    return window.lightnessF() < 0.5 ? Appearance::Dark : Appearance::Light;
}

Appearance appearanceOf(const QWidget& widget)
{
    return appearanceOf(widget.palette());
}

} // namespace velmora
