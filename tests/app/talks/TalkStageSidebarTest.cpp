// ctest-labels: stage-ui
#include "StageViewFixture.h"

#include "app/talks/CameraChoice.h"
#include "app/talks/DevicePickers.h"
#include "app/theme/Color.h"
#include "app/theme/ThemeSlider.h"
#include "app/theme/ThemeText.h"

#include "support/QtPrinters.h"

#include "platform/concurrency/Detach.h"

#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace velmora::test {
namespace {

class TalkStageSidebarTest : public StageViewFixture {
protected:
    Talk harbourTalk() const
    {
        // The first slide has no layout of its own and so shows the talk's, while the second
        // carries the right third. The placement test needs both cases; give the first slide a
        // layout and the slider checks there no longer speak for the talk's circle.
        return talkOf({
            slideOf(QStringLiteral("Välkommen"), SlidePrompt::script(QStringLiteral("Welcome to the old harbour."))),
            slideOf(QStringLiteral("Trappan"), SlidePrompt::script(QStringLiteral("We begin at the stone steps.")),
                CameraLayout::thirds(CameraLayout::Side::Right)),
        });
    }

    // The sidebar keeps working on `stage` after this returns, so the caller declares the stage
    // first and the sidebar is destroyed before it. It is shown here because isVisible() is false
    // for a child of a window that was never shown, which would make the visibility checks
    // meaningless.
    std::unique_ptr<TalkStageSidebar> sidebarOf(TalkStageModel& stage, bool screenshot = false)
    {
        // Revealing a take only appends the path to `revealed`, so a click can be checked without
        // opening a file manager.
        auto sidebar = std::make_unique<TalkStageSidebar>(
            stage, screenshot, &publishing, [this](const QString& file) { revealed << file; });
        sidebar->resize(TalkStageSidebar::columnWidth, 900);
        sidebar->show();
        return sidebar;
    }

