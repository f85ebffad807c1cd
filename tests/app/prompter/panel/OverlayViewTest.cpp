// ctest-labels: panel
#include "PanelFixture.h"

#include "app/prompter/OverlayControlBar.h"
#include "app/prompter/OverlayDragHandle.h"
#include "app/prompter/OverlayView.h"
#include "app/prompter/PrompterCanvas.h"
#include "app/prompter/PrompterSettingsSheet.h"
#include "app/prompter/PrompterSurface.h"
#include "app/prompter/SymbolButton.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/ThemeText.h"
#include "platform/concurrency/Detach.h"
#include "support/ThemeGrab.h"

#include <QDir>
#include <QEnterEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace velmora;
using namespace velmora::test;
using Layout = PrompterWindowLayout;
using Dot = OverlayView::DotColor;

namespace {

// Checks the panel's content by itself, without a controller: what shows at rest and under the
// pointer, what the controls report, and how the status dot, pace warning and keys follow the
// prompter. viewOf() builds a view on a prompter, hover() plays the pointer's coming and going,
// and part() and shows() look up child widgets by object name. The voice tests feed the shared
// fake speech session and move the fixture's clock, then read the view's state or its painted
// pixels. Tests that start a voice prompter in a loop drop the view first and then wait for
// stop(), so nothing runs on into the next case.
class OverlayViewTest : public PanelFixture {
protected:
    // Replaces the view of an earlier call, so references got from part() before it are no longer
    // valid. The view works on the caller's prompter and does not own it.
    OverlayView& viewOf(PrompterModel& shown, Layout layout = Layout::CameraStrip, QSize size = { 980, 220 })
    {
        view = std::make_unique<OverlayView>(&shown, layout, clock);
        // As in the panel, only the card hides what lies behind.
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->resize(size);
        view->show();
        return *view;
    }

