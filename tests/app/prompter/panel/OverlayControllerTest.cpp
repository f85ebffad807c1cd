// ctest-labels: panel
#include "PanelFixture.h"

#include "app/prompter/OverlayControlBar.h"
#include "app/prompter/OverlayController.h"
#include "app/prompter/OverlayPanel.h"
#include "app/prompter/OverlayView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using Axis = OverlayController::Axis;
using Layout = PrompterWindowLayout;

namespace {

// Checks where the controller places the prompter panel, how it remembers sizes and when it moves,
// replaces or drops a panel. The tests start from one laptop screen and drive the controller
// through show() and hide() or through the panel's own menu, buttons and handle, then read back
// geometry, settings and model. Stored sizes go through the controller's own sizeKey(), so test
// and controller meet in the same settings entries. Time runs on the fixture's clock: a fade needs
// clock.advance() past 0.18 s, followed by settle(), before a test may expect the panel to be
// gone.
class OverlayControllerTest : public PanelFixture {
protected:
    void SetUp() override { screens.set({ laptop }); }

    void store(Layout layout, Axis axis, const QVariant& value)
    {
        settings.setValue(OverlayController::sizeKey(layout, axis), value);
    }
    std::optional<double> stored(Layout layout, Axis axis) const
    {
        const QString key = OverlayController::sizeKey(layout, axis);
        return settings.contains(key) ? std::optional(settings.value(key).toDouble()) : std::nullopt;
    }

    // A second call replaces the panel, so a reference from an earlier call then belongs to a
    // panel that is fading out and will be deleted. Use the newest reference.
    OverlayPanel& shown(Layout layout)
    {
        controller.show(model.get(), layout);
        EXPECT_NE(controller.panel(), nullptr);
        return *controller.panel();
    }

    // Picks a layout in the panel's layout menu.
    void pick(const QString& entry)
    {
        // The fatal checks in this helper return from pick() alone; the calling test carries on
        // with its next line.
        ASSERT_NE(controller.panel(), nullptr);
        for (QAction* action : controller.panel()->view()->controlBar()->layoutMenu()->actions()) {
            // A hidden entry counts as missing, so picking one the menu does not offer at the
            // moment ends in the FAIL() below.
            if (action->data().toString() == entry && action->isVisible())
                return action->trigger();
        }
        FAIL() << "no entry " << entry.toStdString();
    }
    void pick(Layout layout) { pick(rawValue(layout)); }

