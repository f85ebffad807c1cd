// ctest-labels: prompter
#include "PrompterFixture.h"

#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Drives the prompter model through whole playing sessions against a fake speech service and a
// hand-moved clock. A test builds a model on a numbered script, picks a mode, starts it, then
// feeds it words through the fake session, commands or ticks, and checks offset, target, current
// word and status label. Committing a word sets the target, and a later tick moves the offset
// towards it, so the two are checked apart. Delayed permissions and starts finish when the clock
// is advanced, which lets a test place a stop in between.
class PrompterPlaybackTest : public PrompterFixture {
protected:
    // A running prompter in `mode` whose text is long enough never to reach its end here.
    std::unique_ptr<PrompterModel> playing(PromptMode mode)
    {
        auto model = make(makeScript(40));
        model->setMode(mode);
        // Only the text height is given. The other geometry values keep their defaults, among them
        // the 8 points a word that the expected distances below are built on.
        model->setGeometry({ 100000 });
        startNow(*model);
        return model;
    }

    // Needs a start in a listening mode first: until then no session has been created.
    FakeListeningSession& session() { return speech.session(); }
};

} // namespace

// The motion law itself is the scroller's (PrompterScrollerTest); here the prompter drives it.
TEST_F(PrompterPlaybackTest, OnlyAPlayingPrompterMovesAndEachModeDrivesItsOwnWay)
{
    auto stopped = make(makeScript(40));
    stopped->setMode(PromptMode::Wpm);
    stopped->setGeometry({ 100000 });
    EXPECT_EQ(stopped->tick(0.25), 0) << "a stopped prompter does not move";

    auto model = playing(PromptMode::Wpm); // 140 words a minute, 8 points a word
    // 140 / 60 * 8 is 18.67 points a second, so a quarter of a second gives 4.67.
    EXPECT_NEAR(model->tick(0.25), 4.67, 0.005);
    // The tick returns the offset reached, not the distance moved, so the same number again means
    // no movement. A frame of half a second already counts as a stall.
    EXPECT_NEAR(model->tick(0.5), 4.67, 0.005) << "a stall moves nothing";
    model->setWpm(200);
    EXPECT_NEAR(model->tick(0.25), 4.67 + 6.67, 0.01) << "a new pace takes effect with the next frame";

    auto manual = playing(PromptMode::Manual);
    EXPECT_EQ(manual->tick(0.25), 0);
}

TEST_F(PrompterPlaybackTest, VoiceModeSteersTowardsTheFollowedWord)
{
    // The long script puts word 151 far enough down for the speed cap to decide the step, not the
    // distance.
    auto model = makeLaidOut(makeScript(400));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    EXPECT_EQ(model->tick(0.1), 0) << "no word heard, no target";
    // Word 150 has been spoken, so the target is the word after it, the next one to read.
    speech.session().commit(at(150));
    const double target = *model->targetOffset();
    EXPECT_DOUBLE_EQ(target, placed(*model, 151));
    // Far below: capped at 220 points a second.
    EXPECT_DOUBLE_EQ(model->tick(0.1), 22);
}

TEST_F(PrompterPlaybackTest, HybridModeGlidesAtTheMeasuredPaceOnceItIsKnown)
{
    auto model = makeLaidOut(makeScript(400));
    // No mode is set because a new model starts in hybrid. The odd pace shows that the glide uses
    // whole words a minute: 150.7 would give 2.009 points, outside the tolerance below.
    model->setWpm(150.7);
    startNow(*model);
    EXPECT_EQ(model->tick(0.1), 0) << "before the first words the text stands still";

    session().commit(at(0));
    // One point short of the target keeps the catch-up small, 0.3 points in this frame, so the
    // step measured is the glide: 150 / 60 * 8 * 0.1 = 2.0.
    model->setOffset(*model->targetOffset() - 1);
    const double from = model->offset();
    // Just behind the target, within the grace after speech: the whole set pace, 150 words a minute.
    EXPECT_NEAR(model->tick(0.1) - from, 2.0, 1e-9);

    // The measured pace is words over clock time since the first word, so the clock must move
    // before each commit.
    clock.advance(10s);
    session().commit(at(25)); // 25 words in 10 s: 150 measured
    clock.advance(10s);
    session().commit(at(75)); // 75 words in 20 s: 225 measured
    ASSERT_EQ(model->liveWPM(), 225);
    model->setOffset(*model->targetOffset() - 1);
    // The measured 225 now replaces the set pace: 225 / 60 * 8 * 0.1 = 3.0. The commit just before
    // keeps the tick within the grace after speech.
    EXPECT_NEAR(model->tick(0.1) - (*model->targetOffset() - 1), 3.0, 1e-9);
}

