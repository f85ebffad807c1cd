#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace velmora::test {

// Top-level windows that the test opens on the X server, as another program would.
class TestWindows {
public:
    explicit TestWindows(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
    }
    ~TestWindows() { xcb_disconnect(m_connection); }
    TestWindows(const TestWindows&) = delete;
    TestWindows& operator=(const TestWindows&) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

    // A mapped window of `size` with a UTF-8 title of these bytes, a class and an owning process,
    // filled with `colour` (0xRRGGBB) when one is given.
    xcb_window_t open(QSize size, const QByteArray& title, const QByteArray& className, qint64 process,
        std::optional<std::uint32_t> colour = std::nullopt)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t id = xcb_generate_id(m_connection);
        const std::uint32_t background = colour.value_or(0);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, screen->root, 40, 40, uint16_t(size.width()),
            uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            colour ? XCB_CW_BACK_PIXEL : 0, colour ? &background : nullptr);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
            uint32_t(title.size()), title.constData());
        const QByteArray wmClass = className.toLower() + '\0' + className + '\0';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            uint32_t(wmClass.size()), wmClass.constData());
        const auto pid = uint32_t(process);
        xcb_change_property(
            m_connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(m_connection, id);
        xcb_flush(m_connection);
        return id;
    }

    void close(xcb_window_t id)
    {
        xcb_destroy_window(m_connection, id);
        xcb_flush(m_connection);
    }

    // Waits until the window manager takes new windows in. It announces itself before it has
    // settled, and a window mapped in between is left unmanaged; so a probe window is mapped
    // again until the manager lists it.
    bool awaitManager()
    {
        const xcb_window_t probe = open({ 50, 50 }, "probe", "Probe", 1);
        bool managed = false;
        for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
            managed = QTest::qWaitFor([&] { return clients().contains(probe); }, 1000);
            if (!managed) {
                xcb_unmap_window(m_connection, probe);
                xcb_map_window(m_connection, probe);
                xcb_flush(m_connection);
            }
        }
        close(probe);
        return managed && QTest::qWaitFor([&] { return !clients().contains(probe); }, 5000);
    }

    // The windows the manager lists as its clients.
    QList<xcb_window_t> clients()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_connection,
                xcb_get_property(m_connection, 0, screen->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
                nullptr),
            &std::free);
        QList<xcb_window_t> list;
        if (!reply)
            return list;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
            list.append(ids[i]);
        return list;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* m_connection;
};

} // namespace velmora::test