    // Sends a mouse event with these global coordinates to `widget`.
    static void mouse(QWidget& widget, QEvent::Type type, QPointF global)
    {
        // Qt's convention: the held buttons describe the state after the event, so a release no
        // longer lists the left button, and a move names no button as its cause.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        // The local position is worked out anew for each event, because the handle moves with the
        // panel's bottom edge during a drag while the global position stays what the test says.
        QMouseEvent event(type, widget.mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    }

    // Declared before the controller, so it is destroyed after it and the controller does not
    // outlive the model it shows.
    std::unique_ptr<PrompterModel> model = make(makeScript(200, 20));
    OverlayController controller { screens, settings, clock };
};

// The frames are products of fractions and screen sizes, hence a tolerance instead of equality;
// `what` names the table row in a failure.
void expectFrame(const QRectF& actual, const QRectF& expected, const std::string& what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

// The layouts' frames in desktop coordinates (y downwards): the strip touches the screen's top
// edge, the large area stands 24 below it; stored fractions apply to the screen at hand.
TEST_F(OverlayControllerTest, EachLayoutHasItsFrameOnTheScreen)
{
    // With nothing stored the strip takes 58 % of the width but at most 980: 0.58 x 1728 = 1002.24
    // becomes 980, 0.58 x 1440 = 835.2 stays. The large area takes 0.82 x 1728 = 1416.96 by 0.74 x
    // 1117 = 826.58. Both are centred: (1728 - 1416.96) / 2 = 155.52.
    const struct {
        const char* what;
        QRect screen;
        Layout layout;
        std::optional<double> storedWidth;
        std::optional<QVariant> storedHeight;
        QRectF frame;
    } cases[] = {
        { "strip, 1728 x 1117", { 0, 0, 1728, 1117 }, Layout::CameraStrip, {}, {}, { 374, 0, 980, 220 } },
        { "large, 1728 x 1117", { 0, 0, 1728, 1117 }, Layout::Large, {}, {}, { 155.52, 24, 1416.96, 826.58 } },
        { "full screen", { 0, 0, 1728, 1117 }, Layout::Fullscreen, 0.5, {}, { 0, 0, 1728, 1117 } },
        { "strip, 1440 wide: 58 %", { 0, 0, 1440, 900 }, Layout::CameraStrip, {}, {}, { 302.4, 0, 835.2, 220 } },
        { "strip on a screen right of another", { 1728, 100, 1920, 1080 }, Layout::CameraStrip, {}, {},
            { 2198, 100, 980, 220 } },
        { "stored strip width", { 0, 0, 1728, 1117 }, Layout::CameraStrip, 0.5, 0.25, { 432, 0, 864, 279.25 } },
        { "stored width too small", { 0, 0, 1728, 1117 }, Layout::CameraStrip, 0.05, {}, { 673.92, 0, 380.16, 220 } },
        { "stored large width too big, height no number", { 0, 0, 1000, 1000 }, Layout::Large, 1.5,
            QVariant(QStringLiteral("wide")), { 20, 24, 960, 130 } },
    };
    for (const auto& c : cases) {
        // The rows share one settings object, so a size stored by an earlier row would otherwise
        // replace the defaults a later row expects.
        settings.remove(OverlayController::sizeKey(c.layout, Axis::Width));
        settings.remove(OverlayController::sizeKey(c.layout, Axis::Height));
        if (c.storedWidth)
            store(c.layout, Axis::Width, *c.storedWidth);
        if (c.storedHeight)
            store(c.layout, Axis::Height, *c.storedHeight);
        // frame() works from the screen it is given, which need not be among the known screens,
        // and no panel has to be shown. For the stored width 0.05 it uses the lower limit: 0.22 x
        // 1728 = 380.16, x = (1728 - 380.16) / 2 = 673.92.
        expectFrame(controller.frame(c.layout, display("x", c.screen)), c.frame, c.what);
    }
}

TEST_F(OverlayControllerTest, StoredFractionsAreClampedWhenRead)
{
    const struct {
        std::optional<QVariant> stored;
        Axis axis;
        double expected;
    } cases[] = {
        { std::nullopt, Axis::Width, 0.05 }, // nothing stored: the fallback as it is
        { std::nullopt, Axis::Height, 1.7 },
        { 0.5, Axis::Width, 0.5 },
        { 0.05, Axis::Width, 0.22 },
        { 0.05, Axis::Height, 0.13 },
        { 1.5, Axis::Width, 0.96 },
        { 1.5, Axis::Height, 0.96 },
        { QStringLiteral("wide"), Axis::Width, 0.22 }, // no number reads as 0
        { QStringLiteral("0.4"), Axis::Height, 0.4 },
    };
    for (const auto& c : cases) {
        settings.remove(OverlayController::sizeKey(Layout::Large, c.axis));
        if (c.stored)
            store(Layout::Large, c.axis, *c.stored);
        // Both fallbacks lie outside the limits for stored values (0.22 or 0.13 up to 0.96), so
        // the first two rows would fail if the fallback were clamped as well.
        const double fallback = c.axis == Axis::Width ? 0.05 : 1.7;
        EXPECT_DOUBLE_EQ(controller.storedDimension(Layout::Large, c.axis, fallback), c.expected)
            << (c.stored ? c.stored->toString().toStdString() : "none");
    }
    // The keys are spelled out here because sizes already saved under them would no longer be
    // found if a key changed.
    EXPECT_EQ(OverlayController::sizeKey(Layout::Large, Axis::Height), "prompterWindow.large.heightFraction");
    EXPECT_EQ(OverlayController::sizeKey(Layout::CameraStrip, Axis::Width), "prompterWindow.cameraStrip.widthFraction");
}

TEST_F(OverlayControllerTest, ThePanelGoesToTheScreenWithACameraHousingElseTheMainOne)
{
    const ScreenInfo left = display("left", { 0, 0, 1920, 1080 });
    // The screen with the housing stands in the middle and is not the main one in the first row,
    // so neither list order nor the main screen can explain the choice.
    const ScreenInfo notched = display("notched", { 1920, 0, 1728, 1117 }, 32);
    const ScreenInfo right = display("right", { 3648, 0, 1920, 1080 });
    const struct {
        QList<ScreenInfo> screens;
        std::optional<qsizetype> main;
        const char* expected;
    } cases[] = {
        { { left, notched, right }, 0, "notched" },
        { { left, right }, 1, "right" },
        { { left, right }, std::nullopt, "left" },
    };
    for (const auto& c : cases) {
        screens.set(c.screens, c.main);
        ASSERT_TRUE(controller.preferredScreen()) << c.expected;
        EXPECT_EQ(controller.preferredScreen()->id, QString::fromLatin1(c.expected));
        OverlayPanel& panel = shown(Layout::CameraStrip);
        EXPECT_EQ(screens.screenHolding(panel.geometry())->id, QString::fromLatin1(c.expected));
    }

    // Without screens nothing is shown and the layout stays.
    screens.set({}, std::nullopt);
    controller.show(model.get(), Layout::Large);
    // Longer than the 0.18 s fade, so the panel left over from the last row has had time to go
    // before panel() is checked.
    clock.advance(seconds(0.2));
    settle();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_EQ(controller.currentLayout(), Layout::CameraStrip);
}

// The panel sets the reading line of the prompter it shows: right under the camera in the strip,
// the prompter's own elsewhere; hiding leaves it as it was.
TEST_F(OverlayControllerTest, ShowingAndChangingTheLayoutPlaceThePanelAndItsReadingLine)
{
    // The reference stays good through the picks below: choosing a layout moves this same panel,
    // while show() would replace it.
    OverlayPanel& panel = shown(Layout::CameraStrip);
    EXPECT_EQ(panel.geometry(), QRect(374, 0, 980, 220));
    EXPECT_EQ(model->focusInsetOverride(), 32);
    EXPECT_TRUE(panel.isMovableByBackground());
    EXPECT_TRUE(panel.isVisible());
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(flags.testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));

    pick(Layout::Large);
    EXPECT_EQ(controller.currentLayout(), Layout::Large);
    // The window takes whole pixels: 155.52 becomes 156, 1416.96 becomes 1417 and 826.58 becomes
    // 827.
    EXPECT_EQ(panel.geometry(), QRect(156, 24, 1417, 827));
    EXPECT_EQ(model->focusInsetOverride(), std::nullopt);

    panel.setGeometry(500, 300, 1417, 827); // dragged away by the user
    pick(Layout::Large); // the same layout puts it back in its place
    EXPECT_EQ(panel.geometry(), QRect(156, 24, 1417, 827));

    pick(Layout::Fullscreen);
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 1728, 1117));
    EXPECT_FALSE(panel.isMovableByBackground());