TEST_F(PrompterPlaybackTest, RemoteCommandsStayInTheirRanges)
{
    auto model = make(makeScript(40));
    // The scroll limit is 1000 minus 40 % of the 200 high view, 920, and a page is half the view,
    // 100. Forward from 850 would therefore reach 950 and ends at 920.
    model->setGeometry({ 1000, 200 });
    // Member pointers let one loop check pace, font size and offset alike. Steps are 10 for pace
    // and 2 for font size, cut at the ends: 255 + 10 becomes 260, and 19 - 2 becomes 18.
    const struct {
        const char* name;
        RemoteCommand command;
        double before;
        double after;
        double (PrompterModel::*get)() const;
        void (PrompterModel::*set)(double);
    } cases[] = {
        { "faster", RemoteCommand::Faster, 140, 150, &PrompterModel::wpm, &PrompterModel::setWpm },
        { "faster at 255", RemoteCommand::Faster, 255, 260, &PrompterModel::wpm, &PrompterModel::setWpm },
        { "faster at 260", RemoteCommand::Faster, 260, 260, &PrompterModel::wpm, &PrompterModel::setWpm },
        { "slower", RemoteCommand::Slower, 140, 130, &PrompterModel::wpm, &PrompterModel::setWpm },
        { "slower at 65", RemoteCommand::Slower, 65, 60, &PrompterModel::wpm, &PrompterModel::setWpm },
        { "bigger", RemoteCommand::Bigger, 38, 40, &PrompterModel::fontSize, &PrompterModel::setFontSize },
        { "bigger at 139", RemoteCommand::Bigger, 139, 140, &PrompterModel::fontSize, &PrompterModel::setFontSize },
        { "smaller at 19", RemoteCommand::Smaller, 19, 18, &PrompterModel::fontSize, &PrompterModel::setFontSize },
        { "smaller at 18", RemoteCommand::Smaller, 18, 18, &PrompterModel::fontSize, &PrompterModel::setFontSize },
        { "back", RemoteCommand::Back, 300, 200, &PrompterModel::offset, &PrompterModel::setOffset },
        { "back at the top", RemoteCommand::Back, 50, 0, &PrompterModel::offset, &PrompterModel::setOffset },
        { "forward", RemoteCommand::Forward, 300, 400, &PrompterModel::offset, &PrompterModel::setOffset },
        { "forward near the end", RemoteCommand::Forward, 850, 920, &PrompterModel::offset, &PrompterModel::setOffset },
    };
    // All rows share one model, and the stored values checked after the loop are those left by the
    // last pace row, 60, and the last font row, 18. Reordering the rows changes them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ((*model).*c.set)(c.before);
        model->handleRemote(c.command);
        EXPECT_EQ(((*model).*c.get)(), c.after);
    }
    EXPECT_EQ(storedRecord("prompterPlayback.v1").value(QStringLiteral("wpm")), QJsonValue(60));
    EXPECT_EQ(storedRecord("prompterAppearance.v2").value(QStringLiteral("fontSize")), QJsonValue(18));

    QSignalSpy writes(&settings, &Settings::valueChanged);
    model->setWpm(260);
    // Setting the pace to 260 may itself write, so the spy is emptied to count the command's
    // writes alone.
    writes.clear();
    model->handleRemote(RemoteCommand::Faster);
    EXPECT_EQ(writes.count(), 0) << "faster at the top of the range stores nothing new";
}

