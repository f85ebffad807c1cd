// ctest-labels: prompter
#include "PrompterFixture.h"

#include "PrompterCore/pace/PaceProfile.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Plays the part of the speech recogniser for a listening prompter and checks how the prompter
// reacts. Committed words, previews, failures, spoken commands and sound levels go in through the
// fake session; the current word, target offset, pace and states come out through the model's
// getters and signals. Time is virtual and moves only when a test advances the clock, so holds and
// waits can be checked right at their limits. The fake speech service also keeps the time of every
// start and can be told to fail or delay the next ones.
class PrompterVoiceFollowingTest : public PrompterFixture {
protected:
    // A laid-out prompter listening in `mode`.
    std::unique_ptr<PrompterModel> listening(const Script& script, PromptMode mode = PromptMode::Voice)
    {
        // The text is laid out first, since target offsets are positions in the layout, and the
        // mode is set before the start because it decides whether the prompter listens.
        auto model = makeLaidOut(script);
        model->setMode(mode);
        startNow(*model);
        // An EXPECT, since ASSERT can only be used in functions that return void.
        EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
        return model;
    }

    FakeListeningSession& session() { return speech.session(); }

    // Virtual times of the session starts after the first, relative to the one before each.
    std::vector<double> restartGaps(double from) const
    {
        std::vector<double> gaps;
        double last = from;
        // Index 0 is the start made by listening() itself, so counting begins at 1. With no
        // restart the result is empty.
        for (std::size_t i = 1; i < speech.startTimes.size(); ++i) {
            // Rounded to whole milliseconds, so that sums of floating-point times compare equal to
            // literals such as 2.89.
            gaps.push_back(std::round((speech.startTimes[i] - last) * 1000) / 1000);
            last = speech.startTimes[i];
        }
        return gaps;
    }
};

} // namespace

TEST_F(PrompterVoiceFollowingTest, ACommittedStateMovesTheWordAndPutsTheNextOnTheReadingLine)
{
    auto model = listening(makeScript(30));
    std::vector<FollowState> followed;
    QObject::connect(model.get(), &PrompterModel::followed, [&](const FollowState& state) {
        // A receiver sees the state before the model takes it over.
        EXPECT_EQ(model->currentTokenIndex(), followed.empty() ? -1 : followed.back().tokenIndex);
        // Kept so that the next call can compare the model's word with the state before it; ahead
        // of the first one the model has no word, which is -1.
        followed.push_back(state);
    });
    session().commit(at(4));
    EXPECT_EQ(model->currentTokenIndex(), 4);
    // The target belongs to the word about to be read, one past the committed word.
    EXPECT_EQ(model->targetOffset(), placed(*model, 5));
    session().commit(at(9));
    EXPECT_EQ(model->currentTokenIndex(), 9);
    EXPECT_EQ(followed.size(), 2u);

    // At the last word the end of that word is placed.
    session().commit(FollowState { 29, model->tokenized()[29].utf16Range.end, false, 1.0 });
    EXPECT_DOUBLE_EQ(*model->targetOffset(), 10.0 * double(model->tokenized()[29].utf16Range.end) - 24);
}

TEST_F(PrompterVoiceFollowingTest, AConfidentPreviewLeadsForAMomentThenTheCommittedTargetReturns)
{
    auto model = listening(makeScript(30));
    session().commit(at(10));
    const double committed = *model->targetOffset();

    session().preview(at(13, 0.6));
    EXPECT_EQ(model->targetOffset(), placed(*model, 14));
    // The hold is 0.45 s: 0.44 s is just inside it, and the next 0.01 s ends it.
    clock.advance(seconds(0.44));
    EXPECT_EQ(model->targetOffset(), placed(*model, 14));
    clock.advance(seconds(0.01));
    EXPECT_EQ(model->targetOffset(), committed);

    // The limits: four tokens ahead at confidence 0.55 still lead; a later preview restarts the hold.
    session().preview(at(14, 0.55));
    EXPECT_EQ(model->targetOffset(), placed(*model, 15));
    clock.advance(seconds(0.3));
    session().preview(at(12, 0.9));
    EXPECT_EQ(model->targetOffset(), placed(*model, 13));
    // Now 0.6 s after the first preview but only 0.3 s after the second. If the first hold were
    // still running, the target would have fallen back. Another 0.15 s completes the second hold.
    clock.advance(seconds(0.3));
    EXPECT_EQ(model->targetOffset(), placed(*model, 13)) << "the hold runs from the last preview";
    clock.advance(seconds(0.15));
    EXPECT_EQ(model->targetOffset(), committed);

    // Each case breaks one condition and meets the others, with word 10 committed: 15 is five
    // ahead, 9 is behind, and 0.5 is below the limit of 0.55.
    const struct {
        const char* name;
        FollowState state;
    } ignored[] = {
        { "five ahead", at(15, 0.9) },
        { "behind the committed word", at(9, 0.9) },
        { "not confident enough", at(12, 0.5) },
        { "off script", at(12, 0.9, true) },
    };
    for (const auto& c : ignored) {
        session().preview(c.state);
        EXPECT_EQ(model->targetOffset(), committed) << c.name;
    }
    EXPECT_EQ(model->currentTokenIndex(), 10) << "previews never move the current word";

    // A committed state ends a preview at once.
    session().preview(at(12, 0.9));
    session().commit(at(11));
    EXPECT_EQ(model->targetOffset(), placed(*model, 12));
    // Longer than the hold of the ended preview, which must not pull the target back to an older
    // place when its time is up.
    clock.advance(1s);
    EXPECT_EQ(model->targetOffset(), placed(*model, 12));
}

