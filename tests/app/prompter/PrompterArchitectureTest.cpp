// ctest-labels: architecture
#include "PrompterFixture.h"

#include "app/prompter/PrompterCanvas.h"

#include <QSignalSpy>
#include <QVariant>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Virtual time whose wall clock can be set back, as a clock adjustment does; its monotonic time
// goes on undisturbed.
class AdjustedClock final : public Clock {
public:
    QDateTime now() const override { return virtualTime.now().addSecs(-adjustment); }
    Duration elapsed() const override { return virtualTime.elapsed(); }
    QCoro::Task<> sleep(Duration duration) override { return virtualTime.sleep(duration); }

    VirtualClock virtualTime;
    qint64 adjustment = 0; // seconds the wall clock was set back
};

class PrompterArchitectureTest : public PrompterFixture {
protected:
    // A laid-out prompter playing in `mode`, and the session it listens with when it does.
    std::unique_ptr<PrompterModel> playing(PromptMode mode, int words = 60)
    {
        auto model = makeLaidOut(makeScript(words));
        model->setMode(mode);
        startNow(*model);
        EXPECT_TRUE(model->running());
        return model;
    }
};

} // namespace

// The prompter keeps its invariant whoever changes the mode: from a scrolling mode to voice or
// hybrid it starts listening, back to a scrolling mode it stops listening and plays on.
TEST_F(PrompterArchitectureTest, AModeChangeWhilePlayingStartsOrStopsListening)
{
    auto model = playing(PromptMode::Wpm);
    EXPECT_TRUE(speech.sessions.empty());
    EXPECT_EQ(speech.permissionRequests, 0);

    // Through the property system, as a tool that knows only the property would.
    ASSERT_TRUE(model->setProperty("mode", QVariant::fromValue(PromptMode::Voice)));
    EXPECT_EQ(model->mode(), PromptMode::Voice);
    EXPECT_EQ(speech.permissionRequests, 1);
    ASSERT_EQ(speech.sessions.size(), 1u);
    EXPECT_TRUE(speech.session().running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Lyssnar"));
    speech.session().commit(at(10));
    EXPECT_EQ(model->currentTokenIndex(), 10);
    EXPECT_EQ(model->targetOffset(), placed(*model, 11));

    // Voice to hybrid: both listen, nothing restarts.
    model->setMode(PromptMode::Hybrid);
    EXPECT_EQ(speech.sessions.size(), 1u);
    EXPECT_EQ(speech.startTimes.size(), 1u);

    // Back to a scrolling mode: listening stops, playing goes on at the set pace.
    model->setMode(PromptMode::Wpm);
    FakeListeningSession& session = speech.session();
    EXPECT_FALSE(session.running());
    EXPECT_EQ(session.stops, 1);
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    EXPECT_EQ(model->engineKind(), std::nullopt);
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->followStatusLabel(), QStringLiteral("Fast takt"));
    const double before = model->offset();
    EXPECT_NEAR(model->tick(0.25) - before, 4.67, 0.005);
    EXPECT_EQ(model->currentTokenIndex(), 10) << "the reading position stays";

    // Listening again picks up at the word where it stopped.
    model->setMode(PromptMode::Voice);
    ASSERT_EQ(speech.sessions.size(), 2u);
    EXPECT_EQ(speech.session().followState().tokenIndex, 10);
    EXPECT_EQ(model->targetOffset(), placed(*model, 11));
}

TEST_F(PrompterArchitectureTest, AModeChangeWhileStoppedOnlyChangesTheMode)
{
    auto model = makeLaidOut(makeScript(20));
    model->setMode(PromptMode::Manual);
    model->setMode(PromptMode::Voice);
    EXPECT_EQ(speech.permissionRequests, 0);
    EXPECT_TRUE(speech.sessions.empty());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
}

