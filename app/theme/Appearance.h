#pragma once

class QPalette;
class QWidget;

namespace velmora {

// Light or dark drawing, as the palette's colours resolve.
enum class Appearance { Light, Dark };

// Dark when the palette's window colour is darker than middle grey, light otherwise (an invalid
// window colour counts as light). The desktop's colour scheme reaches Qt only through the palette.
Appearance appearanceOf(const QPalette& palette);
// The appearance a widget draws in: its own palette, inherited from its window and the
// application unless a widget forces one of its own.
Appearance appearanceOf(const QWidget& widget);

} // namespace velmora