    void hover(bool on)
    {
        // The events are sent by hand, so the result does not depend on where the real pointer is.
        if (on) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QCoreApplication::sendEvent(view.get(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(view.get(), &leave);
        }
        // Moves the clock by the whole fade, so callers see the final state: parts fully in, or
        // hidden again.
        clock.advance(seconds(OverlayView::hoverFadeSeconds));
    }

    QWidget& part(const char* name)
    {
        auto* widget = view->findChild<QWidget*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        // Falls back to the view itself, so that a missing part is reported as a failure and the
        // test does not dereference null.
        return widget ? *widget : *view;
    }
    // Shown within its parent, whether the parent shows or not.
    bool shows(const char* name)
    {
        QWidget& widget = part(name);
        return widget.isVisibleTo(widget.parentWidget());
    }

    // Voice mode is set before the start, since the mode cannot change while the prompter plays.
    std::unique_ptr<PrompterModel> voicePrompter()
    {
        auto prompter = make(makeScript(200, 20));
        prompter->setMode(PromptMode::Voice);
        return prompter;
    }

    std::unique_ptr<OverlayView> view;
};

// At rest only the text, the dot and perhaps the pace warning show; over the panel the caption,
// the control bar and the drag handle fade in, and out again when the pointer leaves.
TEST_F(OverlayViewTest, HoveringBringsTheCaptionTheBarAndTheHandle)
{
    const struct {
        Layout layout;
        const char* caption;
    } cases[] = {
        { Layout::CameraStrip, "▲ Vid kameran" },
        { Layout::Large, "Stor läsyta" },
        { Layout::Fullscreen, "Helskärm" },
    };
    auto prompter = make(makeScript(40));
    for (const auto& c : cases) {
        viewOf(*prompter, c.layout);
        // The cast gives access to fill(), the handle's opacity: it is what tells a resting handle
        // from a hovered one, since the widget counts as shown in both.
        auto& handle = static_cast<OverlayDragHandle&>(part("dragHandle"));
        EXPECT_FALSE(view->hovering());
        EXPECT_FALSE(shows("controlBar"));
        EXPECT_FALSE(shows("caption"));
        EXPECT_TRUE(shows("dragHandle")) << "takes drags while invisible";
        EXPECT_EQ(handle.fill(), 0);
        EXPECT_TRUE(shows("statusGroup"));
        EXPECT_TRUE(shows("surface"));

        hover(true);
        EXPECT_TRUE(view->hovering());
        EXPECT_TRUE(shows("controlBar"));
        EXPECT_TRUE(shows("caption"));
        EXPECT_DOUBLE_EQ(handle.fill(), 0.3);
        // The rows use the same view size, so a single bar position (220 - 10 - 46 = 164 from the
        // top) holds for the three layouts.
        EXPECT_EQ(static_cast<MetaLabel&>(part("caption")).caption(), QString::fromUtf8(c.caption));
        // The bar sits 10 above the bottom and 12 in from each side.
        EXPECT_EQ(part("controlBar").geometry(), QRect(12, 220 - 10 - 46, 980 - 24, 46));

        hover(false);
        EXPECT_FALSE(shows("controlBar"));
        EXPECT_FALSE(shows("caption"));
        EXPECT_EQ(handle.fill(), 0);
    }
}

// Every control of the bar asks for its change; the layout menu offers the three layouts and,
// except in full screen, forgetting the size.
TEST_F(OverlayViewTest, TheBarsControlsReportWhatTheUserAsked)
{
    auto prompter = make(makeScript(40));
    viewOf(*prompter);
    QSignalSpy resizes(view.get(), &OverlayView::resizeRequested);
    const struct {
        const char* button;
        double width;
        double height;
    } sizes[] = { { "wider", 120, 0 }, { "narrower", -120, 0 }, { "taller", 0, 70 }, { "lower", 0, -70 } };
    // The signal carries the change, not the new size: 120 for a width step, 70 for a height step,
    // and 0 for the axis left alone.
    for (const auto& s : sizes) {
        click(*view, s.button);
        ASSERT_FALSE(resizes.isEmpty()) << s.button;
        // takeFirst() empties the spy again, so every press is checked by itself and the count of
        // 0 at the end covers the menu and close clicks.
        EXPECT_EQ(resizes.takeFirst(), (QVariantList { s.width, s.height, true })) << s.button;
    }

    QSignalSpy layouts(view.get(), &OverlayView::layoutPicked);
    QSignalSpy resets(view.get(), &OverlayView::resetSizeRequested);
    QSignalSpy closes(view.get(), &OverlayView::closeRequested);
    QMenu* menu = view->controlBar()->layoutMenu();
    // Finds hidden entries as well, because the test later asks whether the reset entry has been
    // hidden.
    auto entry = [menu](const QString& data) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->data().toString() == data)
                return action;
        }
        return nullptr;
    };
    ASSERT_NE(entry(QStringLiteral("reset")), nullptr);
    EXPECT_TRUE(entry(QStringLiteral("reset"))->isVisible());
    entry(QStringLiteral("reset"))->trigger();
    EXPECT_EQ(resets.count(), 1);

    // The current layout is reported like any other; the controller relies on that to put a
    // dragged panel back in its place.
    entry(QStringLiteral("cameraStrip"))->trigger(); // the layout already shown
    entry(QStringLiteral("fullscreen"))->trigger();
    ASSERT_EQ(layouts.count(), 2);
    EXPECT_EQ(layouts.at(0).at(0).value<Layout>(), Layout::CameraStrip);
    EXPECT_EQ(layouts.at(1).at(0).value<Layout>(), Layout::Fullscreen);
    // The view takes over the picked layout by itself: no controller listens here, yet the caption
    // and the menu have followed.
    EXPECT_EQ(view->windowLayout(), Layout::Fullscreen);
    EXPECT_FALSE(entry(QStringLiteral("reset"))->isVisible());
    EXPECT_EQ(static_cast<MetaLabel&>(part("caption")).caption(), QStringLiteral("Helskärm"));
    EXPECT_EQ(part("layout").toolTip(), QStringLiteral("Prompterstorlek"));

    click(*view, "close");
    EXPECT_EQ(closes.count(), 1);
    EXPECT_EQ(resizes.count(), 0);
}

// A narrower panel narrows the gaps between the controls before it squeezes any of them.
TEST_F(OverlayViewTest, ANarrowBarKeepsEveryControlWhole)
{
    auto prompter = make(makeScript(40));
    // This mode adds the pace stepper, so the narrow bar has more controls to fit.
    prompter->setMode(PromptMode::Wpm);
    viewOf(*prompter, Layout::CameraStrip, { 570, 220 });
    hover(true);
    OverlayControlBar& bar = *view->controlBar();
    // Carries the right edge of the last visible control along. The children are visited in child
    // order, so the checks also require them to stand from left to right in that order.
    int right = 0;
    // Only direct children count; the parts inside a composite control are that control's own
    // business.
    for (const QWidget* control : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!control->isVisibleTo(&bar))
            continue;
        EXPECT_EQ(control->width(), control->sizeHint().width()) << control->objectName().toStdString();
        EXPECT_GE(control->x(), right) << control->objectName().toStdString();
        right = control->geometry().right();
    }
    EXPECT_LE(right, bar.width());
}

