// ctest-labels: studio-ui
#include "StudioScreenFixture.h"

#include "app/mainwindow/ScriptWorkspace.h"
#include "app/prompter/PromptMode.h"
#include "app/studio/LayoutTiles.h"
#include "app/studio/StudioFilmstrip.h"
#include "app/studio/StudioSidebar.h"
#include "app/studio/StudioStage.h"
#include "app/studio/StudioTakeThumb.h"
#include "app/studio/StudioThumbImage.h"
#include "app/theme/AudioMeter.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/SegmentedPicker.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeSlider.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"

#include <QApplication>
#include <QPushButton>

namespace velmora::test {
namespace {

using StudioScreenTest = StudioScreenFixture;

// What the settings column shows and lets the user change, by the studio's state.
TEST_F(StudioScreenTest, SidebarVisibilityAndLocksFollowTheStudio)
{
    const Script s = script("Matris", "one two three four five six");
    // The studio is made through the model, whose factory is the fixture's makeStudio(); that call
    // also points `capture` at the fake back end used further down.
    StudioModel& studio = studioOf(s);
    auto screen = startedScreen(studio);
    StudioSidebar& bar = *screen->sidebar();
    ASSERT_TRUE(studio.cameraReady());

    // One row sets the studio's state and names what the column must show for it. The corner
    // belongs to pip, the source to thirds and pip, the portrait note to the portrait format, and
    // the pace to the Wpm and Hybrid modes.
    struct Case {
        const char* name;
        SceneLayout layout;
        RecordingFormat format;
        PromptMode mode;
        bool recording;
        // Shown: the corner, the source, the portrait note, the pace.
        bool corner, source, portrait, pace;
    };
    // The rows share one studio and one screen, so each sets layout, format and mode anew. For
    // example, "pip, portrait" with Wpm expects all four parts, while the next row, "hybrid", must
    // hide three of them again and keep the pace.
    const Case cases[] = {
        { "camera only", SceneLayout::cameraOnly, RecordingFormat::landscape, PromptMode::Manual, false, false, false,
            false, false },
        { "thirds", SceneLayout::thirds, RecordingFormat::landscape, PromptMode::Voice, false, false, true, false,
            false },
        { "pip, portrait", SceneLayout::pip, RecordingFormat::portrait, PromptMode::Wpm, false, true, true, true,
            true },
        { "hybrid", SceneLayout::cameraOnly, RecordingFormat::landscape, PromptMode::Hybrid, false, false, false, false,
            true },
        { "recording a pip take", SceneLayout::pip, RecordingFormat::landscape, PromptMode::Wpm, true, true, true,
            false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio.setSceneLayout(c.layout);
        studio.setFormat(c.format);
        studio.prompter().setMode(c.mode);
        // The take starts after the layout, format and mode are in place, because the controls for
        // them are expected to be locked once it runs.
        if (c.recording) {
            studio.startRecording();
            ASSERT_TRUE(studio.isRecording());
        }
        // Updates that the column has queued must run before its widgets are read.
        QCoreApplication::processEvents();

        // isVisibleTo() asks whether the widget would show if the column did, so the answer does
        // not depend on the state of the window around it.
        EXPECT_EQ(bar.section("Hörn")->isVisibleTo(&bar), c.corner);
        EXPECT_EQ(bar.section("Källa")->isVisibleTo(&bar), c.source);
        EXPECT_EQ(bar.sourceNote()->isVisibleTo(&bar), c.source);
        EXPECT_EQ(bar.portraitNote()->isVisibleTo(&bar), c.portrait);
        EXPECT_EQ(bar.section("Takt")->isVisibleTo(&bar), c.pace);
        if (c.pace) {
            // The cast drops any fraction of the pace, so 130.5 would be expected as "TAKT: 130
            // OPM".
            EXPECT_EQ(
                bar.paceTitle()->displayText(), QStringLiteral("TAKT: %1 OPM").arg(qint64(studio.prompter().wpm())));
        }

        // Locked during a take: microphone, format, layout, corner and source.
        const bool free = !c.recording;
        // isEnabled() is also false when a parent widget is disabled, so these checks hold whether
        // a control or the section around it is locked.
        EXPECT_EQ(bar.microphonePicker()->isEnabled(), free);
        EXPECT_EQ(bar.formatPicker()->isEnabled(), free);
        EXPECT_EQ(bar.layoutTiles()->isLocked(), !free);
        EXPECT_EQ(bar.cornerPicker()->isEnabled(), free);
        EXPECT_EQ(bar.sourcePicker()->isEnabled(), free);
        // Usable at all times: the camera, both switches, the pace, the settings and auto-stop.
        EXPECT_TRUE(bar.cameraPicker()->isEnabled());
        EXPECT_TRUE(bar.readAtCameraSwitch()->isEnabled());
        EXPECT_TRUE(bar.mirrorSwitch()->isEnabled());
        EXPECT_TRUE(bar.paceSlider()->isEnabled());
        EXPECT_TRUE(bar.settingsButton()->isEnabled());
        EXPECT_TRUE(bar.autoStopPicker()->isEnabled());
        // A take starts the prompter, which locks the mode.
        EXPECT_EQ(bar.modePicker()->isEnabled(), !studio.prompter().running());
        EXPECT_EQ(bar.recordButton()->text(), c.recording ? QStringLiteral("Stoppa") : QStringLiteral("Spela in"));
        EXPECT_EQ(
            bar.playButton()->text(), studio.prompter().running() ? QStringLiteral("Pausa") : QStringLiteral("Starta"));
        EXPECT_EQ(screen->stage()->recChip()->isVisibleTo(screen.get()), c.recording);

        // A locked tile ignores clicks.
        const SceneLayout before = studio.sceneLayout();
        // The click lands in the middle of the thirds tile. In the "camera only" row it changes
        // the layout to thirds; in the recording row the layout must stay pip. The next row sets
        // its own layout, so the click does not leak into it.
        const QPointF thirds = bar.layoutTiles()->tileRect(SceneLayout::thirds).center();
        QTest::mouseClick(bar.layoutTiles(), Qt::LeftButton, {}, thirds.toPoint());
        EXPECT_EQ(studio.sceneLayout(), free ? SceneLayout::thirds : before);
        if (c.recording) {
            studio.stopRecording();
            // Stopping only asks for the end of the take. The fake reports no finished file by
            // itself, so the test sends the signal, with nullopt for "no failure", and then waits
            // until the studio has left the recording state.
            emit capture->recordingFinished(dir.file("Velmora/take.mov"), std::nullopt);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !studio.isRecording(); }, 10000));
        }
    }
}

