// ctest-labels: stage-ui
#include "StageViewFixture.h"

#include "app/prompter/PrompterSurface.h"
#include "app/talks/CameraPlaceholder.h"
#include "app/talks/FlowKeywords.h"
#include "app/talks/LiveCamera.h"
#include "app/talks/TalkComposedView.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeText.h"

#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

namespace velmora::test {
namespace {

// Shows a whole TalkStageView in a window and works it as a speaker would, with keys, buttons and
// mouse drags, then compares the widgets with the stage model beneath. Showing the view is what
// starts the studio, so tests that need a special camera set up `capture` before they call
// shownView(). Starting the camera and the prompter takes turns of the event loop and is waited
// for, while turning a slide is checked at once. Time that matters to the stage comes from the
// fixture's virtual `clock`, which the tests move on themselves.
class TalkStageViewTest : public StageViewFixture {
protected:
    // A script slide, a keyword slide, a free slide before a headed slide, a free slide before an
    // unheaded keyword slide, and a free slide last.
    Talk mixedTalk() const
    {
        // Seven slides, 0 to 6. The free ones at 2, 4 and 6 are followed by a heading, by a slide
        // without one and by nothing; the rows of the tests count on these places and on 6 as the
        // last index.
        return talkOf({
            slideOf(QStringLiteral("Välkommen"), SlidePrompt::script(QStringLiteral("Welcome to the old harbour."))),
            slideOf(
                QStringLiteral("Båtarna"), SlidePrompt::keywords({ QStringLiteral("boats"), QStringLiteral("nets") })),
            slideOf(QStringLiteral("Paus"), SlidePrompt::free()),
            slideOf(QStringLiteral("Fyren"), SlidePrompt::script(QStringLiteral("The lighthouse stands alone."))),
            slideOf(QStringLiteral("Mer"), SlidePrompt::free()),
            slideOf(QString(), SlidePrompt::keywords({ QStringLiteral("fish") })),
            slideOf(QStringLiteral("Slut"), SlidePrompt::free()),
        });
    }