// The card's corners: rounded with radius 18, square in full screen; black at 94 %.
TEST_F(OverlayViewTest, TheCardIsRoundedExceptInFullScreen)
{
    // An empty script leaves no text that could cover the pixel measured in the middle of the
    // card.
    auto prompter = make(makeScript(0));
    for (const Layout layout : { Layout::Large, Layout::Fullscreen }) {
        viewOf(*prompter, layout, { 600, 300 });
        const QImage image = paintedOver(*view, Qt::white);
        // Black at 94 % lets 6 % of the white through, about 0.06 x 255 = 15 in each channel; the
        // tolerance of 1 allows for rounding.
        const QColor card = blend(QColor::fromRgbF(0, 0, 0, 0.94f), Qt::white);
        EXPECT_LE(distance(image.pixelColor(300, 150), card), 1);
        // With radius 18 the corner's arc is centred at (18, 18). This pixel is about 23 away from
        // there, well outside the card, so the white behind must show unchanged.
        const QColor corner = image.pixelColor(1, 1);
        if (layout == Layout::Fullscreen)
            EXPECT_LE(distance(corner, card), 1);
        else
            EXPECT_EQ(corner, QColor(Qt::white));
    }
}

// The pace stepper shows in the modes with a set pace and steps by 10 within 60...260; the mode
// cannot change while the prompter plays.
TEST_F(OverlayViewTest, PaceStepperAndModePickerFollowTheMode)
{
    auto prompter = make(makeScript(40));
    viewOf(*prompter);
    for (const PromptMode mode : allCases<PromptMode>()) {
        prompter->setMode(mode);
        EXPECT_EQ(shows("paceStepper"), mode == PromptMode::Wpm || mode == PromptMode::Hybrid)
            << rawValue(mode).toStdString();
    }
    prompter->setMode(PromptMode::Wpm);
    // Chosen so that a step hits the upper limit: 245, 255, then 265 cut to 260, where another
    // press changes nothing.
    prompter->setWpm(245);
    EXPECT_EQ(static_cast<ThemeText&>(part("paceLabel")).text(), QStringLiteral("245"));
    const struct {
        const char* button;
        double expected;
    } steps[] = { { "paceUp", 255 }, { "paceUp", 260 }, { "paceUp", 260 } };
    for (const auto& s : steps) {
        click(*view, s.button);
        EXPECT_EQ(prompter->wpm(), s.expected);
    }
    // The same at the lower end: 75, 65, then 55 raised to 60.
    prompter->setWpm(75);
    click(*view, "paceDown");
    click(*view, "paceDown");
    EXPECT_EQ(prompter->wpm(), 60);
    EXPECT_EQ(static_cast<ThemeText&>(part("paceLabel")).text(), QStringLiteral("60"));

    EXPECT_TRUE(part("modePicker").isEnabled());
    startNow(*prompter);
    EXPECT_FALSE(part("modePicker").isEnabled());
    EXPECT_EQ(static_cast<SymbolButton&>(part("play")).symbol(), QStringLiteral("pause.fill"));
    // The same button stops a running prompter, which also frees the mode picker again.
    click(*view, "play");
    EXPECT_FALSE(prompter->running());
    EXPECT_TRUE(part("modePicker").isEnabled());
}

