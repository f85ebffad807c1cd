// ctest-labels: panel-x11
#include "PanelFixture.h"

#include "app/prompter/OverlayController.h"
#include "app/prompter/OverlayPanel.h"
#include "app/prompter/OverlayView.h"
#include "platform/screens/QtScreenSource.h"
#include "support/MissingService.h"
#include "support/X11Session.h"

#include <gmock/gmock.h>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

// The floating panel on a real X server with a real window manager. The test program runs
// offscreen, so the test starts its own Xvfb (on a display number the server picks free) and
// openbox, and runs its Qt part in a child process of this same program on that display through
// the xcb platform. The child shows a text window, then the panel, and checks with xprop what the
// window manager was told and did; it saves a screenshot of the panel over the text window.

using namespace velmora;
using namespace velmora::test;

namespace {

constexpr const char* childVariable = "VELMORA_PANEL_X11_CHILD";

// The part that runs on the X server, in the child process.
class OverlayPanelOnX11 : public PanelFixture {
public:
    void TestBody() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));

        // The window the user works in; it has the focus.
        QPlainTextEdit notes;
        notes.setWindowTitle(QStringLiteral("Anteckningar"));
        notes.setPlainText(QStringLiteral("Notes for today's recording.\n\nThe prompter floats over this window "
                                          "without taking the keyboard from it.\n")
                               .repeated(8));
        notes.setGeometry(180, 90, 1300, 760);
        notes.show();
        notes.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&notes, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rootWindowProperty("_NET_ACTIVE_WINDOW") == notes.winId(); }, 5000));

        QtScreenSource screens;
        OverlayController controller(screens, settings, clock);
        auto model = make(readingScript());
        model->setMode(PromptMode::Voice);
        controller.show(model.get(), PrompterWindowLayout::CameraStrip);
        OverlayPanel* panel = controller.panel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 10000));
        const WId id = panel->winId();
        // The window manager has taken the panel in once it lists it among its clients.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return runTool(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST") })
                    .contains(QStringLiteral("0x%1").arg(id, 0, 16));
            },
            5000));

        // Frameless: no decorations asked for (the hints' flags, functions, decorations: decorations
        // given and none), and none drawn by the manager.
        EXPECT_THAT(windowProperty(id, "_MOTIF_WM_HINTS").toStdString(),
            testing::ContainsRegex("= 0x[0-9a-f]*[2367abef], 0x[0-9a-f]+, 0x0,"));
        EXPECT_THAT(windowProperty(id, "_NET_FRAME_EXTENTS").toStdString(), testing::HasSubstr("= 0, 0, 0, 0"));
        // Kept above, off the taskbar, on every desktop.
        const std::string state = windowProperty(id, "_NET_WM_STATE").toStdString();
        EXPECT_THAT(state, testing::HasSubstr("_NET_WM_STATE_ABOVE"));
        EXPECT_THAT(state, testing::HasSubstr("_NET_WM_STATE_SKIP_TASKBAR"));
        EXPECT_THAT(state, testing::HasSubstr("_NET_WM_STATE_SKIP_PAGER"));
        EXPECT_THAT(windowProperty(id, "_NET_WM_DESKTOP").toStdString(), testing::HasSubstr("= 4294967295"));
        EXPECT_EQ(panel->geometry(), QRect(374, 0, 980, 220));

        // Showing it took the focus from nobody.
        QCoreApplication::processEvents();
        EXPECT_EQ(rootWindowProperty("_NET_ACTIVE_WINDOW"), notes.winId());
        EXPECT_EQ(QGuiApplication::focusWindow(), notes.windowHandle());
        EXPECT_FALSE(panel->isActiveWindow());

        // A prompter that listens, in mid-script, with the speaker going a little too fast.
        startNow(*model);
        speech.session().commit(at(0));
        clock.advance(seconds(10));
        speech.session().commit(at(30));
        speech.session().level(0.55f);
        model->jump(31);
        clock.advance(seconds(0.2));
        QTest::qWait(100);
        saveScreen(folder + QStringLiteral("/overlay-panel-x11.png"));

        // The pointer over the panel brings the control bar.
        QCursor::setPos(panel->geometry().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->view()->hovering(); }, 5000));
        clock.advance(seconds(0.2));
        QTest::qWait(100);
        saveScreen(folder + QStringLiteral("/overlay-panel-x11-hover.png"));
        EXPECT_EQ(rootWindowProperty("_NET_ACTIVE_WINDOW"), notes.winId());

        QCoro::waitFor(model->stop());
    }

private:
    static void saveScreen(const QString& path)
    {
        QCoreApplication::processEvents();
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
};

// The child part exists only in the child, so the test list of the program shows the parent alone.
[[maybe_unused]] const bool childRegistered = [] {
    if (!qEnvironmentVariableIsSet(childVariable))
        return false;
    testing::RegisterTest("OverlayPanelOnX11", "ShownOverATextWindow", nullptr, nullptr, __FILE__, __LINE__,
        []() -> OverlayPanelOnX11* { return new OverlayPanelOnX11; });
    return true;
}();

TEST(OverlayPanelX11Test, ThePanelFloatsAboveTheWorkWithoutTakingTheFocus)
{
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());

    QProcessEnvironment environment = x11.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QLatin1String(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=OverlayPanelOnX11.*") });
    const bool finished = child.waitForFinished(25000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished) << "the child took too long:\n" << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_THAT(output.toStdString(), testing::HasSubstr("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