TEST_F(StudioScreenTest, WithoutCamerasTheRecordButtonWaitsAndTheMeterIsHidden)
{
    const Script s = script("Utan kamera", "one two three");
    StudioModel& studio = studioOf(s);
    // The list is emptied between making the studio and showing its screen: `capture` does not
    // exist earlier, and showing the screen begins the camera set-up that reads the list. The
    // start must still be announced without a camera, or startedScreen() would fail at its time
    // limit.
    capture->cameraList.clear();
    auto screen = startedScreen(studio);
    StudioSidebar& bar = *screen->sidebar();
    EXPECT_FALSE(studio.cameraReady());
    EXPECT_TRUE(bar.noCameraText()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.cameraPicker()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.recordButton()->isEnabled());
    EXPECT_FALSE(bar.meter()->isVisibleTo(&bar));
    // With no picture to show, the stage keeps its cover in view.
    EXPECT_TRUE(screen->stage()->cover()->isVisibleTo(screen.get()));
    // The status line is amber for a problem and green for a success.
    ASSERT_TRUE(studio.statusMessage());
    EXPECT_TRUE(bar.statusLine()->isVisibleTo(&bar));
}

TEST_F(StudioScreenTest, TheScreenPlacesThePrompterAndTearsDownWhenItGoes)
{
    const Script s = script("Panel", "one two three four");
    StudioModel& studio = studioOf(s);
    auto screen = startedScreen(studio);
    // Showing the screen is enough to make this studio and its prompter the model's current ones;
    // the test does not register them itself.
    EXPECT_EQ(model->visibleStudio(), &studio);
    EXPECT_EQ(model->activePrompter(), &studio.prompter());
    ASSERT_TRUE(overlay.visible);
    EXPECT_EQ(overlay.shown, &studio.prompter());
    // The last layout asked of the overlay counts, since the panel may have been placed more than
    // once during the start.
    EXPECT_EQ(overlay.layouts.back(), PrompterWindowLayout::CameraStrip);
    EXPECT_FALSE(screen->stage()->strip()->isVisibleTo(screen.get()));

    // Reading on the stage: the panel goes and the strip comes, without the panel's inset.
    studio.prompter().setFocusInsetOverride(40);
    // The screen starts out reading at the camera, so the first click turns that off and the
    // second one, further down, turns it on again.
    screen->sidebar()->readAtCameraSwitch()->click();
    EXPECT_FALSE(screen->readAtCamera());
    EXPECT_FALSE(overlay.visible);
    EXPECT_TRUE(screen->stage()->strip()->isVisibleTo(screen.get()));
    EXPECT_EQ(studio.prompter().focusInsetOverride(), std::nullopt);
    // The strip's height is fixed, while its width may shrink with the window and is therefore
    // only checked against its upper limit.
    EXPECT_EQ(screen->stage()->strip()->height(), StudioStage::stripHeight);
    EXPECT_LE(screen->stage()->strip()->width(), StudioStage::stripMaxWidth);
    screen->sidebar()->readAtCameraSwitch()->click();
    EXPECT_TRUE(overlay.visible);

    // Going away while idle: the panel is hidden and the session stops.
    screen->hide();
    EXPECT_EQ(model->visibleStudio(), nullptr);
    EXPECT_FALSE(overlay.visible);
    // The back end belongs to the studio, which outlives the hidden screen, so it can still be
    // asked whether its session runs.
    EXPECT_FALSE(capture->running);
}