    // The texts of the buttons of a take row, by object name.
    static QStringList buttons(QWidget& row)
    {
        QStringList texts;
        // isVisibleTo(&row) asks whether the button would show if the row did, so a button hidden
        // on purpose is left out whatever the state of the window. The callers compare the whole
        // list, order included.
        for (QPushButton* button : row.findChildren<QPushButton*>()) {
            if (button->isVisibleTo(&row))
                texts << button->text();
        }
        return texts;
    }
    // Gives null when no descendant of the row has that name; the tests use this to check that a
    // button is absent, so a name that is changed in the sidebar has to be changed here too.
    static QPushButton* button(QWidget& row, const char* name)
    {
        return row.findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

TEST_F(TalkStageSidebarTest, TheCameraSectionIsOnlyThereOutsideScreenshotMode)
{
    auto stage = makeStage(harbourTalk());
    auto normal = sidebarOf(*stage);
    ASSERT_NE(normal->cameraSection(), nullptr);
    EXPECT_TRUE(normal->cameraSection()->isVisible());
    // The studio is started and awaited before the picker is read, so the name checked is the one
    // shown once the devices are known.
    await(stage->studio().start());
    EXPECT_EQ(normal->devicePickers()->cameraPicker().currentText(), QStringLiteral("Kamera 1"));

    // The second sidebar sits on the same stage, whose studio is already started, so the missing
    // section can only come from the screenshot flag and not from a camera that is not running.
    auto screenshot = sidebarOf(*stage, true);
    EXPECT_EQ(screenshot->cameraSection(), nullptr);
    EXPECT_EQ(screenshot->devicePickers(), nullptr);
}

// The placement menu names the layout in force on the slide and sets it for the talk or the
// slide; the size slider shows only for a circle, within 0.12 to 0.8.
TEST_F(TalkStageSidebarTest, PlacementMenuAndSizeSliderFollowTheLayoutOfTheSlide)
{
    auto stage = makeStage(harbourTalk());
    auto sidebar = sidebarOf(*stage);
    // One reference serves the whole test, so the sidebar has to hide the slider for other layouts
    // and not delete it.
    ThemeSlider& slider = *sidebar->sizeSlider();

    EXPECT_EQ(sidebar->placementButton()->text(), CameraChoice(CameraChoice::Case::Circle).label());
    EXPECT_TRUE(slider.isVisible());
    EXPECT_TRUE(sidebar->dragNote()->isVisible());
    EXPECT_DOUBLE_EQ(sidebar->sliderDiameter(), CameraLayout::defaultCircle().diameter());

    // A copy from before the slider moves, since the loop changes the talk's own layout.
    const CameraLayout start = stage->talk().camera;
    struct Row {
        int value;
        double diameter;
    };
    // The slider counts thousandths: 500 gives 0.5. The other two rows lie outside the range and
    // end at its limits: 50 would be 0.05 and becomes 0.12, 2000 would be 2.0 and becomes 0.8.
    for (const Row row : { Row { 500, 0.5 }, Row { 50, 0.12 }, Row { 2000, 0.8 } }) {
        slider.setValue(row.value);
        EXPECT_DOUBLE_EQ(stage->talk().camera.diameter(), row.diameter);
        EXPECT_EQ(stage->talk().camera.centerX(), start.centerX()) << "the centre stays";
        EXPECT_EQ(stage->talk().camera.centerY(), start.centerY());
    }

    // A slide with its own layout shows that layout, and no slider for a third.
    stage->show(1, true);
    EXPECT_EQ(sidebar->placementButton()->text(), CameraChoice(CameraChoice::Case::Right).label());
    EXPECT_FALSE(slider.isVisible());
    EXPECT_FALSE(sidebar->dragNote()->isVisible());

    // Two sections of the five choices: the whole talk first, then this slide.
    QStringList titles;
    // Section titles are separators with a text. Putting them in brackets lets one comparison
    // check titles, choices and their order, and keeps a title from passing as a choice.
    for (QAction* action : sidebar->placementMenu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("[%1]").arg(action->text()) : action->text());
    QStringList labels;
    for (const CameraChoice& choice : CameraChoice::allCases())
        labels << choice.label();
    EXPECT_EQ(titles, QStringList { "[Hela föredraget]" } + labels + QStringList { "[Bara den här sliden]" } + labels);

    // "Bara du" for this slide alone, then a circle for the whole talk.
    const QList<QAction*> items = sidebar->placementMenu()->actions();
    // With five choices a section the list runs: 0 the talk's title, 1 to 5 its choices, 6 the
    // slide's title, 7 to 11 its choices. 6 + 1 + 3 = 10 is thus choice number 3, counted from 0,
    // for this slide alone, and the talk keeps its circle.
    items[6 + 1 + 3]->trigger();
    EXPECT_EQ(stage->talk().slides[1].camera, CameraLayout::cameraOnly());
    EXPECT_EQ(stage->talk().camera.kind(), CameraLayout::Case::Circle);
    EXPECT_EQ(sidebar->placementButton()->text(), CameraChoice(CameraChoice::Case::CameraOnly).label());
    // 1 + 1 = 2 is choice number 1 in the section for the whole talk, the left third. It comes
    // after the slide got its own layout, because choosing for the talk must also clear the layout
    // of the slide on show.
    items[1 + 1]->trigger();
    EXPECT_EQ(stage->talk().camera, CameraLayout::thirds(CameraLayout::Side::Left));
    EXPECT_EQ(stage->talk().slides[1].camera, std::nullopt) << "the current slide follows the talk again";
}

// Take rows: a film button by whether a film exists, "Visa" only with one, and while one film is
// made the other rows make no second.
TEST_F(TalkStageSidebarTest, TakeRowsMakeAndRevealFilmsOneAtATime)
{
    // One talk serves both halves: the inner block sees it before it has a take, and its stage and
    // sidebar are gone before the take files are written.
    const Talk talk = harbourTalk();
    {
        auto empty = makeStage(talk);
        auto sidebar = sidebarOf(*empty);
        EXPECT_TRUE(sidebar->noTakesText()->isVisible());
        EXPECT_EQ(sidebar->noTakesText()->text(), QStringLiteral("Inga tagningar än."));
        EXPECT_TRUE(sidebar->takeRows().isEmpty());
        EXPECT_FALSE(sidebar->messageLine()->isVisible()) << "no message, no line";
    }

    // The takes are written before the stage is made, so it finds them when it starts. Only the
    // first has a finished film beside it, which is what gives its row "Visa" and "Skapa om".
    const QString filmed = talkTake(talk, QStringLiteral("tagning-20261210-090000.mov"), true);
    const QString plain = talkTake(talk, QStringLiteral("tagning-20261211-090000.mov"));
    const QString other = talkTake(talk, QStringLiteral("tagning-20261212-090000.mov"));
    auto stage = makeStage(talk);
    auto sidebar = sidebarOf(*stage);
    EXPECT_FALSE(sidebar->noTakesText()->isVisible());
    QList<QWidget*> rows = sidebar->takeRows();
    ASSERT_EQ(rows.size(), 3);
    // Newest first by the time in the file name: row 0 is from the 12th, row 1 from the 11th and
    // row 2, the filmed one, from the 10th.
    EXPECT_EQ(rows[0]->objectName(), other);
    EXPECT_EQ(buttons(*rows[1]), (QStringList { "Skapa film", "Skicka till Corvane" }));
    EXPECT_EQ(buttons(*rows[2]), (QStringList { "Skapa om", "Visa", "Skicka till Corvane" }));
    EXPECT_EQ(
        button(*rows[2], "filmButton")->toolTip(), QStringLiteral("Sätter ihop kameran med slidesen som de ser ut nu"));

    button(*rows[2], "revealButton")->click();
    // What is revealed is the film made from the take, not the recording itself.
    EXPECT_EQ(revealed, QStringList { TalkFilmMaker::filmPath(filmed) });

    button(*rows[1], "filmButton")->click();
    // Read straight after the click, with no wait between, so the model has to mark the take as
    // rendering before the click returns.
    EXPECT_EQ(stage->renderingTakeID(), plain);
    // The rows are fetched again after a change of state, so the checks do not rest on widgets
    // made before the film was begun.
    rows = sidebar->takeRows();
    EXPECT_NE(rows[1]->findChild<QProgressBar*>(), nullptr);
    EXPECT_EQ(button(*rows[1], "filmButton"), nullptr) << "the spinner stands in for the button";
    EXPECT_EQ(rows[0]->findChild<QProgressBar*>(), nullptr);
    // The button of another row is still there and can be clicked; the model is what refuses. The
    // count of renders further down shows that the click was not queued for later either.
    button(*rows[0], "filmButton")->click();
    EXPECT_EQ(stage->renderingTakeID(), plain) << "one film at a time";
    EXPECT_EQ(sidebar->messageLine()->text(), QStringLiteral("Skapar filmen …"));

    // The wait runs the event loop, which lets the film finish, for up to three minutes. The ID is
    // also gone if the film fails, so it takes the row's buttons and the message below to tell
    // that it worked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->renderingTakeID(); }, 180000));
    EXPECT_EQ(filmEngine.renders, 1) << "the other row's button made no second film";
    EXPECT_FALSE(QFileInfo::exists(TalkFilmMaker::filmPath(other)));
    rows = sidebar->takeRows();
    EXPECT_EQ(buttons(*rows[1]), (QStringList { "Skapa om", "Visa", "Skicka till Corvane" }));
    EXPECT_EQ(sidebar->messageLine()->text(), QStringLiteral("Filmen klar ✓"));
    // Saving an image does not create missing folders, so the folder is made first; mkpath also
    // succeeds when it is already there.
    QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
    EXPECT_TRUE(sidebar->grab().save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/talk-stage-sidebar.png")));
}

// The publish button: its title by the remembered target, disabled only while another talk is
// published; this talk's job shows its status under every row, a failed one in the error colour.
TEST_F(TalkStageSidebarTest, PublishButtonsFollowTheTargetAndTheJob)
{
    const Talk talk = harbourTalk();
    talkTake(talk, QStringLiteral("tagning-20261210-090000.mov"));
    const QString newest = talkTake(talk, QStringLiteral("tagning-20261211-090000.mov"));
    auto stage = makeStage(talk);
    const QUuid otherTalk = QUuid::createUuid();

    struct Row {
        const char* name;
        // The two levels of optional differ: no target means nothing is remembered, while a target
        // holding no lesson is a remembered choice of a new draft. Both keep the title "Skicka
        // till Corvane"; only a target with a lesson gives "Uppdatera".
        std::optional<TalkPublishing::Target> target;
        // The fields are the talk, the status text, whether the job has ended and whether it
        // failed. Another talk's job disables the button only until it has ended, and its text is
        // not shown here.
        std::optional<TalkPublishing::Job> job;
        const char* title;
        bool enabled;
        std::optional<QString> status;
        bool failed;
    };
    const QUuid lesson = QUuid::createUuid();
    const Row rows[] = {
        { "nothing remembered", std::nullopt, std::nullopt, "Skicka till Corvane", true, std::nullopt, false },
        { "a new draft lesson", TalkPublishing::Target { std::nullopt }, std::nullopt, "Skicka till Corvane", true,
            std::nullopt, false },
        { "a remembered lesson", TalkPublishing::Target { lesson }, std::nullopt, "Uppdatera lektionen på Corvane",
            true, std::nullopt, false },
        { "another talk's job", std::nullopt, TalkPublishing::Job { otherTalk, "Laddar upp 40 %", false, false },
            "Skicka till Corvane", false, std::nullopt, false },
        { "another talk's job ended", std::nullopt, TalkPublishing::Job { otherTalk, "Klart", true, false },
            "Skicka till Corvane", true, std::nullopt, false },
        { "this talk's job", std::nullopt, TalkPublishing::Job { talk.id, "Laddar upp 40 %", false, false },
            "Skicka till Corvane", true, QStringLiteral("Laddar upp 40 %"), false },
        { "this talk's failed job", std::nullopt,
            TalkPublishing::Job { talk.id, "Uppladdningen misslyckades", true, true }, "Skicka till Corvane", true,
            QStringLiteral("Uppladdningen misslyckades"), true },
    };
    // One sidebar goes through all the rows, so each also checks that what the row before it
    // showed, such as a status line or a disabled button, is gone.
    auto sidebar = sidebarOf(*stage);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        publishing.targets.clear();
        if (row.target)
            publishing.targets.insert(talk.id, *row.target);
        // The job is set after the target, so whatever this call updates finds both in place. An
        // empty job takes away the one from the row before.
        publishing.setJob(row.job);
        const QList<QWidget*> takeRows = sidebar->takeRows();
        ASSERT_EQ(takeRows.size(), 2);
        for (QWidget* takeRow : takeRows) {
            QPushButton* publish = button(*takeRow, "publishButton");
            ASSERT_NE(publish, nullptr);
            EXPECT_EQ(publish->text(), QString::fromUtf8(row.title));
            EXPECT_EQ(publish->isEnabled(), row.enabled);
            auto* status = takeRow->findChild<ThemeText*>(QStringLiteral("publishStatus"));
            EXPECT_EQ(status != nullptr, row.status.has_value());
            // EXPECT_EQ does not end the test, so both are checked again before they are
            // dereferenced.
            if (status && row.status) {
                EXPECT_EQ(status->text(), *row.status);
                const Color& expected = row.failed ? Color::sErrorText() : Color::sSecondary();
                // A theme colour gets its value from the widget it is used on, so both sides are
                // resolved against the same status text before they are compared.
                EXPECT_EQ(status->color().resolved(*status), expected.resolved(*status));
            }
        }
    }

    // The button asks the stage to open the sheet for the take.
    QSignalSpy asked(sidebar.get(), &TalkStageSidebar::publishRequested);
    button(*sidebar->takeRows()[0], "publishButton")->click();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().first().toString(), newest);

    // Without a publishing service there is nothing to publish with.
    TalkStageSidebar bare(*stage, false, nullptr, {});
    for (QWidget* takeRow : bare.takeRows()) {
        EXPECT_EQ(button(*takeRow, "publishButton"), nullptr);
    }
}

// The publish sheet opens over the stage for the take and closing it clears the take.
TEST_F(TalkStageSidebarTest, ThePublishSheetOpensForTheTakeAndClosingItForgetsIt)
{
    const Talk talk = harbourTalk();
    const QString take = talkTake(talk, QStringLiteral("tagning-20261210-090000.mov"));
    auto stage = makeStage(talk);
    // The view is not shown; a click from code works on a hidden button as long as it is enabled.
    TalkStageView view(*stage, viewServices());
    button(*view.sidebar()->takeRows()[0], "publishButton")->click();
    EXPECT_EQ(view.publishingTake(), take);
    ASSERT_EQ(publishing.sheets.size(), 1);
    EXPECT_EQ(publishing.sheets[0].talkID, talk.id);
    EXPECT_EQ(publishing.sheets[0].take, take);
    EXPECT_EQ(publishing.sheets[0].assets, stage->assets());
    ASSERT_NE(view.publishSheet(), nullptr);
    view.publishSheet()->close();
    // The view may learn of the closing only when events are handled, so the take is given up to
    // five seconds to clear before the sheet is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.publishingTake(); }, 5000));
    EXPECT_EQ(view.publishSheet(), nullptr);
}

// The message line: the model's message before the studio's.
TEST_F(TalkStageSidebarTest, TheModelsMessageWinsOverTheStudios)
{
    const Talk talk = harbourTalk();
    talkTake(talk, QStringLiteral("tagning-20261210-090000.mov"));
    auto stage = makeStage(talk);
    // Refused before the start, because the start is what asks for access and leaves the studio
    // with a message.
    capture->cameraAccess = false;
    await(stage->studio().start());
    ASSERT_TRUE(stage->studio().statusMessage());
    // Built after the message exists, so the sidebar has to read the studio's present state and
    // not only react to later changes.
    auto sidebar = sidebarOf(*stage);
    EXPECT_TRUE(sidebar->messageLine()->isVisible());
    EXPECT_EQ(sidebar->messageLine()->text(), *stage->studio().statusMessage());

    // The render is started without being awaited, so the message can be read while the film is
    // being made. It must be set before the render first suspends, as the next line reads it at
    // once.
    detach(stage->render(stage->talkTakes()[0]), stage.get());
    EXPECT_EQ(sidebar->messageLine()->text(), QStringLiteral("Skapar filmen …"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->renderingTakeID(); }, 180000));
    EXPECT_EQ(sidebar->messageLine()->text(), QStringLiteral("Filmen klar ✓"));
    EXPECT_TRUE(stage->studio().statusMessage()) << "the studio still has its own";
}

} // namespace
} // namespace velmora::test
