#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

namespace velmora {

// What the desktop offers for recording now: its displays and its windows on screen, each in the
// order the desktop keeps them. Lengths are pixels of the whole desktop, the origin at its top
// left.
struct ShareableContent {
    struct Display {
        // The system's number of the display (on X11 the RandR output, or the root window when the
        // server has no RandR).
        std::uint32_t displayID = 0;
        QRect frame;

        friend bool operator==(const Display&, const Display&) = default;
    };

    struct Window {
        std::uint32_t windowID = 0;
        // The window's own area, without the frame the window manager draws around it.
        QRect frame;
        // The title as the window gives it; empty when it gives none.
        QString title;
        // The name of the program that owns the window (on X11 its class); none when it tells none.
        std::optional<QString> applicationName;
        // The owning process, when the window tells it.
        std::optional<std::int64_t> processID;

        friend bool operator==(const Window&, const Window&) = default;
    };

    QList<Display> displays;
    QList<Window> windows;

    friend bool operator==(const ShareableContent&, const ShareableContent&) = default;
};

} // namespace velmora
