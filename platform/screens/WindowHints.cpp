/*
 * Talks to the X server over Qt's own xcb connection, to set window manager hints on a window and
 * to ask whether a compositing manager runs. Both calls first fetch the connection and fall back
 * to a fixed outcome without one.
 */
#include "platform/screens/WindowHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace velmora {

namespace {

xcb_connection_t* connection()
{
    // Null without an application object or on a platform other than X11.
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply, one round trip per name. The 0 makes the server create an unknown
// atom; a failed request gives XCB_ATOM_NONE. The caller owns xcb replies, hence the free.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

void WindowHints::floatOnAllDesktops(QWidget& window)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const auto id = xcb_window_t(window.winId());
    const std::vector<xcb_atom_t> states {
        atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
        atom(c, "_NET_WM_STATE_SKIP_PAGER"),
        atom(c, "_NET_WM_STATE_STICKY"),
    };
    // Replace mode overwrites the whole state list, so states set earlier on the window are lost.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
        uint32_t(states.size()), states.data());
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    // xcb buffers requests; without the flush the hints might not reach the server before the
    // window is shown.
    xcb_flush(c);
}

bool WindowHints::composited()
{
    xcb_connection_t* c = connection();
    if (!c)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<n> of the screen it composites (Qt's
    // connection is to the display's default screen, 0 on a desktop).
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(0);
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(c, atom(c, name.constData()));
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, cookie, nullptr), &std::free);
    // A failed request counts as not composited.
    return reply && reply->owner != XCB_NONE;
}

} // namespace velmora
