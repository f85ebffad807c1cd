// ctest-labels: studio-x11
#include "StudioFixture.h"

#include "platform/screens/X11ShareableContent.h"
#include "support/MissingService.h"
#include "support/X11Session.h"

#include <QCoreApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// The studio's screen sources read from a real X server: the test starts its own Xvfb and openbox,
// opens windows of other programs (and one of its own process) on it through a connection of its
// own, and lets the studio list what a scene take could record.

namespace velmora::test {
namespace {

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

    // A mapped window of `size` with a UTF-8 title of these bytes, a class and an owning process.
    xcb_window_t open(QSize size, const QByteArray& title, const QByteArray& className, qint64 process)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t id = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, screen->root, 40, 40, uint16_t(size.width()),
            uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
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

private:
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

class StudioScreenSourcesX11Test : public StudioFixture {
protected:
    // Lists the sources again until `done` holds (the window manager takes windows in and lets
    // them go on its own time).
    template<typename Done> bool refreshUntil(StudioModel& studio, Done done)
    {
        return QTest::qWaitFor(
            [&] {
                await(studio.refreshScreenSources());
                return done();
            },
            10000);
    }

    static QStringList labels(const StudioModel& studio)
    {
        QStringList list;
        for (const StudioScreenSource& source : studio.screenSources())
            list << source.label;
        return list;
    }
};

TEST_F(StudioScreenSourcesX11Test, ListsTheDisplayAndLargeForeignWindowsAndRepairsTheSelection)
{
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());
    TestWindows windows(x11.display());
    ASSERT_TRUE(windows.connected());

    // The whole desktop is one display.
    const ScreenContentResult read = X11ShareableContent::read(x11.display().toLocal8Bit());
    ASSERT_TRUE(read) << read.detail().toStdString();
    ASSERT_EQ(read->displays.size(), 1);
    EXPECT_EQ(read->displays.first().frame, QRect(0, 0, 1728, 1117));

    ASSERT_TRUE(windows.awaitManager());
    const qint64 other = 4242;
    windows.open({ 400, 300 }, "Exactly the limit", "Tiny", other);
    const xcb_window_t notes = windows.open({ 401, 301 }, "Anteckningar", "Editor", other);
    // A title that is not valid UTF-8: each broken byte shows as a replacement character.
    const xcb_window_t broken = windows.open({ 640, 480 }, "Caf\xC3 \xFFmeny", "Browser", other);
    windows.open({ 800, 600 }, "Studio", "Velmora", QCoreApplication::applicationPid());

    X11ShareableContent desktop(x11.display().toLocal8Bit());
    auto studio = makeStudio(makeScript(6), &desktop);
    ASSERT_TRUE(refreshUntil(*studio, [&] { return studio->screenSources().size() >= 3; }));
    EXPECT_EQ(labels(*studio),
        (QStringList { QStringLiteral("Hela skärmen"), QStringLiteral("Editor: Anteckningar"),
            QStringLiteral("Browser: Caf\uFFFD \uFFFDmeny") }));
    const QList<StudioScreenSource> sources = studio->screenSources();
    EXPECT_TRUE(sources[0].id.startsWith(QStringLiteral("display-"))) << sources[0].id.toStdString();
    EXPECT_EQ(sources[1].id, QStringLiteral("window-%1").arg(notes));
    EXPECT_EQ(sources[1].windowID, notes);
    EXPECT_EQ(sources[2].windowID, broken);
    EXPECT_EQ(studio->selectedScreenSourceID(), sources[0].id);

    // A chosen window that stays listed stays chosen; one that closes gives way to the display.
    studio->setSelectedScreenSourceID(sources[2].id);
    windows.close(notes);
    ASSERT_TRUE(refreshUntil(*studio, [&] { return studio->screenSources().size() == 2; }));
    EXPECT_EQ(studio->selectedScreenSourceID(), sources[2].id);
    windows.close(broken);
    ASSERT_TRUE(refreshUntil(*studio, [&] { return studio->screenSources().size() == 1; }));
    EXPECT_EQ(studio->selectedScreenSourceID(), sources[0].id);
    EXPECT_EQ(studio->statusMessage(), std::nullopt);
}

TEST_F(StudioScreenSourcesX11Test, WithoutAnXServerScreenRecordingIsNotAvailable)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const ScreenContentResult read = X11ShareableContent::read({});
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure().kind, ScreenContentError::Unavailable);
    EXPECT_EQ(read.failure().userText, QStringLiteral("Skärminspelning är inte tillgänglig på det här skrivbordet."));
}

} // namespace
} // namespace velmora::test
