// ctest-labels: panel
#include "PanelFixture.h"

#include "app/prompter/PrompterCanvas.h"
#include "app/prompter/PrompterSurface.h"
#include "app/prompter/RiggController.h"
#include "app/prompter/RiggPrompterView.h"

#include <QApplication>
#include <QDir>

using namespace velmora;
using namespace velmora::test;

namespace {

class RiggControllerTest : public PanelFixture {
protected:
    void SetUp() override { screens.set({ laptop, rigScreen }, 0); }

    // The source laid out in a surface of its own, at a width other than the rig's.
    PrompterModel& laidOutSource()
    {
        sourceSurface = std::make_unique<PrompterSurface>(source.get(), 0.07, 0.88, false, clock);
        sourceSurface->resize(700, 300);
        sourceSurface->show();
        return *source;
    }

    // The number of rig windows still alive.
    static int rigWindows()
    {
        int count = 0;
        for (const QWidget* window : QApplication::topLevelWidgets())
            count += window->objectName() == QStringLiteral("riggPanel") ? 1 : 0;
        return count;
    }

    const ScreenInfo rigScreen = display("HDMI-1", QRect(1728, 0, 1280, 720));
    std::unique_ptr<PrompterModel> source = make(makeScript(200, 20));
    std::unique_ptr<PrompterSurface> sourceSurface;
    RiggController rig { screens, PrompterModel::Environment { speech.services(), settings, clock, paceProfile } };
};

// A rig may go to every display but the main window's: with one display there is none.
TEST_F(RiggControllerTest, TheRigGoesToADisplayOtherThanTheMainWindows)
{
    const ScreenInfo third = display("DP-2", QRect(3008, 0, 1920, 1080));
    QWidget mainWindow;
    mainWindow.setWindowFlag(Qt::FramelessWindowHint);
    mainWindow.setGeometry(QRect(1800, 100, 600, 400)); // on the rig's display
    const struct {
        const char* what;
        QList<ScreenInfo> screens;
        bool mainWindowShown;
        QList<ScreenInfo> expected;
    } cases[] = {
        { "one display", { laptop }, false, {} },
        { "two, no main window: not the main display", { laptop, rigScreen }, false, { rigScreen } },
        { "three, the main window on the second", { laptop, rigScreen, third }, true, { laptop, third } },
    };
    for (const auto& c : cases) {
        screens.set(c.screens, 0);
        mainWindow.setVisible(c.mainWindowShown);
        EXPECT_EQ(rig.availableScreens(), c.expected) << c.what;
    }
    screens.set({ laptop, rigScreen }, std::nullopt);
    mainWindow.hide();
    EXPECT_EQ(rig.availableScreens(), (QList<ScreenInfo> { laptop, rigScreen })) << "no screen to leave out";
}

// The rig shows the source mirrored, with the source's appearance (shared: a change shows at
// once), in a window that takes no input; a second show replaces the first.
TEST_F(RiggControllerTest, TheRigCopiesTheSourceMirroredAndReplacesAnEarlierRig)
{
    source->setFontSize(40);
    rig.show(rigScreen, source.get());
    ASSERT_NE(rig.panel(), nullptr);
    ASSERT_NE(rig.view(), nullptr);
    PrompterModel& copy = *rig.view()->riggModel();
    EXPECT_NE(&copy, source.get());
    EXPECT_EQ(rig.screenId(), QStringLiteral("HDMI-1"));
    EXPECT_TRUE(copy.mirrored());
    EXPECT_FALSE(source->mirrored());
    EXPECT_EQ(copy.script(), source->script());
    EXPECT_EQ(copy.fontSize(), 40);
    source->setFontSize(52);
    source->setTypeface(PrompterTypeface::Serif);
    EXPECT_EQ(copy.fontSize(), 52);
    EXPECT_EQ(copy.typeface(), PrompterTypeface::Serif);
    copy.setMirrored(false); // the next frame mirrors it again
    rig.view()->synchronize();
    EXPECT_TRUE(copy.mirrored());
    EXPECT_FALSE(copy.running());

    QWidget& panel = *rig.panel();
    EXPECT_TRUE(panel.windowFlags().testFlags(
        Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.windowState().testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(panel.isVisible());

    QPointer<QWidget> first = rig.panel();
    rig.show(laptop, source.get());
    settle();
    EXPECT_FALSE(first);
    EXPECT_EQ(rigWindows(), 1);
    EXPECT_EQ(rig.screenId(), QStringLiteral("eDP-1"));

    rig.hide();
    settle();
    EXPECT_EQ(rig.panel(), nullptr);
    EXPECT_EQ(rig.screenId(), std::nullopt);
    EXPECT_EQ(rigWindows(), 0);
}

// Each frame puts the source's current word on the rig's reading line, by the rig's own layout.
TEST_F(RiggControllerTest, TheRigFollowsTheSourcesReadingPosition)
{
    PrompterModel& shown = laidOutSource();
    rig.show(rigScreen, &shown);
    RiggPrompterView& view = *rig.view();
    view.resize(1280, 720);
    PrompterModel& copy = *view.riggModel();
    const PrompterCanvas& canvas = *view.surface()->canvas();

    for (const qsizetype word : { 60, 61, 130, 90 }) {
        shown.jump(word);
        view.synchronize();
        EXPECT_EQ(copy.currentTokenIndex(), shown.currentTokenIndex()) << word;
        const qsizetype next = copy.currentTokenIndex() + 1;
        const double placed = canvas.lineCenterY(copy.tokenized()[next].utf16Range.begin + 1) - copy.focusInsetPixels();
        EXPECT_DOUBLE_EQ(copy.offset(), std::max(0.0, placed)) << word;
        EXPECT_GT(copy.offset(), 0) << word;
        EXPECT_NE(copy.offset(), shown.offset()) << "laid out for its own width";
    }
}

// The rig closes when its display is unplugged; another display going, or its own display
// changing size, leaves it open.
TEST_F(RiggControllerTest, TheRigClosesWhenItsDisplayGoes)
{
    const ScreenInfo third = display("DP-2", QRect(3008, 0, 1920, 1080));
    screens.set({ laptop, rigScreen, third }, 0);
    rig.show(rigScreen, source.get());

    screens.set({ laptop, display("HDMI-1", QRect(1728, 0, 1920, 1080)), third }, 0);
    settle();
    EXPECT_NE(rig.panel(), nullptr) << "a new resolution";
    screens.set({ laptop, display("HDMI-1", QRect(1728, 0, 1920, 1080)) }, 0);
    settle();
    EXPECT_NE(rig.panel(), nullptr) << "another display unplugged";

    screens.set({ laptop }, 0);
    EXPECT_NE(rig.panel(), nullptr) << "closed once the change is handled";
    settle();
    EXPECT_EQ(rig.panel(), nullptr);
    EXPECT_EQ(rig.screenId(), std::nullopt);
    EXPECT_EQ(rigWindows(), 0);

    // A display without an id can take a rig, which then stays whatever happens.
    const ScreenInfo anonymous { std::nullopt, QStringLiteral("?"), QRect(1728, 0, 800, 600), 0 };
    screens.set({ laptop, anonymous }, 0);
    rig.show(anonymous, source.get());
    screens.set({ laptop }, 0);
    settle();
    EXPECT_NE(rig.panel(), nullptr);
}

// A grab of the rig for a person to look at: the text mirrored, the current word marked.
TEST_F(RiggControllerTest, GrabOfTheRig)
{
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    PrompterModel& shown = laidOutSource();
    shown.setFocusFraction(0.35);
    shown.setShowFocusGuide(true);
    rig.show(rigScreen, &shown);
    RiggPrompterView& view = *rig.view();
    view.resize(960, 540);
    shown.jump(45);
    view.synchronize();
    view.surface()->canvas()->step(1, 1.0 / 60);
    const QImage image = paintedOver(view, Qt::black);
    EXPECT_TRUE(image.save(folder + QStringLiteral("/rig-display.png")));
}

} // namespace
