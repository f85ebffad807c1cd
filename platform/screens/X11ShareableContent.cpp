/*
 * Takes a snapshot of an X server's monitors and client windows over XCB. shareableContent() hands
 * a copy of the display name to a worker thread, where the blocking read() opens a connection,
 * picks its screen and lets the helpers ask for displays and then windows. A helper sends a
 * request and waits for its reply before going on, and a missing reply counts as "nothing there".
 * The connection itself is therefore checked both before the first request and after the last one.
 */
#include "platform/screens/X11ShareableContent.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora {

namespace {

// XCB allocates replies with malloc and leaves them to the caller, so they are released with free
// and not delete. The deleter is a function pointer and has to be given when the pointer is built.
template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// A null reply may be passed in: unique_ptr does not run its deleter on null, and callers test the
// result instead.
template<typename Reply> ReplyPtr<Reply> owned(Reply* reply)
{
    return ReplyPtr<Reply>(reply, &std::free);
}

ScreenContentFailure failure(ScreenContentError kind, const QString& detail)
{
    const QString text = kind == ScreenContentError::Unavailable
        ? X11ShareableContent::tr("Skärminspelning är inte tillgänglig på det här skrivbordet.")
        : X11ShareableContent::tr("Skärmarna och fönstren kunde inte läsas.");
    return ScreenContentFailure { kind, text, detail };
}

// Owns one XCB connection. A copy would disconnect the same connection twice, hence the deleted
// copy operations.
class Connection {
public:
    // xcb_connect returns an object even when connecting fails, so the pointer is not tested for
    // null; failed() gives the outcome and the destructor disconnects in either case.
    explicit Connection(const QByteArray& display)
        : m_connection(xcb_connect(display.constData(), &m_screenNumber))
    {
    }
    ~Connection() { xcb_disconnect(m_connection); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool failed() const { return xcb_connection_has_error(m_connection) != 0; }
    xcb_connection_t* get() const { return m_connection; }

    // Walks to the screen named in the display string: ":1.2" sets the number to 2 and takes two
    // steps. Null comes back when the server has fewer screens. The result points into the
    // connection's setup data and is valid only while the connection lives.
    const xcb_screen_t* screen() const
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; it.rem > 0 && i < m_screenNumber; ++i)
            xcb_screen_next(&it);
        return it.rem > 0 ? it.data : nullptr;
    }

    xcb_atom_t atom(const char* name) const
    {
        // The 1 asks for the atom only if it already exists, so looking up a name does not create
        // it on the server. A name nobody has registered gives XCB_ATOM_NONE, which property()
        // answers with nothing without asking the server.
        const auto reply = owned(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 1, uint16_t(qstrlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The whole value of a property of `window` of any type, with the type it had; none when the
    // window has no such property.
    std::optional<std::pair<xcb_atom_t, QByteArray>> property(xcb_window_t window, xcb_atom_t name) const
    {
        if (name == XCB_ATOM_NONE)
            return std::nullopt;
        // Long enough for any title or list a window sets (in 32-bit units).
        constexpr uint32_t longest = 1u << 16;
        // The 0 after the connection keeps the property in place after reading. The limit of
        // 65,536 units of four bytes allows 262,144 bytes.
        const auto reply = owned(xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, longest), nullptr));
        // A window that is gone gives no reply, while an existing window without the property
        // gives a reply of type none.
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        const int length = xcb_get_property_value_length(reply.get());
        return std::pair(reply->type, QByteArray(bytes, std::max(length, 0)));
    }

private:
    // Must stay declared before m_connection: xcb_connect writes the number while m_connection is
    // initialised, and an initialiser running later would set it back to 0.
    int m_screenNumber = 0;
    xcb_connection_t* m_connection;
};

// 32-bit items of a property value.
QList<uint32_t> items(const QByteArray& value)
{
    QList<uint32_t> list;
    // Leftover bytes that do not fill an item are ignored: a value of 10 bytes gives two items.
    for (qsizetype at = 0; at + 4 <= value.size(); at += 4) {
        uint32_t item = 0;
        // Copying avoids reading the bytes through a pointer of another type or alignment.
        std::memcpy(&item, value.constData() + at, sizeof item);
        list.append(item);
    }
    return list;
}

QList<ShareableContent::Display> displays(const Connection& c, const xcb_screen_t& screen)
{
    QList<ShareableContent::Display> found;
    // This reply is cached by the connection and belongs to it, so it is not wrapped in owned().
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.get(), &xcb_randr_id);
    if (randr && randr->present) {
        // The 1 asks for active monitors only. A server whose RandR does not know monitors answers
        // with an error, which leaves the reply null and leads to the root window below.
        const auto reply
            = owned(xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), screen.root, 1), nullptr));
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t& monitor = *it.data;
                const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(it.data);
                const int outputCount = xcb_randr_monitor_info_outputs_length(it.data);
                ShareableContent::Display display;
                // A monitor without outputs is identified by the atom of its name instead.
                display.displayID = outputCount > 0 ? outputs[0] : monitor.name;
                display.frame = QRect(monitor.x, monitor.y, monitor.width, monitor.height);
                // Monitors A, B (primary) and C come out as B, A, C.
                if (monitor.primary)
                    found.prepend(display);
                else
                    found.append(display);
            }
        }
    }
    // A server without monitors is one display: its root window.
    if (found.isEmpty())
        found.append({ screen.root, QRect(0, 0, screen.width_in_pixels, screen.height_in_pixels) });
    return found;
}