    std::unique_ptr<TalkStageView> shownView(TalkStageModel& model, TalkStageView::Screenshot screenshot = {})
    {
        auto view = std::make_unique<TalkStageView>(model, viewServices(screenshot));
        view->resize(1100, 720);
        view->show();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns nothing.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    static bool sendKey(QWidget& target, int key, bool repeat)
    {
        // A key event starts out accepted, so it is ignored first; if it comes back accepted, a
        // handler took it. It is sent straight to the widget, so neither focus nor an active
        // window plays a part.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        event.ignore();
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }

    static void saveGrab(QWidget& widget, const QString& name)
    {
        QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
        // The picture a person sees: layouts settled after the last change of a text.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(widget.grab().save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/") + name));
    }
};

// The arrow and page keys turn the slides, holding one steps on, and every press is consumed,
// also at the ends where nothing changes.
TEST_F(TalkStageViewTest, ArrowAndPageKeysTurnTheSlidesAndAreAlwaysConsumed)
{
    auto stage = makeStage(mixedTalk());
    auto view = shownView(*stage);
    EXPECT_TRUE(view->hasFocus()) << "the stage takes the keyboard when it comes on screen";

    struct Row {
        const char* name;
        int from;
        int key;
        bool repeat;
        int to;
    };
    const Row rows[] = {
        { "right", 0, Qt::Key_Right, false, 1 },
        { "down", 1, Qt::Key_Down, false, 2 },
        { "page down", 2, Qt::Key_PageDown, false, 3 },
        { "left", 3, Qt::Key_Left, false, 2 },
        { "up", 2, Qt::Key_Up, false, 1 },
        { "page up", 1, Qt::Key_PageUp, false, 0 },
        { "left on the first slide", 0, Qt::Key_Left, false, 0 },
        { "page up on the first slide", 0, Qt::Key_PageUp, false, 0 },
        { "right on the last slide", 6, Qt::Key_Right, false, 6 },
        { "page down on the last slide", 6, Qt::Key_PageDown, true, 6 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row puts its own starting slide on show, so a row that fails does not lead the next
        // ones astray.
        stage->show(row.from, true);
        ASSERT_EQ(stage->currentSlide(), row.from);
        EXPECT_TRUE(sendKey(*view, row.key, row.repeat));
        EXPECT_EQ(stage->currentSlide(), row.to);
        // The expected state of the buttons comes from the slide reached: back is off at 0 and
        // forward is off at 6. The position counts from 1, so slide 1 reads "2 / 7".
        EXPECT_EQ(view->previousButton()->isEnabled(), row.to > 0);
        EXPECT_EQ(view->nextButton()->isEnabled(), row.to < 6);
        EXPECT_EQ(view->positionText()->text(), QStringLiteral("%1 / 7").arg(row.to + 1));
    }
    EXPECT_FALSE(sendKey(*view, Qt::Key_A, false)) << "other keys are not the stage's";

    // Holding the key: one step per repeat, up to the last slide.
    stage->show(0, true);
    // One press and nine repeats, ten steps for a way of six: the last four arrive on the last
    // slide and must neither go past it nor wrap round to the first.
    for (int i = 0; i < 10; ++i)
        sendKey(*view, Qt::Key_Right, i > 0);
    EXPECT_EQ(stage->currentSlide(), 6);

    // The buttons do what the keys do.
    view->previousButton()->click();
    EXPECT_EQ(stage->currentSlide(), 5);
    view->nextButton()->click();
    EXPECT_EQ(stage->currentSlide(), 6);
}

TEST_F(TalkStageViewTest, ATalkOfOneSlideHasNowhereToGo)
{
    // The only slide is both first and last, so both limits hold at the same time.
    auto stage = makeStage(talkOf({ slideOf(QStringLiteral("Ensam"), SlidePrompt::free()) }));
    auto view = shownView(*stage);
    EXPECT_FALSE(view->previousButton()->isEnabled());
    EXPECT_FALSE(view->nextButton()->isEnabled());
    EXPECT_EQ(view->positionText()->text(), QStringLiteral("1 / 1"));
    EXPECT_EQ(view->promptKindText()->text(), QStringLiteral("Fritt"));
}

// Above the picture: the prompter on script slides, the keywords on keyword slides and the card
// to talk freely on free slides, which names what comes next. The prompter stays laid out.
TEST_F(TalkStageViewTest, ThePromptPanelShowsWhatTheSpeakerIsToSayOnEachKindOfSlide)
{
    auto stage = makeStage(mixedTalk());
    auto view = shownView(*stage);
    // Taken on the first slide, where the prompter is in use, and compared on the other kinds of
    // slide to show that the panel does not move or shrink it.
    const QRect layout = view->prompterSurface()->geometry();

    struct Row {
        int slide;
        const char* kind;
        // The prompter is made fully transparent instead of being hidden, since a hidden widget
        // would lose its place in the layout; its opacity is therefore what tells whether it is on
        // show.
        double prompterOpacity;
        bool keywords;
        bool free;
        std::optional<QString> next;
    };
    // Slide 2 names the heading of slide 3. Slide 4 comes before a slide without a heading and
    // names its kind instead, "Stödord". Slide 6 has nothing after it, so the line is hidden. On
    // slides that are not free the last field is not looked at.
    const Row rows[] = {
        { 0, "Manus", 1, false, false, {} },
        { 1, "Stödord", 0, true, false, {} },
        { 2, "Fritt", 0, false, true, QStringLiteral("Nästa: Fyren") },
        { 3, "Manus", 1, false, false, {} },
        { 4, "Fritt", 0, false, true, QStringLiteral("Nästa: Stödord") },
        { 6, "Fritt", 0, false, true, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.slide);
        stage->show(row.slide, true);
        EXPECT_EQ(view->promptKindText()->text(), QString::fromUtf8(row.kind));
        EXPECT_EQ(view->prompterOpacity(), row.prompterOpacity);
        EXPECT_GT(view->prompterSurface()->height(), 100) << "the prompter keeps its layout";
        EXPECT_EQ(view->prompterSurface()->geometry(), layout);
        EXPECT_EQ(view->keywords()->isVisible(), row.keywords);
        EXPECT_EQ(view->freeCard()->isVisible(), row.free);
        if (row.free) {
            EXPECT_EQ(view->freeNext()->isVisible(), row.next.has_value());
            if (row.next) {
                EXPECT_EQ(view->freeNext()->text(), *row.next);
            }
        }
    }

    // The keyword list shows the slide's keywords and what has been said of them.
    stage->show(1, true);
    EXPECT_EQ(view->keywords()->words(), (QStringList { "boats", "nets" }));
    startNow(stage->studio().prompter());
    // What has been said is kept by position in the list and not by word: "nets" is the second
    // keyword, so the set holds 1.
    speech.session().hear({ QStringLiteral("nets") });
    EXPECT_EQ(view->keywords()->covered(), QSet<int> { 1 });
    saveGrab(*view, QStringLiteral("talk-stage-keywords.png"));
}

// Until the camera runs the record button is disabled and Ctrl+R does nothing; the centre of the
// picture says the camera is starting, or what the studio says instead.
TEST_F(TalkStageViewTest, RecordingWaitsForTheCameraAndTheStageShowsWhyMeanwhile)
{
    auto stage = makeStage(mixedTalk());
    // The gate holds back the answer about camera access, which keeps the stage in its starting
    // state for as long as the checks need. Both lines must come before the view is shown, as that
    // starts the studio.
    capture->accessGate = std::make_unique<QObject>();
    capture->cameraAccess = false;
    auto view = shownView(*stage);
    // A shortcut works only in the active window. Without this Ctrl+R would do nothing for the
    // wrong reason, and the checks below would pass without testing anything.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Once the question has been asked the studio is known to be waiting for its answer, so what
    // follows is checked during the start and not before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->accessQuestions > 0; }, 10000)) << "the stage starts its studio";

    EXPECT_FALSE(view->recordButton()->isEnabled());
    EXPECT_TRUE(view->cameraOverlay()->isVisible());
    EXPECT_EQ(view->cameraStatus()->text(), QStringLiteral("Startar kameran …"));
    QTest::keyClick(view.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(stage->studio().isRecording());
    // The state alone could hide an attempt that failed, so the calls to the capture are checked
    // as well.
    EXPECT_EQ(capture->calls.count(QStringLiteral("record")), 0);

    // Changing the object's name sends a signal, which is what opens the gate; the refusal set
    // above then reaches the studio and becomes its message.
    capture->accessGate->setObjectName(QStringLiteral("open"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage->studio().statusMessage().has_value(); }, 10000));
    EXPECT_EQ(view->cameraStatus()->text(), *stage->studio().statusMessage());
    EXPECT_TRUE(view->cameraOverlay()->isVisible());
    EXPECT_FALSE(view->recordButton()->isEnabled());
    EXPECT_EQ(view->sidebar()->messageLine()->text(), *stage->studio().statusMessage());
}

// With the camera running, Ctrl+R records; the button says "Stoppa" in red and the capsule
// counts the take in minutes and seconds. Leaving the stage during the take leaves it running.
TEST_F(TalkStageViewTest, ATakeShowsItsTimeAndOutlivesLeavingTheStage)
{
    auto stage = makeStage(mixedTalk());
    auto view = shownView(*stage);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The shortcut is tried only when the camera is ready, because recording is refused until
    // then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage->studio().cameraReady(); }, 10000));
    EXPECT_FALSE(view->cameraOverlay()->isVisible());
    EXPECT_TRUE(view->recordButton()->isEnabled());
    EXPECT_EQ(view->recordButton()->text(), QStringLiteral("Spela in"));
    EXPECT_EQ(view->recordButton()->symbol(), QStringLiteral("record.circle"));
    EXPECT_TRUE(view->recordButton()->toolTip().contains(QStringLiteral("(Ctrl+R)")));
    EXPECT_FALSE(view->recordingCapsule()->isVisible());
    EXPECT_NE(qobject_cast<LiveCamera*>(view->composedView()->cameraWidget()), nullptr);

    QTest::keyClick(view.get(), Qt::Key_R, Qt::ControlModifier);
    // Asserted right after the key, so recording has to begin within the key press and not in a
    // later turn of the event loop.
    ASSERT_TRUE(stage->studio().isRecording());
    EXPECT_EQ(view->recordButton()->text(), QStringLiteral("Stoppa"));
    EXPECT_EQ(view->recordButton()->symbol(), QStringLiteral("stop.fill"));
    EXPECT_TRUE(view->recordingCapsule()->isVisible());
    // 65.4 s is one minute and 5.4 s; the capsule drops the fraction and pads the seconds to two
    // digits, giving "1:05".
    capture->recorded = 65.4;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The studio reads the recorded time on ticks of the virtual clock, so each poll moves
            // that clock on by half a second; waiting in real time alone would not bring a tick.
            clock.advance(seconds(0.5));
            return stage->studio().elapsed() >= 65;
        },
        10000));
    EXPECT_EQ(view->elapsedText()->text(), QStringLiteral("1:05"));
    EXPECT_TRUE(view->composedView()->pictureRect().contains(view->recordingCapsule()->geometry()));
    saveGrab(*view, QStringLiteral("talk-stage-recording.png"));

