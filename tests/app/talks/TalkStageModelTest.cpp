// ctest-labels: stage
#include "StageFixture.h"

#include "support/Await.h"
#include "support/QtPrinters.h"

#include <QFileInfo>
#include <QTest>

namespace velmora::test {
namespace {

// Tests the stage model without a window. The fixture supplies the capture, speech and film parts,
// which the tests drive by hand: they set the recorded time, let words be heard and end takes.
class TalkStageModelTest : public StageFixture {
protected:
    // Two script slides, a free slide and a keyword slide.
    Talk harbourTalk() const
    {
        // The tests address these slides by index: 0 and 1 are scripts, 2 is free and has no words
        // for the prompter, 3 has the keywords 0 boats, 1 painted houses and 2 lighthouse.
        return talkOf({
            slideOf(QStringLiteral("Välkommen"), SlidePrompt::script(QStringLiteral("Welcome to the old harbour."))),
            slideOf(QStringLiteral("Trappan"), SlidePrompt::script(QStringLiteral("We begin at the stone steps."))),
            slideOf(QStringLiteral("Paus"), SlidePrompt::free()),
            slideOf(QStringLiteral("Husen"),
                SlidePrompt::keywords(
                    { QStringLiteral("boats"), QStringLiteral("painted houses"), QStringLiteral("lighthouse") })),
        });
    }

    // Uses EXPECT because ASSERT needs a function that returns void. If decoding fails, the
    // failure is recorded and an empty sidecar comes back, so the caller's comparisons can still
    // run.
    static TalkFilmMaker::Sidecar readSidecar(const QString& movie, Clock& clock)
    {
        QFile file(TalkFilmMaker::sidecarPath(movie));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << movie.toStdString();
        Result<TalkFilmMaker::Sidecar> decoded = TalkFilmMaker::Sidecar::decode(file.readAll(), clock);
        EXPECT_TRUE(decoded) << decoded.detail().toStdString();
        return decoded ? decoded.value() : TalkFilmMaker::Sidecar {};
    }