QString decodedTitle(const Connection& c, xcb_window_t window, xcb_atom_t utf8String)
{
    // The newer title counts only when its type is UTF8_STRING; otherwise the older WM_NAME is
    // tried. If the server does not know UTF8_STRING, utf8String is none and cannot match, since
    // property() does not return that type.
    if (const auto title = c.property(window, c.atom("_NET_WM_NAME")); title && title->first == utf8String)
        return QString::fromUtf8(title->second);
    const auto title = c.property(window, XCB_ATOM_WM_NAME);
    if (!title)
        return QString();
    // The ICCCM's STRING is Latin-1; anything else (UTF8_STRING, compound text of plain ASCII) is
    // read as UTF-8, leniently.
    return title->first == XCB_ATOM_STRING ? QString::fromLatin1(title->second) : QString::fromUtf8(title->second);
}

std::optional<ShareableContent::Window> window(
    const Connection& c, const xcb_screen_t& screen, xcb_window_t id, xcb_atom_t utf8String, xcb_atom_t desktopType)
{
    const auto attributes
        = owned(xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), id), nullptr));
    // Viewable also requires the window's ancestors to be mapped, so a window inside an unmapped
    // frame is left out.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    // The type property is a list of atoms, and the desktop type anywhere in it excludes the
    // window.
    if (const auto types = c.property(id, c.atom("_NET_WM_WINDOW_TYPE"));
        types && items(types->second).contains(desktopType))
        return std::nullopt;
    const auto geometry = owned(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), id), nullptr));
    // A window's own geometry is relative to its parent, often a frame of the window manager.
    // Translating its corner (0, 0) to the root gives the position on the screen.
    const auto origin = owned(
        xcb_translate_coordinates_reply(c.get(), xcb_translate_coordinates(c.get(), id, screen.root, 0, 0), nullptr));
    // The window can close between two requests; it is then skipped and the rest of the list still
    // gets read.
    if (!geometry || !origin)
        return std::nullopt;

    ShareableContent::Window found;
    found.windowID = id;
    found.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    found.title = decodedTitle(c, id, utf8String);
    // WM_CLASS holds the instance and then the class, each ended by a zero byte.
    if (const auto wmClass = c.property(id, XCB_ATOM_WM_CLASS)) {
        // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, so the class is at
        // index 1. The instance at index 0 serves when the class is missing or empty.
        const QList<QByteArray> parts = wmClass->second.split('\0');
        if (parts.size() >= 2 && !parts[1].isEmpty())
            found.applicationName = QString::fromUtf8(parts[1]);
        else if (!parts.isEmpty() && !parts[0].isEmpty())
            found.applicationName = QString::fromUtf8(parts[0]);
    }
    if (const auto pid = c.property(id, c.atom("_NET_WM_PID")); pid && pid->first == XCB_ATOM_CARDINAL) {
        const QList<uint32_t> values = items(pid->second);
        if (!values.isEmpty())
            found.processID = std::int64_t(values.first());
    }
    return found;
}

} // namespace

X11ShareableContent::X11ShareableContent(QByteArray display, QObject* parent)
    : ShareableContentSource(parent)
    , m_display(std::move(display))
{
}

QCoro::Task<ScreenContentResult> X11ShareableContent::shareableContent()
{
    // A named function object: the compiler mishandles lambdas written inside a co_await.
    auto work = [display = m_display] { return read(display); };
    // The work holds its own copy of the display name and calls a static method, so the worker
    // thread does not touch this object.
    QFuture<ScreenContentResult> reading = QtConcurrent::run(std::move(work));
    co_return co_await reading;
}

ScreenContentResult X11ShareableContent::read(const QByteArray& display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return failure(ScreenContentError::Unavailable, QStringLiteral("no X11 display is named"));
    const Connection c(name);
    if (c.failed())
        return failure(ScreenContentError::Failed, QStringLiteral("cannot connect to X11 display %1").arg(name));
    const xcb_screen_t* screen = c.screen();
    if (!screen)
        return failure(ScreenContentError::Failed, QStringLiteral("X11 display %1 has no such screen").arg(name));

    ShareableContent content;
    content.displays = displays(c, *screen);
    // Both atoms are fetched once here and passed along, which saves two round trips per window.
    const xcb_atom_t utf8String = c.atom("UTF8_STRING");
    const xcb_atom_t desktopType = c.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    // Without a client list the result still succeeds, with displays and no windows.
    if (const auto clients = c.property(screen->root, c.atom("_NET_CLIENT_LIST")); clients) {
        for (const uint32_t id : items(clients->second)) {
            if (std::optional<ShareableContent::Window> found = window(c, *screen, id, utf8String, desktopType))
                content.windows.append(std::move(*found));
        }
    }
    // On a broken connection the requests above yield null replies, which look like missing
    // windows and properties. Without this second check a cut-off snapshot would pass as a
    // complete one.
    if (c.failed())
        return failure(ScreenContentError::Failed, QStringLiteral("the X11 connection to %1 broke").arg(name));
    return content;
}

} // namespace velmora
