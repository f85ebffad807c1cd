// ctest-labels: stage-ui
#include "StageViewFixture.h"

#include "app/talks/TalkLibrary.h"
#include "app/talks/TalkStageContainer.h"
#include "platform/settings/Settings.h"

#include "support/QtPrinters.h"

#include <QPointer>
#include <QTest>

namespace velmora::test {
namespace {

// Shows a real container around a talk that the test owns. The test plays the part of the library:
// it holds the talk, takes the writes and tells the container when something has changed.
class TalkStageContainerTest : public StageViewFixture {
protected:
    Talk harbourTalk() const
    {
        // The tests rely on these positions: slides 0 and 1 have scripts, slide 2 has keywords.
        // Editing a prompt or a heading here decides whether the stage is rebuilt or kept.
        return talkOf({
            slideOf(QStringLiteral("Välkommen"), SlidePrompt::script(QStringLiteral("Welcome to the old harbour."))),
            slideOf(QStringLiteral("Trappan"), SlidePrompt::script(QStringLiteral("We begin at the stone steps."))),
            slideOf(QStringLiteral("Husen"), SlidePrompt::keywords({ QStringLiteral("boats") })),
        });
    }

    // A container bound to `bound`, shown; every write goes into `bound` and is announced back,
    // as a library does.
    std::unique_ptr<TalkStageContainer> containerOf(Talk& bound)
    {
        // The binding holds a reference to `bound`, so that talk must outlive the container. The
        // tests declare it first for this reason. Reading hands out a copy.
        auto container = std::make_unique<TalkStageContainer>(
            TalkStageContainer::Binding { [&bound] { return std::optional(bound); },
                [this, &bound](const Talk& talk) {
                    // The talk is stored before the announcement, because talkChanged() carries no
                    // talk and the container has to read the new state through the binding.
                    bound = talk;
                    ++writes;
                    // Still null while the container is being constructed, as the pointer is set
                    // just after.
                    if (announce)
                        announce->talkChanged();
                } },
            dir.file(QStringLiteral("assets")),
            TalkStageContainer::Services { [this] { return stageEnvironment(); }, viewServices() });
        announce = container.get();
        // The stage is made when the container comes on screen, so model() is of use to the tests
        // only after it has been shown.
        container->resize(1100, 700);
        container->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(container.get()));
        return container;
    }

    // Changes the bound talk from outside and says so.
    void edit(Talk& bound, TalkStageContainer& container, const std::function<void(Talk&)>& change)
    {
        // Goes past the binding's write function, so `writes` does not count changes made from
        // outside.
        change(bound);
        container.talkChanged();
    }

    // Not owned. It points to the container made last and is valid as long as that container
    // lives.
    TalkStageContainer* announce = nullptr;
    int writes = 0;
};

TEST_F(TalkStageContainerTest, AHeadingEditIsAdoptedByTheSameStage)
{
    Talk bound = harbourTalk();
    auto container = containerOf(bound);
    // A QPointer turns null when its object is destroyed, so it reveals a replaced model even if a
    // new one should get the same address.
    const QPointer<TalkStageModel> model = container->model();
    ASSERT_FALSE(model.isNull()) << "made when the stage came on screen";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->studio().cameraReady(); }, 10000));
    StudioModel* studio = &model->studio();
    // Leaves the first slide, so that a rebuilt stage, which starts on slide 0, could not pass for
    // the old one.
    model->show(1, true);

    edit(bound, *container, [](Talk& talk) { talk.slides[1].heading = QStringLiteral("Stentrappan"); });

    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(container->model(), model.data());
    EXPECT_EQ(&container->model()->studio(), studio);
    EXPECT_EQ(model->talk().slides[1].heading, QStringLiteral("Stentrappan"));
    EXPECT_EQ(model->currentSlide(), 1);
    EXPECT_TRUE(studio->cameraReady()) << "the studio runs on";
}

TEST_F(TalkStageContainerTest, APromptEditBuildsANewStageOnTheFirstSlide)
{
    Talk bound = harbourTalk();
    auto container = containerOf(bound);
    const QPointer<TalkStageModel> old = container->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return old->studio().cameraReady(); }, 10000));
    // Slide 2 makes the return to slide 0 after the rebuild visible.
    old->show(2, true);
    const QPointer<TalkStageView> oldView = container->view();

    edit(bound, *container,
        [](Talk& talk) { talk.slides[1].prompt = SlidePrompt::script(QStringLiteral("We climb the stone steps.")); });

    // Read again from the container, since the old model is gone by now. The rebuild is complete
    // when talkChanged() returns; only the camera of the new studio needs waiting for.
    TalkStageModel* renewed = container->model();
    ASSERT_NE(renewed, nullptr);
    EXPECT_TRUE(old.isNull()) << "a new model with a new studio";
    EXPECT_EQ(renewed->talk(), bound);
    EXPECT_EQ(renewed->currentSlide(), 0);
    EXPECT_TRUE(oldView.isNull());
    ASSERT_NE(container->view(), nullptr);
    EXPECT_EQ(&container->view()->model(), renewed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return renewed->studio().cameraReady(); }, 10000)) << "the new stage starts";
}