TEST_F(PrompterPlaybackTest, BackAndForwardDropTheSpeechTargetUntilTheNextWord)
{
    auto model = makeLaidOut(makeScript(400));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    speech.session().commit(at(100));
    ASSERT_TRUE(model->targetOffset());
    // Starting exactly on the target leaves no catch-up, so the command alone accounts for the
    // offset that follows.
    model->setOffset(*model->targetOffset());
    model->handleRemote(RemoteCommand::Forward);
    // Were the target kept, the next tick in voice mode would pull the text back and undo the page
    // the reader asked for.
    EXPECT_EQ(model->targetOffset(), std::nullopt);
    const double moved = model->offset();
    EXPECT_EQ(model->tick(0.1), moved) << "no target, no pull";
    speech.session().commit(at(101));
    EXPECT_EQ(model->targetOffset(), placed(*model, 102));
}

TEST_F(PrompterPlaybackTest, ToggleStartsAndStops)
{
    auto model = make(makeScript(10));
    model->setMode(PromptMode::Manual);
    QSignalSpy running(model.get(), &PrompterModel::runningChanged);
    model->handleRemote(RemoteCommand::Toggle);
    // Manual mode needs no microphone, so the model is already running when the command returns.
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Manuell"));
    model->togglePlay();
    EXPECT_FALSE(model->running());
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(speech.permissionRequests, 0) << "a scrolling mode asks for nothing";
}

TEST_F(PrompterPlaybackTest, SeekMakesTheWordAtAPositionCurrentWithoutScrolling)
{
    auto model = makeLaidOut(makeScript(10)); // "w0 w1 w2 ..." starts at 0, 3, 6, ...
    model->setOffset(123);
    const struct {
        qsizetype position;
        qsizetype current;
    } cases[] = { { 7, 2 }, { 6, 2 }, { 5, 1 }, { 0, 0 }, { -1, -1 }, { 1000, 9 } };
    // A position inside a word or on the space after it belongs to that word: 7 lies in "w2",
    // while 5 is the space behind "w1". Before the text there is no current word, and past its end
    // the last one counts.
    for (const auto& c : cases) {
        model->seek(c.position);
        EXPECT_EQ(model->currentTokenIndex(), c.current) << "position " << c.position;
        EXPECT_EQ(model->offset(), 123);
        EXPECT_EQ(model->targetOffset(), std::nullopt);
    }

    auto empty = makeLaidOut(makeScript(0));
    // Position 0 is valid in a script with words, but here there is no word to select.
    empty->seek(0);
    EXPECT_EQ(empty->currentTokenIndex(), -1);
}

TEST_F(PrompterPlaybackTest, SeekMovesTheListeningSessionAndResyncsIt)
{
    auto model = makeLaidOut(makeScript(10));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    FakeListeningSession& session = speech.session();
    model->seek(7);
    // The session keeps its own place in the script, so a seek must move it too, or it would go on
    // listening from the old word.
    EXPECT_EQ(session.followState().tokenIndex, 2);
    EXPECT_EQ(session.resyncs, 1);
    // Following goes on from there: the next word is previewable from index 2.
    session.preview(at(5, 0.9));
    // A preview steers just as a commit does: hearing word 5 puts word 6 on the reading line.
    EXPECT_EQ(model->targetOffset(), placed(*model, 6));
}

TEST_F(PrompterPlaybackTest, JumpPutsAWordOnTheReadingLineAsTheNextToRead)
{
    auto model = makeLaidOut(makeScript(30));
    model->jump(0);
    EXPECT_EQ(model->currentTokenIndex(), -1);
    EXPECT_EQ(model->offset(), placed(*model, 0));
    model->jump(12);
    // The word jumped to is still unread, so the one before it becomes current. For word 0 that
    // gives -1, nothing read yet.
    EXPECT_EQ(model->currentTokenIndex(), 11);
    EXPECT_DOUBLE_EQ(model->offset(), placed(*model, 12));
    EXPECT_EQ(model->targetOffset(), std::nullopt);

    // Valid indices are 0 to 29, so these are the nearest ones outside. Both are ignored and leave
    // the earlier jump to 12 in place.
    for (qsizetype outside : { qsizetype(-1), qsizetype(30) }) {
        model->jump(outside);
        EXPECT_EQ(model->currentTokenIndex(), 11);
        EXPECT_DOUBLE_EQ(model->offset(), placed(*model, 12));
    }
}