// A change to a scrolling mode while listening still comes up ends that session; the start is
// over, so the prompter can be stopped and started again.
TEST_F(PrompterArchitectureTest, AModeChangeWhileListeningComesUpEndsThatSession)
{
    speech.startDelay = 2s;
    auto model = makeLaidOut(makeScript(20));
    model->setMode(PromptMode::Voice);
    auto starting = model->start();
    ASSERT_TRUE(model->running());
    model->setMode(PromptMode::Wpm);
    clock.advance(3s);
    ASSERT_TRUE(starting.isReady());
    EXPECT_TRUE(model->running());
    EXPECT_FALSE(speech.session().running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);

    QCoro::waitFor(model->stop());
    speech.startDelay = 0s;
    model->setMode(PromptMode::Hybrid);
    startNow(*model);
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
}

// Listening that cannot begin after a change of mode says why; the prompter plays on.
TEST_F(PrompterArchitectureTest, ListeningThatCannotBeginAfterAModeChangeLeavesPlayingAlone)
{
    auto model = playing(PromptMode::Manual);
    speech.grantPermission = false;
    model->setMode(PromptMode::Voice);
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Failed);
    EXPECT_EQ(model->statusMessage(), SpeechError::noMicrophone(QString()).text());

    speech.grantPermission = true;
    speech.startFailures.push_back(SpeechError::noAudio());
    model->setMode(PromptMode::Manual);
    model->setMode(PromptMode::Voice);
    EXPECT_TRUE(model->running());
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Failed);
    EXPECT_EQ(
        model->statusMessage(), QStringLiteral("Röstföljning kunde inte starta: ") + SpeechError::noAudio().text());
    clock.advance(60s);
    EXPECT_EQ(speech.startTimes.size(), 1u) << "nothing is retried";
}

// Events are signals: every receiver gets them, each before the prompter takes the state over.
TEST_F(PrompterArchitectureTest, EveryReceiverOfTheFollowSignalIsCalled)
{
    auto model = playing(PromptMode::Voice);
    std::vector<std::pair<int, qsizetype>> calls; // receiver, the prompter's word when called
    for (int receiver : { 1, 2 }) {
        QObject::connect(model.get(), &PrompterModel::followed,
            [&, receiver](const FollowState&) { calls.emplace_back(receiver, model->currentTokenIndex()); });
    }
    QSignalSpy spy(model.get(), &PrompterModel::followed);
    speech.session().commit(at(5));
    speech.session().preview(at(7, 0.9)); // previews are no events
    EXPECT_EQ(calls, (std::vector<std::pair<int, qsizetype>> { { 1, -1 }, { 2, -1 } }));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<FollowState>().tokenIndex, 5);
    EXPECT_EQ(model->currentTokenIndex(), 5);
}

// A receiver may stop or delete the prompter from a slot: what the prompter would have done
// after the signal does not happen to a stopped prompter, and nothing touches a deleted one.
TEST_F(PrompterArchitectureTest, AReceiverMayStopOrDeleteThePrompter)
{
    auto model = playing(PromptMode::Voice);
    speech.session().commit(at(3));
    auto stopper = QObject::connect(model.get(), &PrompterModel::followed, [&] { model->stop(); });
    clock.advance(10s);
    speech.session().commit(at(30));
    QObject::disconnect(stopper);
    EXPECT_FALSE(model->running());
    EXPECT_EQ(model->currentTokenIndex(), 3) << "the stopped prompter took nothing over";
    EXPECT_EQ(model->targetOffset(), std::nullopt);
    EXPECT_EQ(model->liveWPM(), std::nullopt);

    startNow(*model);
    for (auto signal : { &PrompterModel::retakeHeard, &PrompterModel::voiceRecordRequested }) {
        auto dropper = QObject::connect(model.get(), signal, [&] { model.reset(); });
        FakeListeningSession& session = speech.session();
        session.command(signal == &PrompterModel::retakeHeard ? VoiceCommand::retake : VoiceCommand::record);
        EXPECT_EQ(model, nullptr);
        session.commit(at(4)); // the session outlives the prompter here; nothing reaches it
        model = playing(PromptMode::Voice);
    }

    // Stopping says the audio feed is gone; a receiver that drops the prompter then is fine.
    QObject::connect(model.get(), &PrompterModel::audioFeedChanged, [&](std::shared_ptr<AudioFeed> feed) {
        if (!feed)
            model.reset();
    });
    auto stopping = model->stop();
    EXPECT_EQ(model, nullptr);
    QCoro::waitFor(std::move(stopping));
}