// A prompt edit during a take waits for the take: the stage keeps its talk and studio until the
// take has been saved, and is then rebuilt without a further edit.
TEST_F(TalkStageContainerTest, APromptEditDuringATakeIsTakenUpWhenTheTakeEnds)
{
    Talk bound = harbourTalk();
    auto container = containerOf(bound);
    const QPointer<TalkStageModel> model = container->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->studio().cameraReady(); }, 10000));
    // A copy from before the edit, to compare with while `bound` already has the new prompt.
    const Talk recorded = model->talk();
    model->studio().startRecording();
    ASSERT_TRUE(model->studio().isRecording());

    edit(bound, *container, [](Talk& talk) { talk.slides[0].prompt = SlidePrompt::free(); });
    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(container->model(), model.data());
    EXPECT_EQ(model->talk(), recorded) << "the old prompts stay during the take";
    // Asking outright makes no difference while a take is recording; the waiting edit remains
    // waiting.
    container->rebuildIfNeeded();
    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(container->model(), model.data()) << "never replaced during a take";

    const QString movie = finishTake(*model.data(), QStringLiteral("tagning-20261217-020000.mov"));
    EXPECT_TRUE(QFileInfo(TalkFilmMaker::sidecarPath(movie)).isFile()) << "the take is kept with its sidecar";
    // The rebuild comes through the event loop after the take, so the test waits for the old model
    // to disappear before it reads the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isNull(); }, 10000));
    EXPECT_EQ(container->model()->talk(), bound);
    EXPECT_EQ(container->model()->currentSlide(), 0);
}

// Camera layouts changed on the stage go back into the bound talk; a slide that is no longer
// there is skipped, and nothing else of the stage's talk travels back.
TEST_F(TalkStageContainerTest, CameraChangesAreWrittenBackSkippingSlidesThatAreGone)
{
    Talk bound = harbourTalk();
    auto container = containerOf(bound);
    const QPointer<TalkStageModel> model = container->model();
    model->show(1, true);
    // The second argument limits the change to the current slide, so it is slide 1 of the bound
    // talk that gets the layout.
    model->setLayout(CameraChoice::Case::CameraOnly, true);
    EXPECT_EQ(bound.slides[1].camera, CameraLayout::cameraOnly());
    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(container->model(), model.data()) << "the write came back and was adopted";

    // The stage's talk with a slide the bound talk no longer has and a title of its own.
    Talk edited = model->talk();
    edited.title = QStringLiteral("Annan titel");
    edited.camera = CameraLayout::thirds(CameraLayout::Side::Left);
    edited.slides[0].camera = CameraLayout::slideOnly();
    Slide gone = edited.slides[2];
    // A new id makes this a fourth slide that the bound talk does not know, although its content
    // is copied from slide 2.
    gone.id = QUuid::createUuid();
    gone.camera = CameraLayout::cameraOnly();
    edited.slides.append(gone);
    // Clearing a slide's own layout must travel back as well, not just setting one.
    edited.slides[1].camera = std::nullopt;
    const int before = writes;
    // Sent by hand with a talk the model does not hold itself, which allows a difference the stage
    // could not produce on its own.
    emit model.data()->talkEdited(edited);

    // One write for the talk's camera and one for each of the three known slides, whether or not
    // its layout differs. The fourth slide adds none.
    EXPECT_EQ(writes - before, 1 + 3) << "the talk's layout, then each slide still there";
    EXPECT_EQ(bound.camera, CameraLayout::thirds(CameraLayout::Side::Left));
    EXPECT_EQ(bound.slides[0].camera, CameraLayout::slideOnly());
    EXPECT_EQ(bound.slides[1].camera, std::nullopt);
    EXPECT_EQ(bound.slides.size(), 3);
    EXPECT_EQ(bound.title, QStringLiteral("Hamnpromenad"));
}

// Bound to the library: an edit made there (as the AI tools make them) reaches the stage, and the
// stage's camera change lands in the library's talk.
TEST_F(TalkStageContainerTest, BoundToTheLibraryItFollowsItsTalk)
{
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    // Declared before the container, which refers to it and is therefore destroyed first.
    TalkLibrary library { store, settings, clock };
    const Talk talk = harbourTalk();
    library.add(talk);
    TalkStageContainer container(library, talk.id, dir.file(QStringLiteral("assets")),
        TalkStageContainer::Services { [this] { return stageEnvironment(); }, viewServices() });
    container.resize(1100, 700);
    container.show();
    const QPointer<TalkStageModel> model = container.model();
    ASSERT_FALSE(model.isNull());

    Talk renamed = talk;
    renamed.slides[2].heading = QStringLiteral("De målade husen");
    // The checks follow without running the event loop, so the commit must reach the stage before
    // it returns.
    library.commit(renamed);
    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(container.model(), model.data());
    EXPECT_EQ(model->talk().slides[2].heading, QStringLiteral("De målade husen"));

    // With false the layout is meant for the whole talk, so it is the talk's camera that changes
    // in the library.
    model->setLayout(CameraChoice::Case::SlideOnly, false);
    EXPECT_EQ(library.talk(talk.id)->camera, CameraLayout::slideOnly());
    EXPECT_FALSE(model.isNull());
    EXPECT_EQ(container.model(), model.data());
}

} // namespace
} // namespace velmora::test