TEST_F(PrompterVoiceFollowingTest, OffScriptKeepsTheWordAndTheLastTargetOnTheScript)
{
    auto model = listening(makeScript(30));
    int follows = 0;
    QObject::connect(model.get(), &PrompterModel::followed, [&] { ++follows; });
    session().commit(at(6));
    const double committed = *model->targetOffset();
    // Moves the target ahead to word 9, so that the off-script state below has something to take
    // back.
    session().preview(at(8, 0.9));

    session().commit(at(7, 0.2, true));
    EXPECT_TRUE(model->isOffScript());
    EXPECT_EQ(model->currentTokenIndex(), 6);
    EXPECT_EQ(model->targetOffset(), committed) << "back on the last committed target";
    // The off-script state is passed on to receivers too, although the word stays; the preview is
    // not.
    EXPECT_EQ(follows, 2);

    session().commit(at(8));
    EXPECT_FALSE(model->isOffScript());
    EXPECT_EQ(model->currentTokenIndex(), 8);
}

TEST_F(PrompterVoiceFollowingTest, TheMeasuredPaceIsPublishedAtMostOnceASecond)
{
    auto model = listening(makeScript(200));
    QSignalSpy paces(model.get(), &PrompterModel::liveWPMChanged);
    session().commit(at(0));
    // A single word spans no time, so there is no pace to measure.
    EXPECT_EQ(model->liveWPM(), std::nullopt);
    clock.advance(5s);
    session().commit(at(10)); // 10 words in 5 s
    EXPECT_EQ(model->liveWPM(), 120);
    clock.advance(seconds(0.5));
    session().commit(at(13)); // 13 words in 5.5 s: 142, but within the second
    EXPECT_EQ(model->liveWPM(), 120);
    clock.advance(seconds(0.5));
    // One second after 120 was published, so a new value may go out: 14 words in 6 s is 140 a
    // minute. The 142 in between was never sent, which leaves two signals.
    session().commit(at(14)); // 14 words in 6 s
    EXPECT_EQ(model->liveWPM(), 140);
    EXPECT_EQ(paces.count(), 2);

    // Jumping back more than 8 words starts the meter afresh: no pace, cleared at once.
    clock.advance(seconds(0.1));
    // From word 14 back to 2 is 12 words. Only 0.1 s has passed since the last value, so clearing
    // does not wait for the second to be up.
    session().commit(at(2));
    EXPECT_EQ(model->liveWPM(), std::nullopt);
}