// The status dot in the prompter's states, the first matching row winning; its help text; the
// level meter only while the prompter listens to the microphone.
TEST_F(OverlayViewTest, TheStatusDotTellsTheListeningState)
{
    // arrange() brings the prompter into the state after the view exists, so the dot has to follow
    // the change and is not merely right from the start. A null help text leaves the tool tip
    // unchecked.
    const struct {
        const char* what;
        std::function<void(FakeSpeech&, PrompterModel&)> arrange;
        Dot dot;
        bool meter;
        const char* help;
    } cases[] = {
        { "stopped", [](auto&, auto&) {}, Dot::Gray, false, "Pausad" },
        { "fixed pace", [](auto&, auto& m) { m.setMode(PromptMode::Wpm), startNow(m); }, Dot::Green, false,
            "Fast takt" },
        { "preparing",
            [](auto& t, auto& m) {
                // The delay keeps the start unfinished while the checks run. For that reason it is
                // detached: waiting for it would take the prompter past the preparing state.
                t.startDelay = seconds(1);
                detach(m.start(), &m);
            },
            Dot::Yellow, true, "Förbereder mikrofonen · Säg något för att testa" },
        { "listening", [](auto&, auto& m) { startNow(m); }, Dot::Green, true,
            "Lyssnar · Säg något för att testa · PocketSphinx" },
        { "listening to external audio",
            [](auto&, auto& m) {
                m.setUseExternalAudio(true);
                startNow(m);
            },
            Dot::Green, false, "Lyssnar · PocketSphinx" },
        { "off script",
            [](auto& t, auto& m) {
                startNow(m);
                t.session().commit(at(3));
                t.session().commit(at(9, 0.2, true));
            },
            Dot::Orange, true, "Håller platsen · Säg något för att testa · PocketSphinx" },
        { "recovering",
            [](auto& t, auto& m) {
                startNow(m);
                t.session().fail(QStringLiteral("gone"));
            },
            Dot::Orange, true, nullptr },
        { "failed, stopped",
            [](auto& t, auto& m) {
                t.grantPermission = false;
                detach(m.start(), &m);
                // Lets the detached start run to its refusal; before that the prompter would not
                // have failed yet.
                t.clock.runAll();
            },
            Dot::Red, false, "Mikrofonen behöver hjälp" },
    };
    for (const auto& c : cases) {
        // The fake speech is shared by the rows, so the delay and the refused permission set by
        // one row must be undone for the next.
        speech.startDelay = {};
        speech.grantPermission = true;
        auto prompter = voicePrompter();
        viewOf(*prompter);
        c.arrange(speech, *prompter);
        EXPECT_EQ(view->dotColor(), c.dot) << c.what;
        EXPECT_EQ(shows("levelMeter"), c.meter) << c.what;
        if (c.help) {
            EXPECT_EQ(part("statusGroup").toolTip(), QString::fromUtf8(c.help)) << c.what;
        }
        // Also checks the painted dot: the pixel 3 in from the left at half height lies inside it.
        const QImage image = paintedOver(part("statusGroup"), Qt::black);
        EXPECT_EQ(image.pixelColor(3, image.height() / 2), OverlayView::rgb(c.dot)) << c.what;
        // The view goes first, while its prompter is still there; the stop then also ends a start
        // that is still under way.
        view.reset();
        QCoro::waitFor(prompter->stop());
    }

    // The table itself: the listening state first, then stopped, then off script.
    using State = PrompterListeningState;
    EXPECT_EQ(OverlayView::dotColor(State::Preparing, false, true), Dot::Yellow);
    EXPECT_EQ(OverlayView::dotColor(State::Recovering, true, false), Dot::Orange);
    EXPECT_EQ(OverlayView::dotColor(State::Failed, true, true), Dot::Red);
    // Listening decides nothing by itself: with the second argument false the dot is gray, even
    // though the third would make it orange.
    EXPECT_EQ(OverlayView::dotColor(State::Listening, false, true), Dot::Gray);
    EXPECT_EQ(OverlayView::dotColor(State::Inactive, true, true), Dot::Orange);
    EXPECT_EQ(OverlayView::dotColor(State::Listening, true, false), Dot::Green);
}

// The speaker is asked to slow down from 180 words per minute, not at 179, and not while the
// pointer is over the panel.
TEST_F(OverlayViewTest, ThePaceWarningShowsFrom180WordsPerMinute)
{
    // The pace is 30 words x 60 / seconds: 10 s gives 180 and 9 s gives 200, while 1800 / 179 =
    // 10.06 s falls just short with 179.
    const struct {
        double seconds; // for 30 words
        int pace;
        bool warned;
    } cases[] = { { 1800.0 / 179, 179, false }, { 10, 180, true }, { 9, 200, true } };
    for (const auto& c : cases) {
        auto prompter = voicePrompter();
        viewOf(*prompter);
        startNow(*prompter);
        // The first commit marks where the measured stretch begins; the second, 30 words on, gives
        // the pace.
        speech.session().commit(at(0));
        clock.advance(seconds(c.seconds));
        speech.session().commit(at(30));
        ASSERT_EQ(prompter->liveWPM(), c.pace);
        // The warning fades in as well, so it is looked at only once the fade time has passed.
        clock.advance(seconds(OverlayView::hoverFadeSeconds));
        EXPECT_EQ(shows("paceWarning"), c.warned) << c.pace;
        if (c.warned) {
            hover(true);
            EXPECT_FALSE(shows("paceWarning")) << c.pace;
            hover(false);
            EXPECT_TRUE(shows("paceWarning")) << c.pace;
            const QImage image = paintedOver(part("paceWarning"), Qt::black);
            // The edges of the letters are blended with the background, so only the strongest
            // pixel carries the full text colour.
            EXPECT_EQ(strongestInk(image, Qt::black).rgb(), OverlayView::rgb(Dot::Orange).rgb());
        }
        view.reset();
        QCoro::waitFor(prompter->stop());
    }
    EXPECT_EQ(OverlayView::paceWarningText(180), QStringLiteral("Lugnare tempo · 180 opm"));
}

