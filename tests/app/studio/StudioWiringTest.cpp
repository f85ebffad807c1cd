// ctest-labels: studio-wiring
#include "StudioFixture.h"

#include "app/studio/ScreenSourceList.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>
#include <vector>

namespace velmora::test {
namespace {

using Calls = QStringList;
using std::chrono::milliseconds;

// A studio whose camera is ready and whose prompter follows the voice (the fake speech).
class StudioWiringTest : public StudioFixture {
protected:
    // The script's words have the indices 0 to 5, so at(5) is its end in the tests below. Voice
    // mode is set before the start, and the calls made while setting up are dropped, so that a
    // test sees only those it causes itself.
    std::unique_ptr<StudioModel> readyStudio(const Script& script = makeScript(6, 3))
    {
        auto studio = makeStudio(script);
        studio->prompter().setMode(PromptMode::Voice);
        await(studio->start());
        EXPECT_TRUE(studio->cameraReady());
        capture->takeCalls();
        return studio;
    }

    // The tests speak through this session after the prompter has been started, either by startNow
    // or by startRecording.
    FakeListeningSession& session() { return speech.session(); }

    // The back end reports the take's movie complete.
    void finishTake()
    {
        // Ends the take from the back end's side; stopRecording alone only asks for it. Events are
        // then run, so that whatever the signal queued is done before the test looks.
        emit capture->recordingFinished(QStringLiteral("/takes/take.mov"), std::nullopt);
        QCoreApplication::processEvents();
    }

