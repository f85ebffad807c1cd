#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace velmora {

// One display as the desktop arranges it. Lengths are logical pixels in the coordinates of the
// whole desktop: the origin at the top left, y growing downwards. The geometry is the whole area
// of the display, the panels and bars of the desktop included.
struct ScreenInfo {
    // The output's name ("HDMI-1"), which stays the same while the display is connected, whatever
    // its size or place; none when the platform names no output.
    std::optional<QString> id;
    // What the user sees of the display in a menu.
    QString name;
    QRect geometry;
    // The height of a housing in the display's top edge (a built-in camera's notch), where the
    // platform tells one; 0 otherwise.
    double topInset = 0;

    bool operator==(const ScreenInfo&) const = default;
};

} // namespace velmora