TEST_F(StudioScreenTest, AScreenHiddenDuringTheCameraSetUpShowsNoPanel)
{
    const Script s = script("Snabb", "one two three");
    StudioModel& studio = studioOf(s);
    // The gate holds the camera access request open, so the set-up is still under way when the
    // screen is hidden. That is also why makeScreen() is used: startedScreen() would wait for a
    // start that cannot come yet.
    capture->accessGate = std::make_unique<QObject>();
    auto screen = makeScreen(studio);
    QSignalSpy started(screen.get(), &StudioContent::started);
    screen->show();
    // The user leaves the studio tab while the camera is still being set up.
    screen->hide();
    // The gate is taken out of the fake before it is opened, so the second show below meets no
    // gate. The local pointer keeps the object alive while the held request continues.
    const std::unique_ptr<QObject> gate = std::move(capture->accessGate);
    gate->setObjectName(QStringLiteral("open"));
    // Waiting for "run 0" shows that the held set-up has moved on. Without it, the checks for no
    // start and no panel would pass merely because nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->calls.contains(QStringLiteral("run 0")); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(overlay.visible) << "the panel stays away from a screen that is gone";

    // Coming back starts the session and shows the panel.
    screen->show();
    // The signal may already have come during show(), and wait() would then run out waiting for
    // another one, so the count is looked at first.
    ASSERT_TRUE(started.count() > 0 || started.wait(10000));
    EXPECT_TRUE(overlay.visible);
    EXPECT_TRUE(capture->running);
}

