// ctest-labels: studio-model
#include "StudioFixture.h"

#include <QSignalSpy>
#include <QTest>

namespace velmora::test {
namespace {

using Calls = QStringList;

// Follows a studio through set-up, teardown, takes and edits of its script, checking both its
// state and the calls that reach the fake back end. The first successful start() asks for access
// and configures the devices; later ones only set the session running again, and teardown() stops
// it unless a take is under way. Takes are marked by hand with setRecording(), and a finished file
// is reported by emitting the back end's signal, so no real recording is needed. Time-outs pass by
// advancing the fixture's clock. The last tests check when an edit replaces the prompter and when
// it is kept.
class StudioModelTest : public StudioFixture { };

// --- Set-up and the run wish -------------------------------------------------------------------

TEST_F(StudioModelTest, SetsUpOnceThenOnlyResumes)
{
    auto studio = makeStudio(makeScript(5));
    EXPECT_FALSE(studio->cameraReady());

    await(studio->start());
    // The microphone, then the camera, then the size, then running: the back end's order.
    EXPECT_EQ(capture->takeCalls(), (Calls { "microphone mic-1", "camera cam-1", "preset High", "run 1" }));
    EXPECT_EQ(studio->selectedDeviceID(), QStringLiteral("cam-1"));
    EXPECT_EQ(studio->selectedMicrophoneID(), QStringLiteral("mic-1"));
    EXPECT_TRUE(studio->cameraReady());
    EXPECT_EQ(studio->statusMessage(), std::nullopt);
    // One question is for the camera and one for the microphone.
    EXPECT_EQ(capture->accessQuestions, 2);

    // The prompter has to be running here, or the check that teardown() stops it would prove
    // nothing.
    startNow(studio->prompter());
    studio->teardown();
    EXPECT_EQ(capture->takeCalls(), (Calls { "run 0" }));
    EXPECT_FALSE(studio->prompter().running());

    await(studio->start());
    // A single "run 1" shows that devices and size survive a teardown; configuring them again
    // would add calls, and asking again would raise the count of questions above 2.
    EXPECT_EQ(capture->takeCalls(), (Calls { "run 1" }));
    EXPECT_EQ(capture->accessQuestions, 2);
    EXPECT_TRUE(studio->cameraReady());
}

TEST_F(StudioModelTest, ChoosesThePreferredCameraAndTheSystemMicrophone)
{
    struct Case {
        const char* name;
        QList<CaptureDevice> cameras;
        QList<CaptureDevice> microphones;
        std::optional<QString> systemMicrophone;
        QString camera;
        std::optional<QString> microphone;
    };
    // The last field marks a preferred device: v1 stands second in its row's list and is still
    // chosen over v0.
    const CaptureDevice builtIn { "v0", "Inbyggd", false };
    const CaptureDevice favourite { "v1", "Favorit", true };
    const CaptureDevice usb { "m0", "USB", false };
    const CaptureDevice headset { "m1", "Headset", false };
    const Case cases[] = {
        { "first camera, first microphone", { builtIn }, { usb, headset }, std::nullopt, "v0", "m0" },
        { "preferred camera wins over order", { builtIn, favourite }, { usb }, std::nullopt, "v1", "m0" },
        { "the system's default microphone", { builtIn }, { usb, headset }, "m1", "v0", "m1" },
        { "no microphone at all", { builtIn }, {}, std::nullopt, "v0", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto studio = makeStudio(makeScript(5));
        capture->cameraList = c.cameras;
        capture->microphoneList = c.microphones;
        capture->systemMicrophone = c.systemMicrophone;
        await(studio->start());
        EXPECT_EQ(studio->devices(), c.cameras);
        EXPECT_EQ(studio->microphones(), c.microphones);
        EXPECT_EQ(studio->selectedDeviceID(), c.camera);
        EXPECT_EQ(studio->selectedMicrophoneID(), c.microphone);
        // Reads `calls` directly, because takeCalls() would empty it before the camera check
        // below. Without a microphone the search is for "microphone ?", an id no row uses, and it
        // must find nothing.
        EXPECT_EQ(capture->calls.contains(QStringLiteral("microphone %1").arg(c.microphone.value_or("?"))),
            c.microphone.has_value());
        EXPECT_TRUE(capture->calls.contains(QStringLiteral("camera ") + c.camera));
    }
}

TEST_F(StudioModelTest, SetUpThatCannotFinishSaysWhyAndTriesAgainOnTheNextStart)
{
    const QString refused
        = QStringLiteral("Ge Velmora tillgång till kamera och mikrofon i Systeminställningar → Integritet.");
    struct Case {
        const char* name;
        bool cameraAccess;
        bool microphoneAccess;
        bool hasCamera;
        QString message;
    };
    const Case cases[] = {
        { "camera refused", false, true, true, refused },
        { "microphone refused", true, false, true, refused },
        { "no camera", true, true, false, QStringLiteral("Ingen kamera hittades.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto studio = makeStudio(makeScript(5));
        capture->cameraAccess = c.cameraAccess;
        capture->microphoneAccess = c.microphoneAccess;
        if (!c.hasCamera)
            capture->cameraList.clear();
        await(studio->start());
        EXPECT_EQ(studio->statusMessage(), c.message);
        EXPECT_FALSE(studio->cameraReady());
        // Set-up gives up before it touches the session, even when only one of the two permissions
        // is missing, so no half-configured session is left behind.
        EXPECT_EQ(capture->takeCalls(), Calls());

        // Once the user has fixed it, the next start sets the studio up.
        capture->cameraAccess = capture->microphoneAccess = true;
        capture->cameraList = { { "cam-1", "Kamera 1", false } };
        await(studio->start());
        EXPECT_TRUE(studio->cameraReady());
        // Only the last call matters here: reaching "run 1" means the failed attempt was not
        // remembered as a finished set-up.
        EXPECT_EQ(capture->takeCalls().last(), QStringLiteral("run 1"));
    }
}

TEST_F(StudioModelTest, ASessionThatCannotRunClearsCameraReadyWithItsMessage)
{
    auto studio = makeStudio(makeScript(5));
    // Access and devices are in order here; only running the session fails, which has a message of
    // its own.
    capture->canRun = false;
    await(studio->start());
    EXPECT_FALSE(studio->cameraReady());
    EXPECT_EQ(studio->statusMessage(), QStringLiteral("Kameran kunde inte startas — används den av en annan app?"));
}

TEST_F(StudioModelTest, StartDuringSetUpOnlyRecordsTheWish)
{
    auto studio = makeStudio(makeScript(5));
    // The gate holds back the answer to the access question, which keeps the first start()
    // suspended in the middle of set-up.
    capture->accessGate = std::make_unique<QObject>();
    QCoro::Task<> first = studio->start();
    QCoro::Task<> second = studio->start();
    // The second call returns at once instead of waiting for the set-up or beginning another; the
    // count stays at the one question already asked.
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(capture->accessQuestions, 1);

    // A teardown meanwhile wins: the set-up finishes but leaves the session stopped.
    studio->teardown();
    // Discards whatever the teardown itself sent, so the list below begins with the resumed
    // set-up.
    capture->takeCalls();
    // The gate leaves the fake before it opens, so the second question is not held up, and the
    // local pointer keeps the object alive while the first start() resumes. Changing its name is
    // the signal that opens it.
    const std::unique_ptr<QObject> gate = std::move(capture->accessGate);
    gate->setObjectName(QStringLiteral("open"));
    await(std::move(first));
    EXPECT_EQ(capture->accessQuestions, 2);
    // The set-up runs to its end but applies the latest wish, hence "run 0" where an undisturbed
    // start ends with "run 1".
    EXPECT_EQ(capture->takeCalls(), (Calls { "microphone mic-1", "camera cam-1", "preset High", "run 0" }));

    await(studio->start());
    // Because the interrupted set-up did complete, this start only has to run the session.
    EXPECT_EQ(capture->takeCalls(), (Calls { "run 1" }));
}

TEST_F(StudioModelTest, TeardownAndShutdownLeaveARunningTakeAlone)
{
    auto studio = makeStudio(makeScript(5));
    await(studio->start());
    startNow(studio->prompter());
    capture->takeCalls();
    studio->setRecording(true);

    studio->teardown();
    await(studio->shutdown());
    // Stopping the session now would cut the take short, so both requests must pass without a call
    // and leave the prompter scrolling.
    EXPECT_EQ(capture->takeCalls(), Calls());
    EXPECT_TRUE(studio->prompter().running());

    studio->setRecording(false);
    await(studio->shutdown());
    // With the take over, the same request goes through, and exactly once.
    EXPECT_EQ(capture->takeCalls(), (Calls { "run 0" }));
    EXPECT_FALSE(studio->prompter().running());
}

TEST_F(StudioModelTest, FormatChoosesTheCaptureSizeOnlyOnceConfigured)
{
    auto studio = makeStudio(makeScript(5));
    QSignalSpy changed(studio.get(), &StudioModel::formatChanged);
    studio->setFormat(RecordingFormat::portrait);
    // Before set-up there is no session to size, so the choice is only stored; start() applies it
    // as "preset UltraHD".
    EXPECT_EQ(capture->takeCalls(), Calls());
    await(studio->start());
    EXPECT_TRUE(capture->takeCalls().contains(QStringLiteral("preset UltraHD")));
    studio->setFormat(RecordingFormat::portrait);
    studio->setFormat(RecordingFormat::landscape);
    EXPECT_EQ(capture->takeCalls(), (Calls { "preset High" }));
    // Three calls but two changes: choosing portrait a second time neither signals nor reaches the
    // back end.
    EXPECT_EQ(changed.count(), 2);
}

// --- Takes running -----------------------------------------------------------------------------

TEST_F(StudioModelTest, RecordingCountFollowsEveryStudioThatRecords)
{
    // The count is shared by all studios in the process, so the test compares with its value at
    // the start instead of assuming zero.
    const int before = StudioModel::recordingCount();
    auto first = makeStudio(makeScript(5));
    auto second = makeStudio(makeScript(5));
    QSignalSpy firstChanged(first.get(), &StudioModel::isRecordingChanged);

    first->setRecording(true);
    second->setRecording(true);
    EXPECT_EQ(StudioModel::recordingCount(), before + 2);
    first->setRecording(true);
    // Setting the same state again must not count twice, or the total would never come back down.
    EXPECT_EQ(StudioModel::recordingCount(), before + 2);
    EXPECT_EQ(firstChanged.count(), 1);
    first->setRecording(false);
    first->setRecording(false);
    // The second `false` must not subtract again: the total goes from before + 2 to before + 1, as
    // the other studio still records.
    EXPECT_EQ(StudioModel::recordingCount(), before + 1);
    // A studio dropped in the middle of a take is no longer counted.
    second.reset();
    EXPECT_EQ(StudioModel::recordingCount(), before);
}

TEST_F(StudioModelTest, StopAndAwaitFinalizeEndsWithTheTakeOrTheTimeOut)
{
    auto studio = makeStudio(makeScript(5));
    await(studio->stopAndAwaitFinalize(std::chrono::seconds(8)));
    // Without a take there is nothing to stop or wait for, so the call finishes without a request
    // and without the clock moving.
    EXPECT_EQ(capture->takeCalls(), Calls());

    // The take's file is complete before the time-out.
    studio->setRecording(true);
    QCoro::Task<> waiting = studio->stopAndAwaitFinalize(std::chrono::seconds(8));
    // The coroutine runs up to its first wait when called, so the stop request is already out
    // before anything awaits it.
    EXPECT_EQ(capture->takeCalls(), (Calls { "stop recording" }));
    EXPECT_FALSE(waiting.isReady());
    emit capture->recordingFinished(QStringLiteral("/take.mov"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.isReady(); }, 10000));
    EXPECT_FALSE(studio->isRecording());

    // A take that never completes is given up after the time-out.
    studio->setRecording(true);
    QCoro::Task<> stuck = studio->stopAndAwaitFinalize(std::chrono::seconds(8));
    clock.advance(std::chrono::seconds(7));
    // Gives a timer that fired too early the chance to be noticed: 7 of the 8 seconds have passed,
    // so the wait must still be open.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stuck.isReady());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stuck.isReady(); }, 10000));
    // The time-out ends only the waiting. The studio goes on counting as recording, because no
    // finished file was reported.
    EXPECT_TRUE(studio->isRecording());
    studio->setRecording(false);
}

TEST_F(StudioModelTest, RecordedSecondsOnlyWhileRecording)
{
    auto studio = makeStudio(makeScript(5));
    capture->recorded = 3.5;
    EXPECT_EQ(studio->recordedSeconds(), 0);
    studio->setRecording(true);
    EXPECT_EQ(studio->recordedSeconds(), 3.5);
    capture->recorded = std::numeric_limits<double>::quiet_NaN();
    // A position that is not a number is turned into 0, so callers can calculate with the result.
    EXPECT_EQ(studio->recordedSeconds(), 0);
    studio->setRecording(false);
}

// --- The edited script -------------------------------------------------------------------------

TEST_F(StudioModelTest, NeedsRebaseWhenBodyTitleOrLanguageDiffersButNeverDuringATake)
{
    const Script original { QUuid::createUuid(), "Titel", "Hej där", std::nullopt, {}, {} };
    auto studio = makeStudio(original);
    struct Case {
        const char* name;
        std::function<void(Script&)> edit;
        bool needed;
    };
    const Case cases[] = {
        { "unchanged", [](Script&) {}, false },
        { "only the dates", [](Script& s) { s.updatedAt = QDateTime::currentDateTimeUtc(); }, false },
        { "body", [](Script& s) { s.body += " igen"; }, true },
        { "title", [](Script& s) { s.title = "Ny titel"; }, true },
        { "language set", [](Script& s) { s.languageOverride = "sv-SE"; }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script edited = original;
        c.edit(edited);
        EXPECT_EQ(studio->needsRebase(edited), c.needed);
        studio->setRecording(true);
        // A running take holds every edit back, including those that just needed a rebase. The
        // flag is cleared afterwards because one studio serves all rows.
        EXPECT_FALSE(studio->needsRebase(edited));
        studio->setRecording(false);
    }
    // Two absent languages are equal; a present one differs from an absent one both ways.
    auto swedish = makeStudio(Script { QUuid::createUuid(), "T", "Hej", QStringLiteral("sv-SE"), {}, {} });
    // The row above goes from no language to one; this goes the other way. The id, title and body
    // match, so the language alone decides.
    EXPECT_TRUE(swedish->needsRebase(Script { swedish->script().id, "T", "Hej", std::nullopt, {}, {} }));
}

TEST_F(StudioModelTest, ATitleOnlyEditKeepsThePrompterAndMovesTheTakeFolder)
{
    const Script original { QUuid::createUuid(), "Första", "ett två tre fyra", QStringLiteral("sv-SE"), {}, {} };
    auto studio = makeStudio(original);
    // The address is kept to prove that the same object survives the edit, not merely an equal
    // one.
    PrompterModel* const prompter = &studio->prompter();
    startNow(*prompter);
    QSignalSpy replaced(studio.get(), &StudioModel::prompterChanged);

    Script renamed = original;
    renamed.title = "Andra";
    studio->rebase(renamed);
    EXPECT_EQ(&studio->prompter(), prompter);
    EXPECT_TRUE(prompter->running());
    EXPECT_EQ(replaced.count(), 0);
    EXPECT_EQ(studio->script().title, QStringLiteral("Andra"));
    // The folder name follows the title in lower case: "Andra" gives "/andra".
    EXPECT_TRUE(studio->takesDirectory().endsWith(QStringLiteral("/andra")));
    EXPECT_FALSE(studio->needsRebase(renamed));
}

TEST_F(StudioModelTest, ABodyEditGivesANewStoppedPrompterWithTheOldSettings)
{
    const Script original { QUuid::createUuid(), "T", "ett två tre fyra", QStringLiteral("sv-SE"), {}, {} };
    auto studio = makeStudio(original);
    // A QPointer becomes null when its object is destroyed, which lets the end of the test see the
    // release without touching a dead object.
    QPointer<PrompterModel> old = &studio->prompter();
    old->setMode(PromptMode::Wpm);
    old->setWpm(173);
    old->setFontSize(61);
    old->setMirrored(true);
    old->setFocusInsetOverride(42.0);
    startNow(*old);
    QSignalSpy replaced(studio.get(), &StudioModel::prompterChanged);

    Script edited = original;
    edited.body = "fem sex sju";
    studio->rebase(edited);
    PrompterModel& fresh = studio->prompter();
    ASSERT_NE(&fresh, old.data());
    EXPECT_EQ(replaced.count(), 1);
    EXPECT_EQ(fresh.script().body, QStringLiteral("fem sex sju"));
    EXPECT_EQ(fresh.mode(), PromptMode::Wpm);
    EXPECT_EQ(fresh.wpm(), 173);
    EXPECT_EQ(fresh.fontSize(), 61);
    EXPECT_TRUE(fresh.mirrored());
    EXPECT_EQ(fresh.focusInsetOverride(), 42.0);
    // Settings are carried over but the running state is not: the old prompter was started above,
    // and the new text begins at rest.
    EXPECT_FALSE(fresh.running());

    // The old prompter is stopped and then released; its events no longer reach the studio.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deletion is deferred, so the pointer is null only after the pending delete events have been
    // delivered explicitly.
    EXPECT_TRUE(old.isNull());
}

TEST_F(StudioModelTest, FollowStatesOfThePrompterReachTheStudio)
{
    auto studio = makeStudio(makeScript(5, 1000, QStringLiteral("en-US")));
    studio->prompter().setMode(PromptMode::Voice);
    startNow(studio->prompter());
    QSignalSpy followed(studio.get(), &StudioModel::followStateReceived);
    // Starting the prompter in voice mode is what opens a speech session; without one the next
    // line would have nothing to commit to.
    ASSERT_FALSE(speech.sessions.empty());
    speech.session().commit(at(2));
    ASSERT_EQ(followed.count(), 1);
    // The signal carries the state as a QVariant, and its token index must be the 2 that was
    // committed.
    EXPECT_EQ(followed.first().first().value<FollowState>().tokenIndex, 2);
}

} // namespace
} // namespace velmora::test