    // Hiding the view normally stops the camera, as the next test shows; a take in progress is the
    // exception, because stopping would cut it short.
    view->hide();
    EXPECT_TRUE(capture->running) << "the take goes on off screen";
    EXPECT_TRUE(stage->studio().isRecording());
}

TEST_F(TalkStageViewTest, LeavingTheStageWhileIdleTearsTheStudioDown)
{
    auto stage = makeStage(mixedTalk());
    auto view = shownView(*stage);
    // The camera must be seen running first, or the check after hide() would pass on a studio that
    // had not started yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->running; }, 10000));
    view->hide();
    // No wait here: the studio has to be stopped by the time hide() returns, while starting it
    // again below may take a while.
    EXPECT_FALSE(capture->running);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->running; }, 10000)) << "coming back starts it again";
}

// The follow toggle names what it does next and turns the prompter on and off.
TEST_F(TalkStageViewTest, TheFollowToggleStartsAndStopsThePrompter)
{
    auto stage = makeStage(mixedTalk());
    auto view = shownView(*stage);
    PrompterModel& prompter = stage->studio().prompter();
    EXPECT_EQ(view->followButton()->text(), QStringLiteral("Följ rösten"));
    view->followButton()->click();
    // The prompter may start and stop after the click has returned, so the text is read only when
    // its state has changed. The button names the next action, hence "Pausa" while it runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.running(); }, 10000));
    EXPECT_EQ(view->followButton()->text(), QStringLiteral("Pausa följning"));
    view->followButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompter.running(); }, 10000));
    EXPECT_EQ(view->followButton()->text(), QStringLiteral("Följ rösten"));
}

