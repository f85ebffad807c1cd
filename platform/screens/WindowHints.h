#pragma once

class QWidget;

namespace velmora {

// What a floating window asks of an X11 window manager (EWMH) beyond Qt's window flags: to stay
// off the taskbar and the pager, and to show on every desktop (sticky, desktop 0xFFFFFFFF). A
// manager that does not offer a hint ignores it. Elsewhere than X11 nothing happens.
class WindowHints final {
public:
    // Before the window is first shown: creates its native window and sets the hints, which Qt
    // keeps when it adds its own states (kept above) on showing.
    static void floatOnAllDesktops(QWidget& window);
    // Whether the desktop composites windows, so that translucent windows, window opacity and
    // shadows show: on X11 while a compositing manager runs, elsewhere always.
    static bool composited();
};

} // namespace velmora