// The workspace makes the screen for the selected script and drops it when the script goes, after
// the studio itself has been released.
TEST_F(StudioScreenTest, DeletingTheShownScriptDropsItsScreenSafely)
{
    WorkspaceFaces faces;
    // Only the Studio tab gets a face here. The new screen is handed to the parent widget, and its
    // reveal callback is left empty because this test clicks no take.
    faces.insert(WorkspaceTab::Studio, [this](AppModel& app, const Script& s, QWidget* parent) -> QWidget* {
        auto& studio = static_cast<StudioModel&>(app.studio(s));
        return new StudioContent(studio, app, clock, thumbnails, {}, parent);
    });
    ScriptWorkspace workspace(
        *model, [](const QWidget&) { return QList<ScreenInfo> {}; }, faces);
    workspace.resize(1100, 720);
    workspace.show();
    model->newScript();
    ASSERT_TRUE(model->selectedScript());
    workspace.setTab(WorkspaceTab::Studio);
    // A QPointer turns null when its widget is destroyed, which lets the test see the screen go
    // without touching a dangling pointer.
    QPointer<QWidget> face = workspace.face();
    ASSERT_TRUE(qobject_cast<StudioContent*>(face));
    // The script is deleted only once the panel is up, so the test also covers taking it down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.visible; }, 10000));

    model->deleteScript(*model->selectedScript());
    // The screen need not be destroyed inside deleteScript(), so the event loop runs until the
    // pointer is null.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !face; }, 10000));
    EXPECT_FALSE(overlay.visible);
    EXPECT_EQ(model->visibleStudio(), nullptr);
}

TEST_F(StudioScreenTest, ControlRRecordsATakeThatAppearsInTheFilmstrip)
{
    // This must be set before studioOf(), since makeStudio() reads it when it picks the back end.
    // `capture` stays null in this test.
    synthetic = true;
    const Script s = script("Tagning", "one two three four five");
    StudioModel& studio = studioOf(s);
    // Tall enough for the whole settings column in the grabs.
    auto screen = startedScreen(studio, QSize(1180, 1010));
    ASSERT_TRUE(studio.cameraReady()) << studio.statusMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(screen->filmstrip()->isVisibleTo(screen.get())) << "no takes, no filmstrip";
    screen->activateWindow();
    // Keyboard shortcuts need an active window, so the key press has to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));

    QTest::keyClick(screen.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(studio.isRecording());
    // The synthetic engine records in real time, but the studio's elapsed time moves on with the
    // virtual clock. Each poll therefore advances that clock by half a second until 1.5 s have
    // been read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock.advance(seconds(0.5));
            return studio.elapsed() >= 1.5;
        },
        60000));
    save(*screen, QStringLiteral("studio-recording-light"));
    QPalette dark = darkPalette();
    screen->setPalette(dark);
    save(*screen, QStringLiteral("studio-recording-dark"));
    // An empty palette drops the dark colours, so the light grab of the idle screen further down
    // starts from the default ones.
    screen->setPalette(QPalette());

    QTest::keyClick(screen.get(), Qt::Key_R, Qt::ControlModifier);
    // The end of the recording and the new entry in the list are both awaited, because the
    // filmstrip is built from that list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studio.isRecording() && !studio.takes().isEmpty(); }, 30000));
    ASSERT_TRUE(screen->filmstrip()->isVisibleTo(screen.get()));
    const QList<StudioTakeThumb*> cells = screen->filmstrip()->cells();
    ASSERT_EQ(cells.size(), 1);
    EXPECT_EQ(cells.first()->take(), studio.takes().first());
    // The frame is read from the recorded movie by the real media engine and arrives later than
    // the cell itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cells.first()->image()->image().isNull(); }, 30000))
        << "the take's frame is shown";

    // A click on the cell reveals the movie.
    QTest::mouseClick(cells.first(), Qt::LeftButton, {}, QPoint(40, 40));
    // The fixture's callback collects the address in `revealed`, so the click can be checked
    // without opening a file manager.
    EXPECT_EQ(revealed, QList<QUrl> { studio.takes().first().url });

    save(*screen, QStringLiteral("studio-idle-light"));
    screen->setPalette(dark);
    save(*screen, QStringLiteral("studio-idle-dark"));
}

} // namespace
} // namespace velmora::test
