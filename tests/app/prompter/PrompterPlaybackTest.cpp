// ctest-labels: prompter
#include "PrompterFixture.h"

#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

class PrompterPlaybackTest : public PrompterFixture {
protected:
    // A running prompter in `mode` whose text is long enough never to reach its end here.
    std::unique_ptr<PrompterModel> playing(PromptMode mode)
    {
        auto model = make(makeScript(40));
        model->setMode(mode);
        model->setContentHeight(100000);
        startNow(*model);
        return model;
    }
};

} // namespace

TEST_F(PrompterPlaybackTest, FixedPaceMovesByThePaceAndStallsMoveNothing)
{
    auto model = playing(PromptMode::Wpm); // 140 words a minute, 8 points a word
    const struct {
        double dt;
        double moved;
    } frames[] = { { 0.25, 140.0 / 60 * 8 * 0.25 }, { 0.5, 0 }, { 0.7, 0 }, { 0, 0 }, { -0.1, 0 },
        { 0.499, 140.0 / 60 * 8 * 0.499 } };
    for (const auto& f : frames) {
        const double before = model->offset();
        EXPECT_NEAR(model->tick(f.dt) - before, f.moved, 1e-9) << "dt " << f.dt;
    }
    EXPECT_NEAR(140.0 / 60 * 8 * 0.25, 4.67, 0.005);

    auto manual = playing(PromptMode::Manual);
    EXPECT_EQ(manual->tick(0.25), 0);

    auto stopped = make(makeScript(40));
    stopped->setMode(PromptMode::Wpm);
    stopped->setContentHeight(100000);
    EXPECT_EQ(stopped->tick(0.25), 0) << "a stopped prompter does not move";
}

TEST_F(PrompterPlaybackTest, VoiceModeEasesTowardsTheTargetAndRunsBackSlowlyOrQuickly)
{
    auto model = makeLaidOut(makeScript(400));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    ASSERT_TRUE(model->running());
    // A committed state at word 150 puts the target at that word's place.
    speech.session().commit(at(150));
    const double target = *model->targetOffset();
    ASSERT_GT(target, 1200);
    const double pps = 140.0 / 60 * 8; // 18.67 points a second

    const struct {
        double distance; // target minus offset
        double speed; // points a second
    } cases[] = {
        { 1000, 220 }, // capped
        { 30, 90 }, // three times the distance
        { -50, -0.8 * pps }, // a small overshoot runs back slowly: 14.93
        { -120, -0.8 * pps }, { -200, -220 }, // far above runs back quickly
    };
    for (const auto& c : cases) {
        model->setOffset(target - c.distance);
        EXPECT_NEAR(model->tick(0.1) - (target - c.distance), 0.1 * c.speed, 1e-9) << "distance " << c.distance;
    }
    EXPECT_NEAR(0.8 * pps, 14.93, 0.005);

    // The cap grows with a fast pace: three times the base speed when that is more than 220.
    model->setWpm(600); // 80 points a second, cap 240
    model->setOffset(target - 1000);
    EXPECT_NEAR(model->tick(0.1) - (target - 1000), 24, 1e-9);
}

TEST_F(PrompterPlaybackTest, HybridModeWaitsForSpeechThenGlidesAtTheWholeSetPace)
{
    auto model = makeLaidOut(makeScript(400));
    model->setWpm(150.7);
    startNow(*model);
    EXPECT_EQ(model->tick(0.1), 0) << "before the first words the text stands still";

    speech.session().commit(at(150));
    const double target = *model->targetOffset();
    // Just behind the target, within the grace after speech: the base pace of 150 (not 150.7).
    model->setOffset(target - 1);
    EXPECT_NEAR(model->tick(0.1) - (target - 1), 0.1 * 150.0 / 60 * 8, 1e-9);

    // Once the speaker has been quiet for the grace and the fade, only the catch-up remains.
    clock.advance(seconds(3.5));
    model->setOffset(target - 1);
    EXPECT_NEAR(model->tick(0.1) - (target - 1), 0.1 * 3, 1e-9);
    // Ahead of the voice it waits instead of running back.
    model->setOffset(target + 10);
    EXPECT_EQ(model->tick(0.1), target + 10);
}

TEST_F(PrompterPlaybackTest, ScrollingStopsWithTheEndOfTheTextAt40PercentOfTheView)
{
    auto model = make(makeScript(40));
    model->setMode(PromptMode::Wpm);
    model->setContentHeight(1000);
    model->setViewportHeight(200);
    startNow(*model);
    model->setOffset(917);
    EXPECT_EQ(model->tick(0.25), 920);
    EXPECT_EQ(model->tick(0.25), 920);
    EXPECT_TRUE(model->running()) << "reaching the end is not the end of playing";

    model->setContentHeight(50); // shorter than 40 % of the view
    EXPECT_EQ(model->tick(0.25), 0);
    model->setOffset(-30);
    model->setContentHeight(1000);
    EXPECT_GE(model->tick(0.01), 0);
}