    pick(Layout::CameraStrip);
    controller.hide();
    clock.advance(seconds(0.2));
    settle();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_EQ(model->focusInsetOverride(), 32);
    EXPECT_EQ(controller.currentLayout(), Layout::CameraStrip);
}

// The size buttons keep the panel's centre and top edge, stay within 420 x 140 and 0.96 W x
// 0.92 H, and store the new size as fractions of the screen after every press; full screen
// ignores them.
TEST_F(OverlayControllerTest, SizeButtonsResizeWithinLimitsAndRememberTheSize)
{
    // A press changes the width by 120 or the height by 70. Six times narrower would be 980 - 720
    // = 260, so 420 holds, with x = 864 - 210 = 654. Twenty times taller would be 1620, so 0.92 x
    // 1117 = 1027.64 holds, shown as 1028.
    const struct {
        Layout layout;
        const char* button;
        int presses;
        QRect frame; // after the presses
        double width; // stored unrounded, as fractions of 1728 x 1117
        double height;
    } cases[] = {
        { Layout::CameraStrip, "wider", 2, { 254, 0, 1220, 220 }, 1220, 220 },
        { Layout::CameraStrip, "narrower", 6, { 654, 0, 420, 220 }, 420, 220 },
        { Layout::CameraStrip, "taller", 3, { 374, 0, 980, 430 }, 980, 430 },
        { Layout::CameraStrip, "taller", 20, { 374, 0, 980, 1028 }, 980, 0.92 * 1117 },
        { Layout::CameraStrip, "lower", 2, { 374, 0, 980, 140 }, 980, 140 },
        { Layout::Large, "wider", 3, { 35, 24, 1659, 827 }, 0.96 * 1728, 827 },
    };
    for (const auto& c : cases) {
        // shown() would otherwise start from the size the previous row left behind instead of from
        // the default.
        for (Layout layout : { Layout::CameraStrip, Layout::Large })
            for (Axis axis : { Axis::Width, Axis::Height })
                settings.remove(OverlayController::sizeKey(layout, axis));
        OverlayPanel& panel = shown(c.layout);
        for (int i = 0; i < c.presses; ++i) {
            // The next step starts from the panel's whole-pixel width, not from the stored
            // fraction. Large goes 1417, 1537, 1657, and then 1777 is cut to 0.96 x 1728 =
            // 1658.88.
            const int before = panel.width();
            click(panel, c.button);
            // Comparing with a std::string compares the text; two char pointers would compare
            // addresses.
            if (c.button == std::string("wider")) {
                EXPECT_NEAR(*stored(c.layout, Axis::Width), std::min(before + 120.0, 0.96 * 1728) / 1728, 1e-9);
            }
        }
        EXPECT_EQ(panel.geometry(), c.frame) << c.button << " x" << c.presses;
        // A missing entry becomes -1, which no expected fraction equals, so it fails the check
        // without reading an empty optional.
        EXPECT_NEAR(stored(c.layout, Axis::Width).value_or(-1), c.width / 1728, 1e-9) << c.button;
        EXPECT_NEAR(stored(c.layout, Axis::Height).value_or(-1), c.height / 1117, 1e-9) << c.button;
        const Layout other = c.layout == Layout::Large ? Layout::CameraStrip : Layout::Large;
        EXPECT_EQ(stored(other, Axis::Width), std::nullopt);
    }

    OverlayPanel& full = shown(Layout::Fullscreen);
    for (const char* button : { "wider", "narrower", "taller", "lower" })
        click(full, button);
    EXPECT_EQ(full.geometry(), QRect(0, 0, 1728, 1117));
    EXPECT_FALSE(settings.contains(QStringLiteral("prompterWindow.fullscreen.widthFraction")));
    EXPECT_FALSE(settings.contains(QStringLiteral("prompterWindow.fullscreen.heightFraction")));
}