// Dragging the camera circle places it; with any other layout there is nothing to drag.
TEST_F(TalkStageViewTest, DraggingTheCircleMovesItAndOtherLayoutsIgnoreDrags)
{
    auto stage = makeStage(mixedTalk());
    auto view = shownView(*stage);
    TalkComposedView& picture = *view->composedView();
    // Both points are given in the picture's coordinates and sent directly to `target`, whatever
    // lies on top of it on screen.
    const auto drag = [&picture](QWidget& target, QPointF from, QPointF to) {
        for (const auto& [type, at, buttons] : { std::tuple(QEvent::MouseButtonPress, from, Qt::LeftButton),
                 std::tuple(QEvent::MouseMove, to, Qt::LeftButton),
                 std::tuple(QEvent::MouseButtonRelease, to, Qt::NoButton) }) {
            // Worked out afresh for each event, because the handle moves along with the circle: a
            // position computed before the move would point elsewhere by the time of the release.
            const QPointF local = target.mapFrom(&picture, at);
            // The last two arguments before the modifiers are the button that caused the event and
            // those still held. At the release the left button is the cause but is no longer held,
            // so the second is empty.
            QMouseEvent event(type, local, target.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(&target, &event);
        }
    };

    QWidget* handle = picture.handle();
    ASSERT_NE(handle, nullptr);
    const QRectF frame = picture.pictureRect();
    // The picture need not begin at the corner of the widget, so the fractions are taken of its
    // frame and added to the frame's corner.
    const QPointF target = frame.topLeft() + QPointF(frame.width() * 0.3, frame.height() * 0.4);
    // The drag starts at the middle of the handle, so the centre of the circle should land where
    // the pointer does.
    drag(*handle, handle->geometry().center(), target);
    const CameraLayout moved = stage->talk().camera;
    ASSERT_EQ(moved.kind(), CameraLayout::Case::Circle);
    // Pixels are whole numbers and the handle's centre is rounded to one, so the centre is allowed
    // to be off by a hundredth of the frame.
    EXPECT_NEAR(moved.centerX(), 0.3, 0.01);
    EXPECT_NEAR(moved.centerY(), 0.4, 0.01);
    EXPECT_EQ(moved.diameter(), CameraLayout::defaultCircle().diameter()) << "a drag keeps the size";

    for (const CameraChoice choice : { CameraChoice(CameraChoice::Case::Left),
             CameraChoice(CameraChoice::Case::CameraOnly), CameraChoice(CameraChoice::Case::SlideOnly) }) {
        SCOPED_TRACE(choice.rawValue().toStdString());
        stage->setLayout(choice, false);
        const Talk before = stage->talk();
        EXPECT_EQ(picture.handle(), nullptr);
        // There is no handle in these layouts, so the drag goes to the picture itself. The whole
        // talk is compared, which also catches a change to something other than the camera's
        // place.
        drag(picture, frame.center(), frame.topLeft() + QPointF(10, 10));
        EXPECT_EQ(stage->talk(), before);
    }
}

// Screenshot mode: on only for "1"; its slide number opens after one virtual second without a
// camera, and anything but a whole number from 1 up leaves the first slide on show.
TEST_F(TalkStageViewTest, ScreenshotModeOpensItsSlideWithoutACamera)
{
    struct Row {
        const char* name;
        std::optional<QString> mode;
        std::optional<QString> slide;
        bool on;
        int shown;
    };
    // The variable counts slides from 1 and the stage from 0, so "3" shows slide 2. The smallest
    // 64-bit number would overflow if 1 were taken from it before it was checked. "99" is a valid
    // number but lies past the seven slides, and the stage stays on the first.
    const Row rows[] = {
        { "the third slide", "1", "3", true, 2 },
        { "slide 0", "1", "0", true, 0 },
        { "the smallest 64-bit number", "1", "-9223372036854775808", true, 0 },
        { "a word", "1", "abc", true, 0 },
        { "empty", "1", "", true, 0 },
        { "no slide", "1", std::nullopt, true, 0 },
        { "past the talk", "1", "99", true, 0 },
        { "mode true", "true", "3", false, 0 },
        { "mode 01", "01", "3", false, 0 },
        { "mode with a space", " 1", "3", false, 0 },
        { "no mode", std::nullopt, "3", false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts empty and is handed to the parser directly, so variables set on the machine that
        // runs the tests have no effect. A missing variable is left out and not set to an empty
        // text, since the two are separate rows.
        QProcessEnvironment environment;
        if (row.mode)
            environment.insert(QStringLiteral("VELMORA_SCREENSHOT"), *row.mode);
        if (row.slide)
            environment.insert(QStringLiteral("VELMORA_SCREENSHOT_SLIDE"), *row.slide);
        const TalkStageView::Screenshot screenshot = TalkStageView::Screenshot::from(environment);
        EXPECT_EQ(screenshot.on, row.on);
        if (!row.on) {
            EXPECT_EQ(screenshot.slide, std::nullopt) << "the slide variable is not read";
        }

        auto stage = makeStage(mixedTalk());
        auto view = shownView(*stage, screenshot);
        // Real time passes here but the virtual clock stands still, so a slide that opens now was
        // not waiting for its second.
        QTest::qWait(50);
        EXPECT_EQ(stage->currentSlide(), 0) << "nothing before the second is up";
        clock.advance(seconds(1));
        if (row.shown != 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return stage->currentSlide() == row.shown; }, 10000));
        } else {
            // The first slide is already on show, so there is no change to wait for; a short pause
            // gives a wrong jump the chance to happen before the check.
            QTest::qWait(50);
            EXPECT_EQ(stage->currentSlide(), 0);
        }
        if (row.on) {
            // Checked after the virtual second has passed, so a camera started late would be seen
            // as well.
            EXPECT_EQ(capture->accessQuestions, 0) << "no camera in screenshot mode";
            EXPECT_TRUE(capture->calls.isEmpty());
            EXPECT_NE(qobject_cast<CameraPlaceholder*>(view->composedView()->cameraWidget()), nullptr);
            EXPECT_FALSE(view->cameraOverlay()->isVisible());
            EXPECT_FALSE(view->recordButton()->isEnabled());
            EXPECT_EQ(view->sidebar()->cameraSection(), nullptr);
            if (row.shown == 2)
                saveGrab(*view, QStringLiteral("talk-stage-screenshot.png"));
        } else {
            // With the mode off the stage asks for the camera as usual, which shows that these
            // rows ran the normal start and did not just skip the slide.
            EXPECT_TRUE(QTest::qWaitFor([&] { return capture->accessQuestions > 0; }, 10000))
                << "the stage starts normally";
            EXPECT_NE(view->sidebar()->cameraSection(), nullptr);
        }
    }
}

} // namespace
} // namespace velmora::test