TEST_F(PrompterPlaybackTest, RestartGoesBackToTheTopAndKeepsPlaying)
{
    auto model = makeLaidOut(makeScript(30));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    speech.session().commit(at(12));
    // An offset away from the top makes the reset visible.
    model->setOffset(400);
    model->restart();
    EXPECT_EQ(model->offset(), 0);
    EXPECT_EQ(model->currentTokenIndex(), -1);
    EXPECT_EQ(model->targetOffset(), std::nullopt);
    EXPECT_EQ(speech.session().followState().tokenIndex, -1);
    // The running session is moved back to the start and resynced, so playing goes on without a
    // new start.
    EXPECT_EQ(speech.session().resyncs, 1);
    EXPECT_TRUE(model->running());
}

TEST_F(PrompterPlaybackTest, StoppingKeepsThePlaceAndAVoiceStartSteersBackToTheLastWord)
{
    auto model = makeLaidOut(makeScript(60));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    speech.session().commit(at(20));
    // Away from the target for word 21, so a start that jumped to the target would show in the
    // offset.
    model->setOffset(333);
    QCoro::waitFor(model->stop());
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->offset(), 333);
    EXPECT_EQ(model->currentTokenIndex(), 20);
    EXPECT_EQ(model->targetOffset(), std::nullopt);
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    EXPECT_EQ(speech.sessions.size(), 1u);

    startNow(*model);
    EXPECT_EQ(speech.sessions.size(), 2u) << "a new run, a new session";
    EXPECT_EQ(speech.session().followState().tokenIndex, 20) << "listening picks up at the last word";
    // The target comes from the remembered word, before the new session has heard anything.
    // Steering waits for ticks, which is why the offset is still 333.
    EXPECT_EQ(model->targetOffset(), placed(*model, 21));
    EXPECT_EQ(model->offset(), 333);

    QCoro::waitFor(model->stop());
    model->setMode(PromptMode::Wpm);
    startNow(*model);
    // Fixed pace ignores the last spoken word and goes on from where the text stands: 333 + 4.67.
    EXPECT_DOUBLE_EQ(model->tick(0.25), 333 + 140.0 / 60 * 8 * 0.25);
}

TEST_F(PrompterPlaybackTest, ARefusedPermissionLeavesThePrompterStoppedAndSaysWhere)
{
    speech.grantPermission = false;
    auto model = make(makeScript(10));
    startNow(*model);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Failed);
    EXPECT_EQ(model->statusMessage(),
        QStringLiteral("Ingen mikrofon att lyssna med — anslut en mikrofon eller välj en i ljudinställningarna"));
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Mikrofonen behöver hjälp"));
    // Permission is asked before a session is made, so a refusal leaves none behind.
    EXPECT_TRUE(speech.sessions.empty());

    speech.grantPermission = true;
    startNow(*model);
    EXPECT_TRUE(model->running()) << "the failed start is over; a new one may begin";
    EXPECT_EQ(model->statusMessage(), std::nullopt);
}

TEST_F(PrompterPlaybackTest, AStartWhoseListeningFailsStopsAgain)
{
    // One queued failure is used up by the first start, so the second one below succeeds.
    speech.startFailures.push_back(SpeechError::noAudio());
    auto model = make(makeScript(10));
    startNow(*model);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Failed);
    EXPECT_EQ(
        model->statusMessage(), QStringLiteral("Röstföljning kunde inte starta: ") + SpeechError::noAudio().text());
    // A session that failed to start leaves no engine name showing.
    EXPECT_EQ(model->engineLabel(), std::nullopt);

    startNow(*model);
    EXPECT_EQ(speech.sessions.size(), 2u) << "the failed session was dropped";
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
    EXPECT_EQ(model->engineKind(), SpeechEngineKind::sfSpeech);
    EXPECT_EQ(model->engineLabel(), QStringLiteral("PocketSphinx"));
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Följer mjukt"));
}