// Dragging the handle changes only the height, keeps the top edge, and stores the size once, when
// the drag ends; a move shorter than 10 points is no drag.
TEST_F(OverlayControllerTest, DraggingTheHandleResizesLiveAndStoresAtTheEnd)
{
    OverlayPanel& panel = shown(Layout::CameraStrip);
    auto* handle = panel.findChild<QWidget*>(QStringLiteral("dragHandle"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->geometry(), QRect(0, 206, 980, 14));
    // Created after the panel is shown, so it counts only the writes that the drags cause.
    QSignalSpy writes(&settings, &Settings::valueChanged);

    // The middle of the handle on the desktop: 374 + 490 across and 206 + 7 down.
    const QPointF start(864, 213);
    mouse(*handle, QEvent::MouseButtonPress, start);
    mouse(*handle, QEvent::MouseMove, start + QPointF(0, 6));
    EXPECT_EQ(panel.geometry(), QRect(374, 0, 980, 220));
    mouse(*handle, QEvent::MouseMove, start + QPointF(0, 30));
    EXPECT_EQ(panel.geometry(), QRect(374, 0, 980, 250));
    // The height follows from the distance to the press, not to the previous move: 220 - 20 = 200,
    // not 250 - 20. The 3 sideways change nothing.
    mouse(*handle, QEvent::MouseMove, start + QPointF(3, -20));
    EXPECT_EQ(panel.geometry(), QRect(374, 0, 980, 200));
    EXPECT_EQ(writes.count(), 0);
    mouse(*handle, QEvent::MouseButtonRelease, start + QPointF(3, -20));
    EXPECT_EQ(panel.geometry(), QRect(374, 0, 980, 200));
    // One write for each axis: the width is stored too, although the drag left it at 980.
    EXPECT_EQ(writes.count(), 2);
    EXPECT_NEAR(*stored(Layout::CameraStrip, Axis::Height), 200.0 / 1117, 1e-9);
    EXPECT_NEAR(*stored(Layout::CameraStrip, Axis::Width), 980.0 / 1728, 1e-9);

    // A press and release without a drag stores nothing.
    mouse(*handle, QEvent::MouseButtonPress, start);
    // The panel is now 200 high, so this point lies below it; the events still arrive because
    // mouse() sends them straight to the handle.
    mouse(*handle, QEvent::MouseMove, start + QPointF(0, 4));
    mouse(*handle, QEvent::MouseButtonRelease, start + QPointF(0, 4));
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(OverlayControllerTest, ResettingForgetsOnlyTheCurrentLayoutsSize)
{
    click(shown(Layout::CameraStrip), "wider");
    OverlayPanel& panel = shown(Layout::Large);
    click(panel, "taller");
    EXPECT_EQ(panel.geometry(), QRect(156, 24, 1417, 897));
    // Makes sure there is something to forget; otherwise the nullopt checks below would pass
    // without a reset.
    ASSERT_TRUE(stored(Layout::Large, Axis::Height));

    pick(QStringLiteral("reset"));
    EXPECT_EQ(stored(Layout::Large, Axis::Width), std::nullopt);
    EXPECT_EQ(stored(Layout::Large, Axis::Height), std::nullopt);
    EXPECT_NEAR(stored(Layout::CameraStrip, Axis::Width).value_or(-1), 1100.0 / 1728, 1e-9);
    EXPECT_EQ(panel.geometry(), QRect(156, 24, 1417, 827));
}

// Showing again replaces the panel: the old one fades out by its opacity in 0.18 s and closes
// without taking the new one's place away; hiding keeps the panel until its fade ends.
TEST_F(OverlayControllerTest, ShowingAgainReplacesThePanelWhileTheOldOneFadesOut)
{
    // QPointer turns null when its panel is deleted, which is how the test sees the end of each
    // fade.
    QPointer<OverlayPanel> first = &shown(Layout::CameraStrip);
    QPointer<OverlayPanel> second = &shown(Layout::Large);
    EXPECT_NE(first, second);
    EXPECT_EQ(controller.panel(), second);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isFading());
    clock.advance(seconds(0.09));
    EXPECT_GT(first->windowOpacity(), 0.0);
    EXPECT_LT(first->windowOpacity(), 1.0);
    EXPECT_TRUE(first->isVisible());
    // 0.09 + 0.1 = 0.19 s is past the end of the fade.
    clock.advance(seconds(0.1));
    settle();
    EXPECT_FALSE(first);
    EXPECT_EQ(controller.panel(), second);
    EXPECT_DOUBLE_EQ(second->windowOpacity(), 1.0);

    controller.hide();
    clock.advance(seconds(0.1));
    EXPECT_EQ(controller.panel(), second);
    clock.advance(seconds(0.1));
    settle();
    EXPECT_FALSE(second);
    EXPECT_EQ(controller.panel(), nullptr);
    controller.hide(); // nothing to hide
}

// A change of the screens puts a panel the user dragged away back at its layout's place on the
// preferred screen, with the remembered fractions applied to that screen's size.
TEST_F(OverlayControllerTest, AScreenChangePutsThePanelBackInItsPlace)
{
    store(Layout::Large, Axis::Width, 0.5);
    OverlayPanel& panel = shown(Layout::Large);
    // Moving and resizing the window directly stores nothing, so the next placement goes back to
    // the stored width 0.5 and the default height.
    panel.setGeometry(40, 500, 700, 400);
    screens.set({ laptop, display("studio", { 1728, 0, 2560, 1440 }) }, 1);
    EXPECT_EQ(panel.geometry(), QRect(40, 500, 700, 400)) << "moved once the change is handled";
    settle();
    // 0.5 x 2560 = 1280 wide, centred by (2560 - 1280) / 2 = 640 from the screen's left edge at
    // 1728; 0.74 x 1440 = 1065.6 gives the height 1066.
    EXPECT_EQ(panel.geometry(), QRect(1728 + 640, 24, 1280, 1066));

    screens.set({ laptop }, 0);
    settle();
    EXPECT_EQ(panel.geometry(), QRect(432, 24, 864, 827));
}

// Closing is the owner's decision: the panel only says which prompter it showed.
TEST_F(OverlayControllerTest, CloseAsksTheOwnerWithThePrompterShown)
{
    QSignalSpy closes(&controller, &OverlayController::closeRequested);
    OverlayPanel& panel = shown(Layout::CameraStrip);
    click(panel, "close");
    ASSERT_EQ(closes.count(), 1);
    EXPECT_EQ(closes.at(0).at(0).value<PrompterModel*>(), model.get());
    // The panel stays up and does not fade on its own; whoever receives closeRequested has to call
    // hide().
    EXPECT_EQ(controller.panel(), &panel);
    EXPECT_FALSE(panel.isFading());
}

} // namespace