    // The timeline has a single event, slide 0 at time 0, which is enough for a take to be listed
    // and filmed. A failed ASSERT in here leaves this helper, not the test that called it.
    static void writeSidecar(const Talk& talk, const QString& movie)
    {
        ASSERT_TRUE(TalkFilmMaker::writeSidecar({ talk, SlideTimeline({ { 0, 0 } }) }, movie));
    }
};

TEST_F(TalkStageModelTest, TheStudioFollowsEveryPromptAsOneTextAndItsChangesAreAnnouncedAgain)
{
    const Talk talk = harbourTalk();
    auto stage = makeStage(talk);
    StudioModel& studio = stage->studio();
    EXPECT_EQ(studio.script().id, talk.id);
    EXPECT_EQ(studio.script().title, talk.title);
    // The body is the text of the stage's own tokenized document. Token positions in the prompter
    // and in doc() therefore mean the same words, which the slide changes depend on.
    EXPECT_EQ(studio.script().body, stage->doc().tokenized().text());
    EXPECT_TRUE(studio.script().body.contains(QStringLiteral("We begin at the stone steps.")));
    EXPECT_EQ(studio.script().languageOverride, talk.languageOverride);
    EXPECT_EQ(studio.autoStopDelay(), 0);
    EXPECT_EQ(studio.prompter().mode(), PromptMode::Hybrid);
    EXPECT_EQ(studio.sceneLayout(), SceneLayout::cameraOnly);
    EXPECT_EQ(studio.takesDirectory(), films.takesDirectory(talk)) << "the film maker finds the stage's takes";

    EXPECT_EQ(stage->currentSlide(), 0);
    EXPECT_EQ(stage->slide(), talk.slides[0]);
    EXPECT_EQ(stage->nextSlide(), talk.slides[1]);
    // Slide 3 is the last one, so there is no next slide to offer.
    stage->show(3, true);
    EXPECT_EQ(stage->nextSlide(), std::nullopt);

    QSignalSpy announced(stage.get(), &TalkStageModel::studioChanged);
    // Toggles the value, so it is a real change whatever the setting was before.
    studio.setMirrorPreview(!studio.mirrorPreview());
    EXPECT_EQ(announced.count(), 1);
    studio.setMirrorPreview(studio.mirrorPreview());
    EXPECT_EQ(announced.count(), 1) << "an equal value changes nothing";

    // A talk without slides shows a blank placeholder, new each time it is read.
    auto empty = makeStage(talkOf({}));
    // Kept in a variable because every read makes a placeholder with a new id. Two reads would not
    // compare equal, so the fields are checked one by one.
    const Slide blank = empty->slide();
    EXPECT_EQ(blank.layout, SlideLayout::Blank);
    EXPECT_EQ(blank.prompt, SlidePrompt::free());
    EXPECT_TRUE(blank.heading.isEmpty() && blank.points.isEmpty() && blank.body.isEmpty());
    EXPECT_EQ(blank.image, std::nullopt);
    EXPECT_EQ(blank.camera, std::nullopt);
    EXPECT_NE(blank.id, empty->slide().id);
    EXPECT_EQ(empty->nextSlide(), std::nullopt);
}

TEST_F(TalkStageModelTest, ShowChangesToAnotherSlideAndMovesThePrompterOnlyByHandToASlideWithWords)
{
    // `shown` is the slide expected after the call, starting from slide 0. `prompterMoves` tells
    // whether the prompter should follow.
    struct Row {
        const char* name;
        int index;
        bool manual;
        int shown;
        bool prompterMoves;
    };
    // Four slides make 0 to 3 the valid range, so -1 and 4 are ignored. The free slide is shown
    // but has no words to move to. By voice the prompter stays put, as the speech has already
    // brought it where it is.
    const Row rows[] = {
        { "below 0", -1, true, 0, false },
        { "past the end", 4, true, 0, false },
        { "the current slide", 0, true, 0, false },
        { "by hand to a script slide", 1, true, 1, true },
        { "by hand to a keyword slide", 3, true, 3, true },
        { "by hand to a free slide", 2, true, 2, false },
        { "by voice to a script slide", 1, false, 1, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stage = makeStage(harbourTalk());
        PrompterModel& prompter = stage->studio().prompter();
        // Starts the prompter away from its beginning, so that a prompter left alone can be told
        // from one that was reset.
        prompter.jump(2);
        const qsizetype before = prompter.currentTokenIndex();
        QSignalSpy changed(stage.get(), &TalkStageModel::currentSlideChanged);

        stage->show(row.index, row.manual);

        EXPECT_EQ(stage->currentSlide(), row.shown);
        // Rows that end on slide 0 did not change slides and must not announce anything; the
        // others announce once.
        EXPECT_EQ(changed.count(), row.shown == 0 ? 0 : 1);
        // By hand the prompter stops one token before the slide's first, so that the first word is
        // the next one to be read. firstToken() is read here just for rows that move, because a
        // slide without words has no first token.
        const qsizetype expected = row.prompterMoves ? *stage->doc().firstToken(row.index) - 1 : before;
        EXPECT_EQ(prompter.currentTokenIndex(), expected);
    }
}

TEST_F(TalkStageModelTest, KeywordsAreCoveredAsTheyAreHeardAndStartEmptyOnEverySlideChange)
{
    auto stage = makeStage(harbourTalk());
    // The prompter has to be running before the speech session can be given words.
    startNow(stage->studio().prompter());
    QSignalSpy covered(stage.get(), &TalkStageModel::coveredKeywordsChanged);

    // "boats" is a keyword of slide 3, but the stage is on slide 0, so hearing it now must not
    // count in advance.
    speech.session().hear({ QStringLiteral("boats") });
    EXPECT_TRUE(stage->coveredKeywords().isEmpty()) << "a script slide has no keywords";

    stage->show(3, true);
    // The set holds positions in the slide's keyword list: "boats" is 0, and "the" belongs to no
    // keyword.
    speech.session().hear({ QStringLiteral("the"), QStringLiteral("boats") });
    EXPECT_EQ(stage->coveredKeywords(), QSet<int> { 0 });
    EXPECT_EQ(covered.count(), 1);
    speech.session().hear({ QStringLiteral("weather"), QStringLiteral("today") });
    EXPECT_EQ(covered.count(), 1) << "words that cover nothing change nothing";
    speech.session().hear({ QStringLiteral("lighthouse") });
    // Covered keywords add up while the slide stays on: 0 from before and now 2.
    EXPECT_EQ(stage->coveredKeywords(), (QSet<int> { 0, 2 }));

    // Goes by way of the free slide and back, to show that returning to a slide does not bring its
    // old result back.
    stage->show(2, true);
    EXPECT_TRUE(stage->coveredKeywords().isEmpty());
    stage->show(3, true);
    EXPECT_TRUE(stage->coveredKeywords().isEmpty());
    // A keyword of two words is covered once both have been heard. The answer is 1 alone; if the
    // earlier finds had survived in the tracker, 0 and 2 would be in it too.
    speech.session().hear({ QStringLiteral("painted"), QStringLiteral("houses") });
    EXPECT_EQ(stage->coveredKeywords(), QSet<int> { 1 }) << "the tracker starts over too";
}

TEST_F(TalkStageModelTest, ATakeRecordsItsSlideChangesInItsSidecarAndBecomesAFilm)
{
    auto stage = readyStage(harbourTalk());
    StudioModel& studio = stage->studio();
    PrompterModel& prompter = studio.prompter();
    // Collects each message in order, with "-" for a cleared one, so an extra or missing change
    // would show in the list.
    QStringList messages;
    QObject::connect(stage.get(), &TalkStageModel::messageChanged,
        [&] { messages << stage->message().value_or(QStringLiteral("-")); });

    studio.startRecording();
    ASSERT_TRUE(studio.isRecording());
    // The prompter starts some time after the recording, and the words below need it running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.running(); }, 10000));
    // Sets the recorded time that the next slide change is stamped with. The test can thus choose
    // 12.5 and 40 s without recording that long.
    capture->recorded = 12.5;
    // The voice reaches the first token of slide 1, and the stage changes slides by itself, with
    // no call to show().
    speech.session().commit(at(*stage->doc().firstToken(1)));
    EXPECT_EQ(stage->currentSlide(), 1) << "the voice reached the next script slide";
    capture->recorded = 40;
    stage->show(3, true);
    const QString movie = finishTake(*stage, QStringLiteral("tagning-20261216-101500.mov"));

    const TalkFilmMaker::Sidecar sidecar = readSidecar(movie, clock);
    EXPECT_EQ(sidecar.talk, stage->talk());
    // The take begins with slide 0 at time 0. The change by voice follows at 12.5 and the one by
    // hand at 40, so both kinds of change end up in the same timeline.
    EXPECT_EQ(sidecar.timeline.events(), (std::vector<SlideTimeline::Event> { { 0, 0 }, { 12.5, 1 }, { 40, 3 } }));
    ASSERT_EQ(stage->talkTakes().size(), 1);
    EXPECT_EQ(stage->talkTakes()[0].camera, movie);
    EXPECT_EQ(stage->talkTakes()[0].date, studio.takes()[0].date);
    // The take is identified by the path of its movie.
    EXPECT_EQ(stage->renderingTakeID(), movie) << "the film starts by itself";

    // The id is cleared when the film is done. The limit is long because a film is really rendered
    // here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->renderingTakeID(); }, 180000));
    EXPECT_EQ(messages, (QStringList { "Skapar filmen …", "Filmen klar ✓" }));
    EXPECT_EQ(stage->talkTakes()[0].film, TalkFilmMaker::filmPath(movie));
    EXPECT_TRUE(QFileInfo(TalkFilmMaker::filmPath(movie)).isFile());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompter.running(); }, 10000)) << "the prompter stops after a take";
}