// The space bar plays and stops while the panel's window is active; Escape asks to close and
// does nothing else.
TEST_F(OverlayViewTest, SpacePlaysAndEscapeAsksToClose)
{
    auto prompter = make(makeScript(40));
    prompter->setMode(PromptMode::Wpm);
    viewOf(*prompter);
    view->activateWindow();
    // The keys work only in an active window, so the test cannot go on before the activation has
    // arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QSignalSpy closes(view.get(), &OverlayView::closeRequested);

    QTest::keyClick(view.get(), Qt::Key_Space);
    // Starting and stopping finish on the clock, so it must run before running() tells the result.
    clock.runAll();
    EXPECT_TRUE(prompter->running());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(prompter->running());
    QTest::keyClick(view.get(), Qt::Key_Space);
    clock.runAll();
    EXPECT_FALSE(prompter->running());
}

TEST_F(OverlayViewTest, TheSettingsButtonOpensTheSettingsOfThePrompter)
{
    auto prompter = make(makeScript(40));
    viewOf(*prompter);
    click(*view, "settings");
    // Watches the sheet without owning it: the pointer turns null once the closed sheet has been
    // deleted, which is checked after settle().
    QPointer<PrompterSettingsSheet> sheet = view->settingsSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->model(), prompter.get());
    click(*view, "settings");
    EXPECT_EQ(view->settingsSheet(), sheet) << "one sheet at a time";
    sheet->close();
    settle();
    EXPECT_FALSE(sheet);
    EXPECT_EQ(view->settingsSheet(), nullptr);
}

// Grabs of the panel for a person to look at, over a light desktop: the camera strip at rest with
// a listening prompter that goes too quickly, the strip with the control bar, the large area and
// full screen.
TEST_F(OverlayViewTest, GrabsOfThePanel)
{
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char* file;
        Layout layout;
        QSize size;
        bool hovered;
    } cases[] = {
        { "overlay-panel-strip.png", Layout::CameraStrip, { 980, 220 }, false },
        { "overlay-panel-strip-hover.png", Layout::CameraStrip, { 980, 220 }, true },
        { "overlay-panel-large-hover.png", Layout::Large, { 1200, 700 }, true },
        { "overlay-panel-fullscreen-hover.png", Layout::Fullscreen, { 1280, 800 }, true },
    };
    for (const auto& c : cases) {
        auto prompter = make(readingScript());
        prompter->setMode(PromptMode::Voice);
        // In the program the controller sets this when it shows the panel; the view stands alone
        // here, so the test does it, with 32 for the strip only.
        prompter->setFocusInsetOverride(c.layout == Layout::CameraStrip ? std::optional(32.0) : std::nullopt);
        viewOf(*prompter, c.layout, c.size);
        startNow(*prompter);
        speech.session().commit(at(0));
        // 30 words in 10 s make 180 words per minute, just enough for the pace warning to appear
        // in the strip at rest.
        clock.advance(seconds(10));
        speech.session().commit(at(30));
        speech.session().level(0.5f);
        prompter->jump(31);
        // Moves the canvas on by hand by one frame of 1/60 s before the picture is taken.
        view->surface()->canvas()->step(1, 1.0 / 60);
        hover(c.hovered);
        clock.advance(seconds(0.2));
        const QImage image = paintedOver(*view, QColor(0xDD, 0xE3, 0xEA));
        const QString path = folder + QLatin1Char('/') + QLatin1String(c.file);
        // Only the saving is checked; how the panel looks is left to the person who opens the
        // file.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        view.reset();
        QCoro::waitFor(prompter->stop());
    }
}

} // namespace