    // Moves virtual time on in the countdown's half-second steps.
    void advance(double secondsOn) { clock.advance(seconds(secondsOn)); }
};

// --- Follow samples and the owner's follow states ----------------------------------------------

TEST_F(StudioWiringTest, SamplesOnlyOnScriptWordsDuringATakeButPassesEveryStateOn)
{
    auto studio = readyStudio();
    // Collects the token index of each state the studio hands to its owner, to be compared with
    // the samples at the end.
    std::vector<qsizetype> passedOn;
    QObject::connect(studio.get(), &StudioModel::followStateReceived,
        [&](const FollowState& state) { passedOn.push_back(state.tokenIndex); });

    // Listening before the take: passed on, never sampled.
    startNow(studio->prompter());
    session().commit(at(0));
    EXPECT_TRUE(studio->samples().isEmpty());

    studio->startRecording();
    ASSERT_TRUE(studio->isRecording());
    EXPECT_TRUE(studio->prompter().running()) << "the prompter goes on";

    struct Step {
        const char* name;
        FollowState state;
        double recorded;
        bool sampled;
    };
    const Step steps[] = {
        { "a word on the script", at(1), 1.5, true },
        { "before the first word", FollowState { -1, 0, false, 1.0 }, 1.7, false },
        { "off the script", at(2, 0.2, true), 1.9, false },
        { "the movie has no length yet", at(2), std::nan(""), false },
        { "a negative length", at(2), -0.1, false },
        { "the next word", at(3), 2.25, true },
    };
    for (const Step& step : steps) {
        // Set before the state arrives, because the sample takes its time from the recorded length
        // at that moment.
        capture->recorded = step.recorded;
        const qsizetype before = studio->samples().size();
        session().commit(step.state);
        EXPECT_EQ(studio->samples().size(), before + (step.sampled ? 1 : 0)) << step.name;
    }
    // A sample pairs the movie's time with the word's index. Of the six steps only two have both a
    // word on the script and a usable time; NaN and negative lengths are refused.
    EXPECT_EQ(studio->samples(), (QList<AlignmentSample> { { 1.5, 1 }, { 2.25, 3 } }));

    // The take has ended: nothing more is sampled, every state still goes to the owner.
    capture->recorded = 3;
    finishTake();
    ASSERT_FALSE(studio->isRecording());
    session().commit(at(4));
    EXPECT_EQ(studio->samples().size(), 2);
    // One state before the take, six during it and one after it. The three 2s are the steps that
    // were refused as samples but still passed on.
    EXPECT_EQ(passedOn, (std::vector<qsizetype> { 0, 1, -1, 2, 2, 2, 3, 4 }));

    // A new take starts with empty lists.
    studio->startRecording();
    EXPECT_TRUE(studio->samples().isEmpty());
}

// --- The spoken retake ---------------------------------------------------------------------------

TEST_F(StudioWiringTest, SpokenRetakeMarksTheTakeAndCancelsTheAutoStop)
{
    auto studio = readyStudio();
    startNow(studio->prompter());

    // Outside a take: no marker, no text.
    session().command(VoiceCommand::retake);
    EXPECT_TRUE(studio->markers().isEmpty());
    EXPECT_EQ(studio->statusMessage(), std::nullopt);

    studio->startRecording();
    capture->recorded = 12.9;
    session().command(VoiceCommand::retake);
    EXPECT_EQ(studio->markers(), QList<double> { 12.9 });
    EXPECT_EQ(studio->statusMessage(), QStringLiteral("Markör: ta om vid 12 s")) << "whole seconds, cut";

    // The end of the script arms the stop; the retake cancels it, and the take goes on.
    session().commit(at(5));
    // Needed as a precondition: without an armed stop the check after the retake would pass for no
    // reason.
    ASSERT_TRUE(studio->autoStopArmed());
    advance(0.5);
    capture->recorded = 14;
    session().command(VoiceCommand::retake);
    EXPECT_FALSE(studio->autoStopArmed());
    EXPECT_EQ(studio->markers(), (QList<double> { 12.9, 14 }));
    // Drops the earlier calls, so that the empty list below proves that no stop was sent while
    // virtual time ran on.
    capture->takeCalls();
    advance(20);
    EXPECT_TRUE(studio->isRecording());
    EXPECT_EQ(capture->takeCalls(), Calls {});

    // Reaching the end again arms it anew.
    session().commit(at(5));
    EXPECT_TRUE(studio->autoStopArmed());

    // A marker whose time cannot be read is not made, but the countdown still ends.
    capture->recorded = std::nan("");
    // Cancelling must not depend on the marker: the time is NaN, so the list stays at two, yet the
    // countdown ends.
    session().command(VoiceCommand::retake);
    EXPECT_FALSE(studio->autoStopArmed());
    EXPECT_EQ(studio->markers().size(), 2);
}

// --- The automatic stop --------------------------------------------------------------------------

TEST_F(StudioWiringTest, AutoStopCountsDownInHalfSecondsAndSpeechPushesItBack)
{
    auto studio = readyStudio();
    // Not a multiple of the half-second step, so the text has to round up and the stop falls
    // between two steps.
    studio->setAutoStopDelay(4.7);
    QSignalSpy stopped(studio.get(), &StudioModel::autoStopped);
    QStringList texts;
    // Records each text as it changes, with "-" for none, so that the number of times a text
    // appeared can be checked at the end.
    QObject::connect(studio.get(), &StudioModel::statusMessageChanged,
        [&] { texts << studio->statusMessage().value_or(QStringLiteral("-")); });

    studio->startRecording();
    // Nothing started the prompter before this, so starting the take did. The session needs it
    // running to report words.
    ASSERT_TRUE(studio->prompter().running());
    session().commit(at(5)); // the last word
    ASSERT_TRUE(studio->autoStopArmed());
    capture->takeCalls();

    // 4.2 s left shows 5; each half second the whole seconds left.
    advance(0.5);
    EXPECT_EQ(texts.last(), QStringLiteral("Manus slut — stoppar om 5 s vid tystnad"));
    advance(1.5);
    EXPECT_EQ(texts.last(), QStringLiteral("Manus slut — stoppar om 3 s vid tystnad")) << "2.7 s left";

    // The speaker goes on at 2 s: the silence counts from there, and a second end arms nothing new.
    session().commit(at(5));
    // 2.5 s after the first end but 0.5 s after the last speech, so 4.7 − 0.5 = 4.2 s are left and
    // 5 is shown again. Counted from the first end it would have been 2.2 s, shown as 3.
    advance(0.5);
    EXPECT_EQ(texts.last(), QStringLiteral("Manus slut — stoppar om 5 s vid tystnad"));
    advance(4.0);
    EXPECT_TRUE(studio->isRecording());
    EXPECT_EQ(texts.last(), QStringLiteral("Manus slut — stoppar om 1 s vid tystnad")) << "0.2 s left at 6.5 s";
    EXPECT_EQ(capture->takeCalls(), Calls {});
    EXPECT_EQ(stopped.count(), 0);

    // 5 s of silence at this step, the first one past 4.7 s. The stop comes on a step, not at the
    // exact delay.
    advance(0.5);
    EXPECT_EQ(capture->takeCalls(), Calls { QStringLiteral("stop recording") });
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(studio->autoStopArmed());
    // The prompter stops through the event loop, so this waits in real time instead of moving the
    // virtual clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !studio->prompter().running(); }, 5000));

    finishTake();
    advance(10);
    EXPECT_EQ(stopped.count(), 1);
    // Once at 0.5 s and once at 2.5 s after the first end. Arming itself shows no such text, and
    // neither does the second end.
    EXPECT_EQ(texts.count(QStringLiteral("Manus slut — stoppar om 5 s vid tystnad")), 2);
}

TEST_F(StudioWiringTest, TheScriptsEndArmsNothingWithoutATakeOrWithoutADelay)
{
    struct Case {
        const char* name;
        double delay;
        bool recording;
    };
    const Case cases[] = {
        { "no take", 5.0, false },
        { "auto-stop switched off", 0.0, true },
        { "a negative delay", -1.0, true },
    };
    for (const Case& c : cases) {
        auto studio = readyStudio();
        studio->setAutoStopDelay(c.delay);
        // Started by hand, so that the case without a take also has a listening prompter that
        // reaches the end of the script.
        startNow(studio->prompter());
        if (c.recording)
            studio->startRecording();
        session().commit(at(5));
        EXPECT_FALSE(studio->autoStopArmed()) << c.name;
        advance(30);
        EXPECT_EQ(studio->isRecording(), c.recording) << c.name;
        // Looks for the stop only, since the cases with a take have a call for its start in the
        // list.
        EXPECT_FALSE(capture->takeCalls().contains(QStringLiteral("stop recording"))) << c.name;
    }
}

TEST_F(StudioWiringTest, AStoppedTakeEndsTheCountdown)
{
    auto studio = readyStudio();
    QSignalSpy stopped(studio.get(), &StudioModel::autoStopped);
    studio->startRecording();
    session().commit(at(5));
    ASSERT_TRUE(studio->autoStopArmed());
    studio->stopRecording();
    // Checked before the movie is complete: the countdown ends when the stop is requested, not
    // when the back end reports back.
    EXPECT_FALSE(studio->autoStopArmed());
    finishTake();
    advance(10);
    // A stop by hand does not count as an automatic one, neither at once nor when the countdown
    // would have run out.
    EXPECT_EQ(stopped.count(), 0);
}

// --- The spoken record command -------------------------------------------------------------------

TEST_F(StudioWiringTest, SpokenRecordStartsATakeOnlyWhenTheCameraIsReadyAndNoneRuns)
{
    // Built without readyStudio, because the camera must not be set up for the first command.
    auto studio = makeStudio(makeScript(6, 3));
    studio->prompter().setMode(PromptMode::Voice);
    QSignalSpy started(studio.get(), &StudioModel::recordingStarted);
    // The prompter can listen before the camera is ready, which is how the command can come too
    // early.
    startNow(studio->prompter());

    // The camera is not set up yet.
    session().command(VoiceCommand::record);
    EXPECT_FALSE(studio->isRecording());
    EXPECT_EQ(started.count(), 0);

    await(studio->start());
    capture->takeCalls();
    session().command(VoiceCommand::record);
    EXPECT_TRUE(studio->isRecording());
    EXPECT_EQ(started.count(), 1);
    // The count belongs to the class, not to one studio, so a take left unfinished by a test would
    // show up in others. It is back at 0 once the movie is complete.
    EXPECT_EQ(StudioModel::recordingCount(), 1);
    EXPECT_EQ(capture->takeCalls(), Calls { QStringLiteral("record") });

    // During the take the command neither starts another nor stops this one.
    session().command(VoiceCommand::record);
    EXPECT_TRUE(studio->isRecording());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(capture->takeCalls(), Calls {});
    finishTake();
    EXPECT_EQ(StudioModel::recordingCount(), 0);
}

// --- The level meter -----------------------------------------------------------------------------

// Blocks of a sine of `amplitude` at 750 Hz, 48 kHz stereo: whole periods, so its RMS is
// amplitude / √2.
void feedSine(const CaptureBackEnd::AudioTap& tap, float amplitude, int blocks = 20)
{
    std::vector<float> block;
    // A period is 48000 / 750 = 64 samples, so 1024 samples hold 16 of them. Each value is added
    // twice, for left and right, which makes the block interleaved stereo.
    for (int i = 0; i < 1024; ++i) {
        const float value = amplitude * float(std::sin(2 * std::numbers::pi * 750 * i / 48000));
        block.push_back(value);
        block.push_back(value);
    }
    for (int i = 0; i < blocks; ++i)
        tap(block, 2);
}

// For the amplitude 0.1 the RMS is 0.0707, so the level is log10(70.7 + 1) / 3 = 0.6185. The same
// sum gives 0.9348 for 0.9 and 0.1276 for 0.002.
TEST_F(StudioWiringTest, ASineOnTheSoundTapShowsItsLevelAndTheCheck)
{
    // The level is log10(rms × 1000 + 1) / 3, reached after a few blocks of a steady sound.
    struct Case {
        float amplitude;
        float level;
        MicrophoneCheckState check;
    };
    const Case cases[] = {
        { 0.1f, 0.6185f, MicrophoneCheckState::Ready },
        { 0.9f, 0.9348f, MicrophoneCheckState::TooLoud },
        { 0.002f, 0.1276f, MicrophoneCheckState::Low },
    };
    auto studio = readyStudio();
    // Calling an empty tap would throw, so the test ends here if the start did not set one.
    ASSERT_TRUE(capture->tap);
    for (const Case& c : cases) {
        feedSine(capture->tap, c.amplitude);
        // Enough virtual time for one reading; the level does not change by feeding sound alone.
        clock.advance(milliseconds(66));
        EXPECT_NEAR(studio->audioLevel(), c.level, 0.001) << c.amplitude;
        EXPECT_EQ(studio->microphoneCheckState(), c.check) << c.amplitude;

        studio->stopLevelPublishing();
        // Rests at once, without waiting for a reading.
        EXPECT_EQ(studio->audioLevel(), 0.0f);
        EXPECT_EQ(studio->microphoneCheckState(), MicrophoneCheckState::Waiting);
        // Stopped, the meter stays at rest whatever the microphone hears.
        feedSine(capture->tap, c.amplitude);
        clock.advance(milliseconds(200));
        EXPECT_EQ(studio->audioLevel(), 0.0f);
        // The next case needs the meter running again.
        studio->startLevelPublishing();
    }

    // A second start keeps the one reading: the meter still reads once per interval.
    QSignalSpy readings(studio.get(), &StudioModel::microphoneCheckStateChanged);
    studio->startLevelPublishing();
    studio->startLevelPublishing();
    // Taken with the meter already running. One more start must add no wait to the clock, or the
    // level would be read twice per interval.
    const int waits = clock.pendingCount();
    studio->startLevelPublishing();
    EXPECT_EQ(clock.pendingCount(), waits);

    // The teardown rests the meter.
    feedSine(capture->tap, 0.1f);
    clock.advance(milliseconds(66));
    // Shows that the meter was up, so that the 0 after the teardown is a real change.
    EXPECT_GT(studio->audioLevel(), 0.6f);
    studio->teardown();
    EXPECT_EQ(studio->audioLevel(), 0.0f);
    clock.advance(milliseconds(200));
    EXPECT_EQ(studio->audioLevel(), 0.0f);
}

// --- Screen sources ------------------------------------------------------------------------------

ShareableContent::Window window(std::uint32_t id, QSize size, QString title, std::optional<QString> program,
    std::optional<std::int64_t> process = 4242)
{
    // The position is the same for all windows, as the tests vary only size, names and process.
    return { id, QRect(QPoint(10, 10), size), std::move(title), std::move(program), process };
}

TEST_F(StudioWiringTest, ScreenSourcesListDisplaysThenLargeForeignWindows)
{
    // The real process number of the test, given to window 4 so that it counts as the program's
    // own.
    const qint64 own = QCoreApplication::applicationPid();
    ShareableContent content;
    content.displays = { { 70, QRect(0, 0, 1920, 1080) }, { 71, QRect(1920, 0, 1280, 1024) } };
    // The size limits are exclusive: 401 × 301 is listed, while a width of 400 or a height of 300
    // is not. A window without a program name is left out, one without a title shows the program
    // name twice, and one without a process number is kept.
    content.windows = {
        window(1, { 401, 301 }, QStringLiteral("Anteckningar"), QStringLiteral("Editor")),
        window(2, { 400, 600 }, QStringLiteral("Exactly as wide as the limit"), QStringLiteral("Editor")),
        window(3, { 800, 300 }, QStringLiteral("Exactly as tall as the limit"), QStringLiteral("Editor")),
        window(4, { 800, 600 }, QStringLiteral("Our own window"), QStringLiteral("Velmora"), own),
        window(5, { 800, 600 }, QStringLiteral("Nobody's window"), std::nullopt),
        window(6, { 800, 600 }, QString(), QStringLiteral("Terminal")),
        // 44 user-perceived characters in all: "Browser: " is 9, then 35 of the title; the flags
        // and the accented letters are one character each however many code units they take.
        window(7, { 800, 600 }, QStringLiteral("🇸🇪🇸🇪 Re\u0301sume\u0301 of the long meeting about everything"),
            QStringLiteral("Browser")),
        window(8, { 800, 600 }, QStringLiteral("Another process"), QStringLiteral("Editor"), std::nullopt),
    };
    screenContent.answer = content;
    auto studio = makeStudio(makeScript(6));
    await(studio->refreshScreenSources());

    QStringList ids;
    QStringList labels;
    for (const StudioScreenSource& source : studio->screenSources()) {
        ids << source.id;
        labels << source.label;
    }
    EXPECT_EQ(ids, (QStringList { "display-70", "display-71", "window-1", "window-6", "window-7", "window-8" }));
    // The first display has a name of its own, and the next is numbered by its place in the list,
    // not by its id 71.
    EXPECT_EQ(labels,
        (QStringList { "Hela skärmen", "Skärm 2", "Editor: Anteckningar", "Terminal: Terminal",
            QStringLiteral("Browser: 🇸🇪🇸🇪 Re\u0301sume\u0301 of the long meeting about"), "Editor: Another process" }));
    // A source carries the number of its own kind only: a display has no window number.
    EXPECT_EQ(studio->screenSources()[1].displayID, 71u);
    EXPECT_EQ(studio->screenSources()[1].windowID, std::nullopt);
    EXPECT_EQ(studio->screenSources()[2].windowID, 1u);
    // Nothing was chosen before, so the first display is.
    EXPECT_EQ(studio->selectedScreenSourceID(), QStringLiteral("display-70"));
}

// The steps share one studio, so each starts from the selection and list that the step before
// left, and their order matters.
TEST_F(StudioWiringTest, ARefreshKeepsAListedSelectionAndRepairsAVanishedOne)
{
    ShareableContent content;
    content.displays = { { 70, QRect(0, 0, 1920, 1080) } };
    content.windows = { window(1, { 800, 600 }, QStringLiteral("A"), QStringLiteral("Editor")),
        window(2, { 800, 600 }, QStringLiteral("B"), QStringLiteral("Editor")) };
    screenContent.answer = content;
    auto studio = makeStudio(makeScript(6));
    await(studio->refreshScreenSources());
    studio->setSelectedScreenSourceID(QStringLiteral("window-2"));

    struct Step {
        const char* name;
        ScreenContentResult answer;
        std::optional<QString> selected;
        qsizetype listed;
        std::optional<QString> status;
    };
    ShareableContent windowOneGone = content;
    windowOneGone.windows.removeFirst();
    ShareableContent windowTwoGone = content;
    windowTwoGone.windows.removeLast();
    const QString unavailable = QStringLiteral("Skärminspelning är inte tillgänglig på det här skrivbordet.");
    // A vanished choice falls back to the first display and is not remembered: when window 2 is
    // back, display-70 stays chosen. An ordinary failure keeps list and selection, but an
    // unavailable screen recording clears both and shows its message.
    const Step steps[] = {
        { "another window went", windowOneGone, "window-2", 2, std::nullopt },
        { "the chosen window went", windowTwoGone, "display-70", 2, std::nullopt },
        { "a failed request changes nothing",
            ScreenContentFailure { ScreenContentError::Failed, QStringLiteral("x"), QStringLiteral("x") }, "display-70",
            2, std::nullopt },
        { "nothing at all", ShareableContent {}, std::nullopt, 0, std::nullopt },
        { "back again", content, "display-70", 3, std::nullopt },
        { "no screen recording on this desktop",
            ScreenContentFailure { ScreenContentError::Unavailable, unavailable, QStringLiteral("no X11") },
            std::nullopt, 0, unavailable },
    };
    for (const Step& step : steps) {
        screenContent.answer = step.answer;
        await(studio->refreshScreenSources());
        EXPECT_EQ(studio->selectedScreenSourceID(), step.selected) << step.name;
        EXPECT_EQ(studio->screenSources().size(), step.listed) << step.name;
        EXPECT_EQ(studio->statusMessage(), step.status) << step.name;
    }
}

TEST_F(StudioWiringTest, LongDeviceNamesAreCutAsThePickersShowThem)
{
    // 7 + 40 user-perceived characters, each "é" written as two code units.
    const QString longName = QStringLiteral("Kamera ") + QStringLiteral("e\u0301").repeated(40);
    // 7 + 37 = 44 characters, the same limit as for window labels. Counted in code units, 44 would
    // leave 37 for the letters, which is 18 of them and an "e" parted from its accent.
    const QString cut = QStringLiteral("Kamera ") + QStringLiteral("e\u0301").repeated(37);
    auto studio = makeStudio(makeScript(6));
    capture->cameraList = { { QStringLiteral("cam-1"), longName, false } };
    capture->microphoneList = { { QStringLiteral("mic-1"), longName, false } };
    await(studio->start());
    EXPECT_EQ(studio->devices().first().localizedName, cut);
    // Only the shown name is cut; the id that selects the device stays whole.
    EXPECT_EQ(studio->selectedDeviceID(), QStringLiteral("cam-1"));
    EXPECT_EQ(studio->activeMicrophoneName(), cut);
    EXPECT_TRUE(studio->cameraReady());
}

} // namespace
} // namespace velmora::test
