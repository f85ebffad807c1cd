#pragma once

class QWidget;

namespace velmora {

class Color;

// Plain panes that fill their background with a theme colour through their palette.
class BackgroundFill {
public:
    // Makes `widget` fill its background (window and base) with `color`, resolved for the
    // widget's appearance now.
    static void apply(QWidget& widget, const Color& color);
};

} // namespace velmora