TEST_F(PrompterPlaybackTest, RemoteCommandsStayInTheirRanges)
{
    auto model = make(makeScript(40));
    model->setContentHeight(1000);
    model->setViewportHeight(200);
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
    model->setOffset(*model->targetOffset());
    model->handleRemote(RemoteCommand::Forward);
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
    for (const auto& c : cases) {
        model->seek(c.position);
        EXPECT_EQ(model->currentTokenIndex(), c.current) << "position " << c.position;
        EXPECT_EQ(model->offset(), 123);
        EXPECT_EQ(model->targetOffset(), std::nullopt);
    }

    auto empty = makeLaidOut(makeScript(0));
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
    EXPECT_EQ(session.followState().tokenIndex, 2);
    EXPECT_EQ(session.resyncs, 1);
    // Following goes on from there: the next word is previewable from index 2.
    session.preview(at(5, 0.9));
    EXPECT_EQ(model->targetOffset(), placed(*model, 6));
}

TEST_F(PrompterPlaybackTest, JumpPutsAWordOnTheReadingLineAsTheNextToRead)
{
    auto model = makeLaidOut(makeScript(30));
    model->jump(0);
    EXPECT_EQ(model->currentTokenIndex(), -1);
    EXPECT_EQ(model->offset(), placed(*model, 0));
    model->jump(12);
    EXPECT_EQ(model->currentTokenIndex(), 11);
    EXPECT_DOUBLE_EQ(model->offset(), placed(*model, 12));
    EXPECT_EQ(model->targetOffset(), std::nullopt);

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
    model->setOffset(400);
    model->restart();
    EXPECT_EQ(model->offset(), 0);
    EXPECT_EQ(model->currentTokenIndex(), -1);
    EXPECT_EQ(model->targetOffset(), std::nullopt);
    EXPECT_EQ(speech.session().followState().tokenIndex, -1);
    EXPECT_EQ(speech.session().resyncs, 1);
    EXPECT_TRUE(model->running());
}

TEST_F(PrompterPlaybackTest, StoppingKeepsThePlaceAndAVoiceStartSteersBackToTheLastWord)
{
    auto model = makeLaidOut(makeScript(60));
    model->setMode(PromptMode::Voice);
    startNow(*model);
    speech.session().commit(at(20));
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
    EXPECT_EQ(model->targetOffset(), placed(*model, 21));
    EXPECT_EQ(model->offset(), 333);

    QCoro::waitFor(model->stop());
    model->setMode(PromptMode::Wpm);
    startNow(*model);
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
    EXPECT_TRUE(speech.sessions.empty());

    speech.grantPermission = true;
    startNow(*model);
    EXPECT_TRUE(model->running()) << "the failed start is over; a new one may begin";
    EXPECT_EQ(model->statusMessage(), std::nullopt);
}

TEST_F(PrompterPlaybackTest, AStartWhoseListeningFailsStopsAgain)
{
    speech.startFailures.push_back(SpeechError::noAudio());
    auto model = make(makeScript(10));
    startNow(*model);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Failed);
    EXPECT_EQ(
        model->statusMessage(), QStringLiteral("Röstföljning kunde inte starta: ") + SpeechError::noAudio().text());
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
    speech.permissionDelay = 2s;
    auto model = make(makeScript(10));
    auto starting = model->start();
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Förbereder mikrofonen"));
    model->togglePlay(); // not running yet: a start, which the waiting one keeps out
    EXPECT_EQ(speech.permissionRequests, 1);

    auto stopping = model->stop();
    EXPECT_TRUE(stopping.isReady());
    clock.advance(3s);
    EXPECT_TRUE(starting.isReady());
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    EXPECT_TRUE(speech.sessions.empty()) << "no listening after the stop";
}

TEST_F(PrompterPlaybackTest, AStopWhileListeningStartsEndsThatSession)
{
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
    EXPECT_EQ(session.stops, 2);
}

TEST_F(PrompterPlaybackTest, AStartAfterAStopDuringAWaitingStartIsTheOneThatRuns)
{
    speech.permissionDelay = 2s;
    auto model = make(makeScript(10));
    auto first = model->start();
    clock.advance(1s);
    auto stopping = model->stop();
    auto second = model->start();
    EXPECT_EQ(speech.permissionRequests, 2);
    clock.advance(1s); // the first start's answer
    EXPECT_TRUE(first.isReady());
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
    QSignalSpy labels(model.get(), &PrompterModel::followStatusLabelChanged);
    startNow(*model);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Lyssnar"));
    speech.session().commit(at(3, 0.2, true));
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Håller platsen"));
    speech.session().commit(at(4));
    model->setMode(PromptMode::Hybrid);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Följer mjukt"));
    speech.session().fail(QStringLiteral("borta"));
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Fortsätter mjukt · ansluter igen"));
    model->setMode(PromptMode::Voice);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Ansluter igen"));
    model->setMode(PromptMode::Wpm);
    QCoro::waitFor(model->stop());
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Pausad"));
    startNow(*model);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Fast takt"));
    // Preparing, listening, held, listening, following, reconnecting twice, paused, fixed pace.
    EXPECT_EQ(labels.count(), 9);
}