TEST_F(PrompterVoiceFollowingTest, TheEndOfTheScriptIsReportedOnceUntilThePlaceIsReset)
{
    auto model = listening(makeScript(10));
    int ends = 0;
    QObject::connect(model.get(), &PrompterModel::scriptEndReached, [&] { ++ends; });
    session().commit(at(7));
    EXPECT_EQ(ends, 0);
    // Words 8 and 9 are both close enough to the end to be tempting, yet the two commits together
    // give one report.
    session().commit(at(8));
    session().commit(at(9));
    EXPECT_EQ(ends, 1);

    QCoro::waitFor(model->stop());
    startNow(*model);
    session().commit(at(9));
    EXPECT_EQ(ends, 1) << "stop and start do not re-arm it";

    const struct {
        const char* name;
        std::function<void()> reset;
    } resets[] = {
        { "restart", [&] { model->restart(); } },
        { "seek to a word", [&] { model->seek(3); } },
        { "spoken retake", [&] { session().command(VoiceCommand::retake); } },
    };
    for (const auto& r : resets) {
        r.reset();
        session().commit(at(9));
        // The position in the array comes from the address of the element, so the loop has to go
        // by reference. The expected counts are 2, 3 and 4, one more report for each reset.
        EXPECT_EQ(ends, 2 + (&r - resets)) << r.name;
    }

    auto shortScript = listening(makeScript(2));
    QObject::connect(shortScript.get(), &PrompterModel::scriptEndReached, [&] { ++ends; });
    speech.session().commit(at(1));
    EXPECT_EQ(ends, 4) << "a two-word script never ends this way";
}

TEST_F(PrompterVoiceFollowingTest, APrompterDroppedByAReceiverIsLeftAlone)
{
    auto model = listening(makeScript(10));
    // Destroys the prompter from inside its own signal, so the code that emits it may not touch
    // the prompter afterwards.
    QObject::connect(model.get(), &PrompterModel::scriptEndReached, [&] { model.reset(); });
    session().commit(at(9));
    EXPECT_EQ(model, nullptr);
    session().commit(at(9)); // the session outlives the prompter here; nothing reaches it
}

TEST_F(PrompterVoiceFollowingTest, RecoveryBacksOffUpTo8SecondsAndResetsAfter20StableSeconds)
{
    auto model = listening(makeScript(30));
    // One entry is used up by each start, so the next six restarts fail and the seventh works.
    for (int i = 0; i < 6; ++i)
        speech.startFailures.push_back(SpeechError::recognizer(QStringLiteral("tyst")));
    QSignalSpy statuses(model.get(), &PrompterModel::statusMessageChanged);

    // The failure comes at 3 s, the time restartGaps() counts from below.
    clock.advance(3s);
    session().fail(QStringLiteral("Taligenkänningen avbröts: borta"));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Recovering);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Taligenkänningen avbröts: borta"));
    EXPECT_TRUE(model->running()) << "playback goes on meanwhile";
    clock.advance(seconds(1));
    // The first retry, after one second, has failed as well, and its error has replaced the first
    // message.
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Taligenkänningen avbröts: tyst"));

    // Six failed restarts, then one that works.
    clock.advance(seconds(1.7 + 2.89 + 4.913 + 8 + 8 + 8));
    // Each wait is 1.7 times the one before: 1, 1.7, 2.89, 4.913. The next would be 8.3521 and is
    // held at 8.
    EXPECT_EQ(restartGaps(3), (std::vector<double> { 1, 1.7, 2.89, 4.913, 8, 8, 8 }));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
    EXPECT_EQ(model->statusMessage(), std::nullopt);
    EXPECT_TRUE(statuses.count() >= 3);

    // Twenty seconds without a failure bring the next wait back to one second.
    const double recovered = clock.elapsedSeconds();
    clock.advance(20s);
    session().fail(QStringLiteral("borta"));
    clock.advance(1s);
    // 20 stable seconds plus a wait of 1 s. The times are sums of floating-point steps, hence the
    // tolerance.
    EXPECT_NEAR(speech.startTimes.back() - recovered, 21, 1e-9);
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);

    // A failure sooner than that keeps the grown delay.
    clock.advance(19s);
    session().fail(QStringLiteral("borta"));
    // The last wait was 1 s, so this one is 1.7 s: still waiting at 1.69 and listening again at
    // 1.70.
    clock.advance(seconds(1.69));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Recovering);
    clock.advance(seconds(0.01));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
}

TEST_F(PrompterVoiceFollowingTest, StoppingCancelsAWaitingRecoveryAndKeepsItsStatus)
{
    auto model = listening(makeScript(30));
    // Makes the first retry fail, so a second wait is under way when the prompter is stopped.
    speech.startFailures.push_back(SpeechError::recognizer(QStringLiteral("tyst")));
    session().fail(QStringLiteral("borta"));
    clock.advance(1s);
    ASSERT_EQ(speech.startTimes.size(), 2u);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Taligenkänningen avbröts: tyst"));

    QCoro::waitFor(model->stop());
    // Far longer than the longest wait of 8 s, so a recovery that was still alive would show up as
    // a third start.
    clock.advance(60s);
    EXPECT_EQ(speech.startTimes.size(), 2u) << "no restart after the stop";
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Inactive);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Taligenkänningen avbröts: tyst"));
    startNow(*model);
    EXPECT_EQ(model->statusMessage(), std::nullopt);
}