TEST_F(TalkStageModelTest, ATakeWhoseSidecarCannotBeWrittenIsKeptAndSaysSoWithoutAFilm)
{
    auto stage = readyStage(harbourTalk());
    stage->studio().startRecording();
    // A folder where the sidecar belongs: the sidecar cannot be put there.
    const QString name = QStringLiteral("tagning-20261216-110000.mov");
    // Built from the same folder and name that the take gets below; with another path the sidecar
    // would be written without trouble and the test would prove nothing.
    const QString blocked = TalkFilmMaker::sidecarPath(films.takesDirectory(stage->talk()) + u'/' + name);
    ASSERT_TRUE(QDir().mkpath(blocked));

    finishTake(*stage, name);

    // The two lists differ on purpose: the studio lists movies, while the stage lists those that
    // also have a timeline. Without a timeline no film can be made, so no rendering starts either.
    EXPECT_EQ(stage->studio().takes().size(), 1) << "the studio keeps the take";
    EXPECT_TRUE(stage->talkTakes().isEmpty());
    EXPECT_EQ(stage->renderingTakeID(), std::nullopt);
    EXPECT_EQ(stage->message(), QStringLiteral("Tagningen sparades utan bildernas tidslinje."));
}

TEST_F(TalkStageModelTest, OnlyTheStudioTakesWithASidecarAreListedWithTheirFilms)
{
    const Talk talk = harbourTalk();
    // This movie gets no sidecar and must be left out of the list.
    takeMovie(talk, QStringLiteral("tagning-20261201-090000.mov"));
    const QString filmed = takeMovie(talk, QStringLiteral("tagning-20261202-090000.mov"));
    writeSidecar(talk, filmed);
    // A copy of the movie takes the film's place; for the listing it matters that the file exists,
    // not what it contains.
    ASSERT_TRUE(QFile::copy(filmed, TalkFilmMaker::filmPath(filmed)));
    const QString plain = takeMovie(talk, QStringLiteral("tagning-20261203-090000.mov"));
    writeSidecar(talk, plain);
    const QString folderNotFile = takeMovie(talk, QStringLiteral("tagning-20261204-090000.mov"));
    // A folder with the sidecar's name does not count as a sidecar, so this take is left out
    // although the path exists.
    ASSERT_TRUE(QDir().mkpath(TalkFilmMaker::sidecarPath(folderNotFile)));

    // Made after the files are in place, since the list is checked straight after construction.
    auto stage = makeStage(talk);

    QStringList listed;
    for (const TalkFilmMaker::Take& take : stage->talkTakes())
        listed << QFileInfo(take.camera).fileName() + (take.film ? QStringLiteral(" + film") : QString());
    // Newest first, so the take of the 3rd comes before that of the 2nd. The 1st and 4th are
    // missing.
    EXPECT_EQ(listed, (QStringList { "tagning-20261203-090000.mov", "tagning-20261202-090000.mov + film" }));
    EXPECT_EQ(stage->talkTakes()[1].film, TalkFilmMaker::filmPath(filmed));
}