TEST_F(PrompterPlaybackTest, AStopWhileTheStartWaitsForPermissionWins)
{
    // The delay runs on the test clock, so the start stays suspended until the clock is advanced.
    speech.permissionDelay = 2s;
    auto model = make(makeScript(10));
    auto starting = model->start();
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Förbereder mikrofonen"));
    model->togglePlay(); // not running yet: a start, which the waiting one keeps out
    EXPECT_EQ(speech.permissionRequests, 1);

    auto stopping = model->stop();
    // The stop does not wait for the permission answer.
    EXPECT_TRUE(stopping.isReady());
    // Past the 2 s delay, so permission is granted after the stop. The resumed start must notice
    // that it was overtaken and create no session.
    clock.advance(3s);
    EXPECT_TRUE(starting.isReady());
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    EXPECT_TRUE(speech.sessions.empty()) << "no listening after the stop";
}

TEST_F(PrompterPlaybackTest, AStopWhileListeningStartsEndsThatSession)
{
    // Here permission is immediate and the session itself is slow, so a session already exists
    // when the stop comes.
    speech.startDelay = 2s;
    auto model = make(makeScript(10));
    auto starting = model->start();
    ASSERT_EQ(speech.sessions.size(), 1u);
    FakeListeningSession& session = speech.session();
    EXPECT_TRUE(model->running()) << "running while listening comes up";

    auto stopping = model->stop();
    clock.advance(3s);
    ASSERT_TRUE(starting.isReady() && stopping.isReady());
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    EXPECT_EQ(model->engineKind(), std::nullopt);
    // The session came up after the stop and was ended at once; what it delivers is ignored.
    EXPECT_FALSE(session.running());
    // One stop comes from the model's stop, the other once the late start has completed. Without
    // the second, the session would go on listening.
    EXPECT_EQ(session.stops, 2);
}

TEST_F(PrompterPlaybackTest, AStartAfterAStopDuringAWaitingStartIsTheOneThatRuns)
{
    speech.permissionDelay = 2s;
    auto model = make(makeScript(10));
    auto first = model->start();
    // The first answer is due at 2 s. The stop and the second start come at 1 s, so the second
    // answer is due at 3 s.
    clock.advance(1s);
    auto stopping = model->stop();
    auto second = model->start();
    // After a stop, the start still waiting no longer keeps a new one out.
    EXPECT_EQ(speech.permissionRequests, 2);
    clock.advance(1s); // the first start's answer
    EXPECT_TRUE(first.isReady());
    // The first answer belongs to the stopped start and must not set the second one going early.
    EXPECT_FALSE(model->running());
    EXPECT_TRUE(speech.sessions.empty());
    clock.advance(1s); // the second's
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(model->running());
    EXPECT_EQ(speech.sessions.size(), 1u);
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
}

TEST_F(PrompterPlaybackTest, TheStatusLabelFollowsRunningListeningAndMode)
{
    auto model = makeLaidOut(makeScript(30));
    model->setMode(PromptMode::Voice);
    // Attached after the mode is set, so the count begins with the start.
    QSignalSpy labels(model.get(), &PrompterModel::followStatusLabelChanged);
    startNow(*model);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Lyssnar"));
    speech.session().commit(at(3, 0.2, true));
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Håller platsen"));
    // Brings the label back to listening first, so the change of mode alone accounts for the next
    // one.
    speech.session().commit(at(4));
    model->setMode(PromptMode::Hybrid);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Följer mjukt"));
    // A lost session does not stop playing. The label depends on the mode, as hybrid can glide on
    // while voice mode has to wait.
    speech.session().fail(QStringLiteral("borta"));
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Fortsätter mjukt · ansluter igen"));
    model->setMode(PromptMode::Voice);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Ansluter igen"));
    model->setMode(PromptMode::Wpm); // listening stops, playing goes on
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Fast takt"));
    QCoro::waitFor(model->stop());
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Pausad"));
    // Fixed pace has no microphone to prepare, so this start adds one label change where the
    // listening start added two.
    startNow(*model);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Fast takt"));
    // Preparing, listening, held, listening, following, reconnecting twice, fixed pace, paused,
    // fixed pace.
    EXPECT_EQ(labels.count(), 10);
}