TEST_F(PrompterVoiceFollowingTest, ARecoveryEndsWhenTheModeStopsListening)
{
    auto model = listening(makeScript(30));
    session().fail(QStringLiteral("borta"));
    // The mode changes during the first wait, before any retry has been made.
    model->setMode(PromptMode::Manual);
    clock.advance(60s);
    EXPECT_EQ(speech.startTimes.size(), 1u);
}

TEST_F(PrompterVoiceFollowingTest, AnInterruptedRouteRestartsListeningAtOnce)
{
    auto model = listening(makeScript(30));
    model->refreshListeningAfterInterruption();
    // Both starts are at time 0, because the clock has not moved: this restart has no wait before
    // it.
    EXPECT_EQ(speech.startTimes, (std::vector<double> { 0, 0 }));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
    EXPECT_EQ(model->statusMessage(), std::nullopt);

    // If the immediate restart fails, the prompter goes into the ordinary recovery.
    speech.startFailures.push_back(SpeechError::noAudio());
    model->refreshListeningAfterInterruption();
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Recovering);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Taligenkänningen avbröts: ") + SpeechError::noAudio().text());
}

TEST_F(PrompterVoiceFollowingTest, ThePaceIsRecordedForTheScriptsLanguageOnStop)
{
    // Enough running prose for the language to be detected, as the script that uses it sets none.
    const QString swedish = QStringLiteral(
        "Det här är en text på svenska som handlar om hur man talar inför en kamera. Man läser lugnt och "
        "tydligt, och texten rullar med när man pratar. När man gör en paus väntar texten på att man ska "
        "fortsätta, och sedan följer den med igen så att man alltid ser nästa ord på läslinjen.");
    const struct {
        const char* name;
        Script script;
        // The pace is kept under the bare language, so "de-DE" is looked up as "de".
        const char* key;
    } cases[] = {
        { "override", makeScript(40, 1000, QStringLiteral("de-DE")), "de" },
        { "detected", Script { QUuid::createUuid(), QStringLiteral("Svenska"), swedish, std::nullopt, {}, {} }, "sv" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = listening(c.script);
        session().commit(at(0));
        clock.advance(10s);
        session().commit(at(25)); // 25 words in 10 s
        ASSERT_EQ(model->liveWPM(), 150);
        QCoro::waitFor(model->stop());
        EXPECT_EQ(model->liveWPM(), std::nullopt);
        // A second profile opened on the same file, so the value has to have reached the disk.
        PaceProfile profile(QUrl::fromLocalFile(dir.file(QStringLiteral("pace.json"))));
        EXPECT_EQ(QCoro::waitFor(profile.wpm(QLatin1String(c.key))), 150);
    }

    // Without a measured pace nothing is recorded.
    TempDir other;
    // A folder of its own, because the cases above have already written a pace file in the other
    // one.
    PaceProfile otherProfile(QUrl::fromLocalFile(other.file(QStringLiteral("pace.json"))));
    PrompterModel quiet(
        makeScript(40), PrompterModel::Environment { speech.services(), settings, clock, otherProfile });
    startNow(quiet);
    // One committed word gives no pace, so the stop has nothing to record.
    speech.session().commit(at(3));
    QCoro::waitFor(quiet.stop());
    EXPECT_FALSE(QFileInfo::exists(other.file(QStringLiteral("pace.json"))));
}

TEST_F(PrompterVoiceFollowingTest, ASpokenRetakeGoesBackToTheStartOfTheParagraph)
{
    // With thirty words the paragraphs cover 0 to 9, 10 to 19 and 20 to 29. Word 25 is in the
    // third, so a retake makes 19 the current word and 20 the next to read.
    auto model = listening(makeScript(30, 10)); // paragraphs of ten words
    // The signal comes last: the prompter has already moved when a receiver runs.
    std::vector<qsizetype> seenByReceiver;
    QObject::connect(
        model.get(), &PrompterModel::retakeHeard, [&] { seenByReceiver.push_back(model->currentTokenIndex()); });
    session().commit(at(25));
    session().command(VoiceCommand::retake);
    EXPECT_EQ(seenByReceiver, std::vector<qsizetype> { 19 });
    EXPECT_EQ(model->currentTokenIndex(), 19) << "the last word of the second paragraph";
    EXPECT_EQ(model->targetOffset(), placed(*model, 20));
    // The session is moved back as well, so that following goes on from the same place as the
    // prompter.
    EXPECT_EQ(session().followState().tokenIndex, 19);

    session().commit(at(4));
    session().command(VoiceCommand::retake);
    // Word 4 is in the first paragraph, which has no word before it, so the prompter goes back to
    // having no current word.
    EXPECT_EQ(model->currentTokenIndex(), -1);
    EXPECT_EQ(model->targetOffset(), placed(*model, 0));
    EXPECT_EQ(seenByReceiver, (std::vector<qsizetype> { 19, -1 }));
}

TEST_F(PrompterVoiceFollowingTest, CommandsWordsAndLevelsReachTheirReceivers)
{
    auto model = listening(makeScript(30));
    session().command(VoiceCommand::record); // nobody listens: nothing happens
    int records = 0;
    QStringList heard;
    QObject::connect(model.get(), &PrompterModel::voiceRecordRequested, [&] { ++records; });
    QObject::connect(model.get(), &PrompterModel::wordsHeard, [&](const QStringList& words) { heard << words; });
    session().command(VoiceCommand::record);
    session().hear({ QStringLiteral("w0"), QStringLiteral("w1") });
    session().hear({ QStringLiteral("w2") });
    // The first command came before the receiver was connected and is not delivered later.
    EXPECT_EQ(records, 1);
    EXPECT_EQ(heard, (QStringList { "w0", "w1", "w2" }));

    session().level(0.2f);
    EXPECT_EQ(model->microphoneLevel(), 0.2f);
    EXPECT_EQ(model->microphoneCheckState(), MicrophoneCheckState::Ready);
    clock.advance(seconds(3.9));
    // Too quiet to count as a working microphone or to renew the 4 s, which run from the level of
    // 0.2. At 3.9 s the state still holds; 0.1 s later it has run out.
    session().level(0.01f);
    EXPECT_EQ(model->microphoneCheckState(), MicrophoneCheckState::Ready) << "held for 4 s";
    clock.advance(seconds(0.1));
    session().level(0.01f);
    EXPECT_EQ(model->microphoneCheckState(), MicrophoneCheckState::Waiting);

    QCoro::waitFor(model->stop());
    EXPECT_EQ(model->microphoneLevel(), 0);
    // Set while stopped, so the next start is the one that takes sound from outside.
    model->setUseExternalAudio(true);
    std::vector<std::shared_ptr<AudioFeed>> feeds;
    QObject::connect(model.get(), &PrompterModel::audioFeedChanged,
        [&](std::shared_ptr<AudioFeed> feed) { feeds.push_back(std::move(feed)); });
    startNow(*model);
    session().level(0.5f);
    EXPECT_EQ(model->microphoneLevel(), 0) << "levels are ignored with external audio";
    EXPECT_EQ(model->microphoneCheckState(), MicrophoneCheckState::Waiting);
    // The start hands out one feed and the stop below sends null, which tells receivers to let go
    // of it.
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_NE(feeds[0], nullptr);
    EXPECT_EQ(model->audioFeed(), feeds[0]);
    QCoro::waitFor(model->stop());
    EXPECT_EQ(feeds.size(), 2u);
    EXPECT_EQ(feeds[1], nullptr);
}

TEST_F(PrompterVoiceFollowingTest, AWordOnTheScriptWhileListeningComesUpMeansListening)
{
    auto model = listening(makeScript(30));
    // Keeps the next start pending for two seconds, which gives the test time to see the Preparing
    // state.
    speech.startDelay = 2s;
    model->refreshListeningAfterInterruption();
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Preparing);
    EXPECT_EQ(model->statusMessage(), QStringLiteral("Kontrollerar mikrofonen …"));
    session().commit(at(3, 0.9, true));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Preparing) << "off script is no sign";
    // A word on the script shows that speech is getting through, so the state changes before the
    // delayed start has finished.
    session().commit(at(3));
    EXPECT_EQ(model->listeningState(), PrompterListeningState::Listening);
    // The delayed start completes here, and the message about checking the microphone must be gone
    // by then.
    clock.advance(2s);
    EXPECT_EQ(model->statusMessage(), std::nullopt);
}