TEST_F(TalkStageModelTest, SetCircleClampsAndPlacesTheCircleOnTheLayoutInForce)
{
    // `x`, `y` and `diameter` are what setCircle() is given; the two layouts are what the talk and
    // the slide should hold afterwards.
    struct Row {
        const char* name;
        int slide;
        double x, y, diameter;
        CameraLayout talkCamera;
        std::optional<CameraLayout> slideCamera;
    };
    // Slide 1 has a layout of its own; slide 0 follows the talk.
    const Row rows[] = {
        { "clamped into the picture", 0, -0.2, 1.4, 0.05, CameraLayout::circle(0, 1, 0.12), std::nullopt },
        { "no larger than 0.8", 0, 0.5, 0.5, 0.95, CameraLayout::circle(0.5, 0.5, 0.8), std::nullopt },
        { "the slide's own layout", 1, 0.25, 0.3, 0.4, CameraLayout::defaultCircle(),
            CameraLayout::circle(0.25, 0.3, 0.4) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Talk talk = harbourTalk();
        // Gives slide 1 a layout that is not a circle, so the third row also shows that a third is
        // replaced by the circle.
        talk.slides[1].camera = CameraLayout::thirds(CameraLayout::Side::Left);
        auto stage = makeStage(talk);
        stage->show(row.slide, true);
        QList<Talk> edited;
        QObject::connect(stage.get(), &TalkStageModel::talkEdited, [&](const Talk& t) { edited << t; });

        stage->setCircle(row.x, row.y, row.diameter);

        EXPECT_EQ(stage->talk().camera, row.talkCamera);
        EXPECT_EQ(stage->talk().slides[row.slide].camera, row.slideCamera);
        // One notification per call, carrying the whole talk as it is after the change.
        EXPECT_EQ(edited, QList<Talk> { stage->talk() });
    }
}

TEST_F(TalkStageModelTest, SetLayoutChangesTheCurrentSlideAloneOrTheWholeTalk)
{
    const CameraLayout placed = CameraLayout::circle(0.5, 0.5, 0.4);
    const CameraLayout left = CameraLayout::thirds(CameraLayout::Side::Left);
    // `talkCamera` and `currentOwn` are the state before the call, `expectedTalk` and
    // `expectedOwn` the state after it. An empty own layout means that the slide follows the talk.
    struct Row {
        const char* name;
        CameraLayout talkCamera;
        std::optional<CameraLayout> currentOwn;
        CameraChoice choice;
        bool thisSlideOnly;
        CameraLayout expectedTalk;
        std::optional<CameraLayout> expectedOwn;
    };
    // Choosing a circle keeps the position of a circle already in force: `placed` stays at 0.5,
    // 0.5, 0.4. Where a third or the camera alone was in force there is no position to keep, and
    // the default is used. In the last row the slide's own third is in force, so the talk's placed
    // circle is not taken over.
    const Row rows[] = {
        { "a circle for the talk", CameraLayout::cameraOnly(), std::nullopt, CameraChoice::Case::Circle, false,
            CameraLayout::circle(0.86, 0.78, 0.32), std::nullopt },
        { "the talk's circle is kept", placed, std::nullopt, CameraChoice::Case::Circle, false, placed, std::nullopt },
        { "a third for the talk clears the slide's own", placed, left, CameraChoice::Case::Right, false,
            CameraLayout::thirds(CameraLayout::Side::Right), std::nullopt },
        { "the camera alone on this slide", placed, std::nullopt, CameraChoice::Case::CameraOnly, true, placed,
            CameraLayout::cameraOnly() },
        { "the slide alone on this slide", placed, left, CameraChoice::Case::SlideOnly, true, placed,
            CameraLayout::slideOnly() },
        { "a circle on this slide starts from the talk's", placed, std::nullopt, CameraChoice::Case::Circle, true,
            placed, placed },
        { "a circle on this slide replaces its third", placed, left, CameraChoice::Case::Circle, true, placed,
            CameraLayout::defaultCircle() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Talk talk = harbourTalk();
        talk.camera = row.talkCamera;
        talk.slides[1].camera = row.currentOwn;
        // A layout on a slide that is not current, to show that even a change for the whole talk
        // clears the own layout of the current slide alone.
        talk.slides[3].camera = CameraLayout::slideOnly();
        auto stage = makeStage(talk);
        stage->show(1, true);
        QList<Talk> edited;
        QObject::connect(stage.get(), &TalkStageModel::talkEdited, [&](const Talk& t) { edited << t; });

        stage->setLayout(row.choice, row.thisSlideOnly);

        // Starts from the original talk and changes two fields, so the comparison also catches
        // changes to anything else in it.
        Talk expected = talk;
        expected.camera = row.expectedTalk;
        expected.slides[1].camera = row.expectedOwn;
        EXPECT_EQ(stage->talk(), expected) << "the other slides keep their own layouts";
        EXPECT_EQ(edited, QList<Talk> { expected });
    }
}

TEST_F(TalkStageModelTest, OnATalkWithoutSlidesTheCameraCannotBeChanged)
{
    // With no slide on stage, a call meant for the whole talk is ignored just like one for the
    // current slide, and nothing is announced.
    auto stage = makeStage(talkOf({}));
    QSignalSpy changed(stage.get(), &TalkStageModel::talkChanged);
    QSignalSpy edited(stage.get(), &TalkStageModel::talkEdited);
    stage->setCircle(0.5, 0.5, 0.3);
    stage->setLayout(CameraChoice::Case::Left, false);
    stage->setLayout(CameraChoice::Case::CameraOnly, true);
    EXPECT_EQ(stage->talk().camera, CameraLayout::defaultCircle());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(edited.count(), 0);
}

TEST_F(TalkStageModelTest, AdoptTakesOnlyTheSameTalkWithTheSamePromptsAndKeepsWhatIsRunning)
{
    const Talk talk = harbourTalk();
    struct Row {
        const char* name;
        std::function<void(Talk&)> edit;
        bool adopted;
    };
    // Heading and theme leave the prompter's text alone, so they can be taken over while running.
    // The other rows change the talk's identity or its list of prompts, which the document and the
    // studio were built from; even an added free slide counts, although it brings no words.
    const Row rows[] = {
        { "a new heading and theme",
            [](Talk& t) {
                t.slides[0].heading = QStringLiteral("Hej");
                t.theme = SlideTheme::Dark;
            },
            true },
        { "another talk", [](Talk& t) { t.id = QUuid::createUuid(); }, false },
        { "another script", [](Talk& t) { t.slides[1].prompt = SlidePrompt::script(QStringLiteral("We end here.")); },
            false },
        { "another slide", [](Talk& t) { t.slides.append(t.slides[2]); }, false },
        { "slides in another order", [](Talk& t) { t.slides.swapItemsAt(0, 1); }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto stage = readyStage(talk);
        StudioModel* studio = &stage->studio();
        stage->show(1, true);
        // A take is running and has a slide change at 3 s in its timeline. If adopt() rebuilt or
        // reset anything, the slide, the timeline or the recording would give it away.
        studio->startRecording();
        capture->recorded = 3;
        stage->show(3, true);
        const SlideTimeline timeline = stage->timeline();
        Talk edited = talk;
        row.edit(edited);

        stage->adopt(edited);

        // A refused talk leaves the old one whole; no part of the edit is taken over.
        EXPECT_EQ(stage->talk(), row.adopted ? edited : talk);
        EXPECT_EQ(stage->currentSlide(), 3);
        EXPECT_EQ(stage->timeline(), timeline);
        EXPECT_EQ(&stage->studio(), studio);
        EXPECT_TRUE(studio->isRecording()) << "the take goes on";
        // The take ends without a movie: nothing to film.
        emit capture->recordingFinished(
            studio->takesDirectory() + QStringLiteral("/tagning.mov"), captureFailure(CaptureError::WriteFailed, {}));
    }
}

TEST_F(TalkStageModelTest, OneFilmAtATimeJoinedWithTheSameFilmMadeElsewhereAndAFailureIsShown)
{
    const Talk talk = harbourTalk();
    const QString first = takeMovie(talk, QStringLiteral("tagning-20261201-090000.mov"));
    writeSidecar(talk, first);
    const QString second = takeMovie(talk, QStringLiteral("tagning-20261202-090000.mov"));
    writeSidecar(talk, second);
    const QString unreadable = takeMovie(talk, QStringLiteral("tagning-20261203-090000.mov"));
    {
        // The sidecar exists as a file, so the take is listed, but its content cannot be decoded.
        // The fault appears when a film is asked for.
        QFile sidecar(TalkFilmMaker::sidecarPath(unreadable));
        ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
        sidecar.write("{ not a sidecar");
    }
    auto stage = makeStage(talk);
    ASSERT_EQ(stage->talkTakes().size(), 3);
    // The list is newest first, so the movie of the 1st is at index 2 and that of the 3rd at index
    // 0.
    const TalkFilmMaker::Take firstTake = stage->talkTakes()[2];
    const TalkFilmMaker::Take secondTake = stage->talkTakes()[1];
    const TalkFilmMaker::Take unreadableTake = stage->talkTakes()[0];

    // The call runs up to its first wait before it returns, so the id and the message are already
    // set here, before anything is awaited.
    QCoro::Task<> rendering = stage->render(firstTake);
    EXPECT_EQ(stage->renderingTakeID(), first);
    EXPECT_EQ(stage->message(), QStringLiteral("Skapar filmen …"));
    // The AI tools ask for the same film meanwhile; the stage's second request is dropped.
    QCoro::Task<TalkFilmMaker::FilmResult> elsewhere = films.render(firstTake, talk);
    // Created after the rendering began, so it counts what the finished film and the dropped
    // request announce: one change, from the film.
    QSignalSpy takesChanged(stage.get(), &TalkStageModel::talkTakesChanged);
    // A different take, refused because the stage is busy. The task is ready at once and is not
    // queued for later.
    QCoro::Task<> dropped = stage->render(secondTake);
    EXPECT_TRUE(dropped.isReady());
    EXPECT_EQ(stage->renderingTakeID(), first);

    await(std::move(rendering));
    const TalkFilmMaker::FilmResult made = await(std::move(elsewhere));
    ASSERT_TRUE(made) << made.detail().toStdString();
    EXPECT_EQ(made.value().url, TalkFilmMaker::filmPath(first));
    // The stage and the direct request share one rendering. Two engine runs would have meant two
    // writers for the same film file.
    EXPECT_EQ(filmEngine.renders, 1) << "one film, written once";
    EXPECT_EQ(stage->message(), QStringLiteral("Filmen klar ✓"));
    EXPECT_EQ(stage->renderingTakeID(), std::nullopt);
    EXPECT_EQ(stage->talkTakes()[2].film, TalkFilmMaker::filmPath(first));
    EXPECT_EQ(stage->talkTakes()[1].film, std::nullopt) << "the dropped request made nothing";
    EXPECT_EQ(takesChanged.count(), 1);

    // Also shows that the stage accepts a new request once the first film is done.
    await(stage->render(unreadableTake));
    EXPECT_EQ(stage->message(), QStringLiteral("Kunde inte skapa filmen: ") + TalkFilmMaker::noTimelineText());
    // The id must be cleared after a failure too, or the stage would stay busy and refuse further
    // films.
    EXPECT_EQ(stage->renderingTakeID(), std::nullopt);
    EXPECT_EQ(stage->talkTakes()[0], unreadableTake) << "still listed, without a film";
}

TEST_F(TalkStageModelTest, AStageClosedDuringItsFilmLeavesTheFilmToFinish)
{
    const Talk talk = harbourTalk();
    const QString movie = takeMovie(talk, QStringLiteral("tagning-20261201-090000.mov"));
    writeSidecar(talk, movie);
    auto stage = makeStage(talk);
    ASSERT_EQ(stage->talkTakes().size(), 1);
    // A copy, so it does not depend on the stage that is destroyed below.
    const TalkFilmMaker::Take take = stage->talkTakes()[0];
    QCoro::Task<> rendering = stage->render(take);
    ASSERT_EQ(stage->renderingTakeID(), movie);

    // The rendering is still waiting when its stage goes away. What runs after the wait must not
    // touch the stage, and the task must still come to an end, or the await below would not
    // return.
    stage.reset();
    await(std::move(rendering));
    // The film maker belongs to the fixture and outlives the stage, so the file is completed
    // without it.
    EXPECT_TRUE(QFileInfo(TalkFilmMaker::filmPath(movie)).isFile());
}

} // namespace
} // namespace velmora::test