// Two views showing one prompter: each frame's time is advanced once, not once per view.
TEST_F(PrompterArchitectureTest, TwoViewsOfOnePrompterAdvanceItOnce)
{
    auto model = make(makeScript(400));
    model->setMode(PromptMode::Wpm);
    PrompterCanvas panel(clock), studio(clock);
    for (PrompterCanvas* view : { &panel, &studio }) {
        view->resize(600, 400);
        view->setModel(model.get());
    }
    startNow(*model);
    const double speed = 140.0 / 60 * model->pixelsPerWord();
    const double frame = 1.0 / 60;
    for (int k = 0; k < 30; ++k) {
        const double t = 10 + k * frame;
        panel.step(t, frame);
        studio.step(t + 0.004, frame); // its own timer, a little later
    }
    // Thirty frames of the panel and the studio's last 4 ms: as far as one view alone moves it.
    EXPECT_NEAR(model->offset(), speed * (30 * frame + 0.004), 1e-6);
}

// The rig display shows the panel's appearance itself, not a copy made every frame.
TEST_F(PrompterArchitectureTest, ThePanelAndTheRigShareOneAppearance)
{
    auto panel = make(makeScript(20));
    panel->setFontSize(50); // not stored
    auto rig = std::make_unique<PrompterModel>(panel->script(),
        PrompterModel::Environment { speech.services(), settings, clock, paceProfile }, panel->sharedAppearance());
    EXPECT_EQ(&rig->appearance(), &panel->appearance());
    EXPECT_EQ(rig->fontSize(), 50) << "the rig loads no stored appearance into the shared one";

    QSignalSpy rigSizes(rig.get(), &PrompterModel::fontSizeChanged);
    QSignalSpy rigWidths(rig.get(), &PrompterModel::textWidthChanged);
    panel->handleRemote(RemoteCommand::Bigger);
    EXPECT_EQ(rig->fontSize(), 52);
    EXPECT_EQ(rigSizes.count(), 1) << "views of the rig relayout";
    rig->synchronizeAppearance(*panel);
    EXPECT_EQ(rigSizes.count() + rigWidths.count(), 1) << "nothing to copy";

    // Mirroring, the place and the mode are the rig's own.
    rig->setMirrored(true);
    EXPECT_FALSE(panel->mirrored());
    // The panel may go first; the rig keeps the appearance.
    panel.reset();
    EXPECT_EQ(rig->fontSize(), 52);
}

// The measured pace is timed on monotonic time: setting the wall clock back neither stops the
// publishing nor changes the pace.
TEST_F(PrompterArchitectureTest, TheLivePaceKeepsToMonotonicTime)
{
    AdjustedClock adjusted;
    PrompterModel model(
        makeScript(200), PrompterModel::Environment { speech.services(), settings, adjusted, paceProfile });
    model.setMode(PromptMode::Voice);
    startNow(model);
    speech.session().commit(at(0));
    adjusted.virtualTime.advance(5s);
    speech.session().commit(at(10)); // 10 words in 5 s
    EXPECT_EQ(model.liveWPM(), 120);

    adjusted.adjustment = 3600;
    adjusted.virtualTime.advance(1s);
    speech.session().commit(at(14)); // 14 words in 6 s
    EXPECT_EQ(model.liveWPM(), 140);
    QCoro::waitFor(model.stop());
}
