// ctest-labels: stage
#include "StageFixture.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "tests/PrompterCore/speech/FollowedReading.h"

#include <QTest>

namespace velmora::test {
namespace {

// Plays synthesised speech into a stage that is recording and checks that the voice alone turns
// the slide and that the take remembers when. The permission question is answered at once with a
// default SpeechResult, so no dialog is involved. Sessions are made with the PocketSphinx
// recogniser and handed to the stage through a prompter factory, and `recognizer` gives the test a
// way to wait for it. The order matters: external audio is chosen before recording starts, and
// speech is fed only once the prompter offers an audio feed.
QCoro::Task<SpeechResult> granted()
{
    co_return SpeechResult();
}

// Real speech on the synthetic back end: the stage's prompter listens with the installed
// recogniser to audio handed to it as external audio.
class TalkStageSpeechTest : public StageFixture {
protected:
    // Prompters whose sessions run the real recogniser; `recognizer` is the last one made.
    std::function<std::unique_ptr<PrompterModel>(const Script&)> listeningPrompters()
    {
        // The lambda keeps `this` and reads the fixture's settings, clock and pace profile when a
        // prompter is made, so the fixture must outlive the stage that holds it.
        return [this](const Script& script) {
            SpeechServices services;
            services.requestPermissions = &granted;
            services.makeSession = [this](
                                       const TokenizedScript& text, const QLocale& locale, const FollowConfig& config) {
                return std::unique_ptr<ListeningSession>(
                    std::make_unique<SpeechSession>(text, locale, config, clock, speech::wiredBackends(recognizer)));
            };
            return std::make_unique<PrompterModel>(
                script, PrompterModel::Environment { services, settings, clock, paceProfile });
        };
    }

    // Null until a session has been made. The session's back end owns the recogniser, so this
    // pointer is good only while that session lives.
    PocketSphinxRecognizer* recognizer = nullptr;
};

TEST_F(TalkStageSpeechTest, TheSpokenScriptOfTheFirstSlideTurnsToTheNextAndTheTakeRecordsWhen)
{
    const QString opening
        = QStringLiteral("Welcome to this short walk along the old harbour. We begin at the stone "
                         "steps beside the fish market, where the boats come in early every morning.");
    const Talk talk = talkOf({
        slideOf(QStringLiteral("Hamnen"), SlidePrompt::script(opening)),
        slideOf(QStringLiteral("Husen"),
            SlidePrompt::keywords({ QStringLiteral("painted houses"), QStringLiteral("lighthouse") })),
    });
    const QString text = dir.file(QStringLiteral("opening.txt"));
    // The synthesiser reads the same text that the first slide has as its script, so following it
    // to the last word is what should turn the slide.
    writeAll(text, opening.toUtf8());
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenFile(text, &error);
    ASSERT_TRUE(audio) << error.toStdString();

    auto stage = makeStage(talk, listeningPrompters());
    StudioModel& studio = stage->studio();
    await(studio.start());
    ASSERT_TRUE(studio.cameraReady());
    PrompterModel& prompter = studio.prompter();
    prompter.setUseExternalAudio(true);
    studio.startRecording();
    // The wait ends with a feed or with a prompter that has stopped, so a failed start shows its
    // status message at once instead of after a minute. The prompter must already be running when
    // startRecording() returns, or the wait ends too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompter.audioFeed() || !prompter.running(); }, 60000));
    ASSERT_TRUE(prompter.audioFeed()) << prompter.statusMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(recognizer);

    // A tenth of a second of speech at a time, written into the take as it is heard.
    const std::vector<QAudioBuffer> buffers = speech::chunks(*audio, 1.5);
    for (size_t i = 0; i < buffers.size(); ++i) {
        // The take's time is moved on before the sound is handed over, so a turn caused by this
        // buffer gets its time: buffer 0 ends at 0.1 s, buffer 24 at 2.5 s.
        capture->recorded = 0.1 * double(i + 1);
        prompter.audioFeed()->append(buffers[i]);
        // After buffers 9, 19, 29 and so on the recogniser is allowed to catch up. Without this
        // the take's time could run far ahead of what has been heard, and the turn would be noted
        // too late.
        if (i % 10 == 9)
            speech::drain(*recognizer);
    }
    // Takes care of the last buffers, which need not make up a full ten.
    speech::drain(*recognizer);
    EXPECT_EQ(stage->currentSlide(), 1) << "the voice reached the end of the first slide";

    const QString movie = finishTake(*stage, QStringLiteral("tagning-20261216-130000.mov"));
    QFile file(TalkFilmMaker::sidecarPath(movie));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Result<TalkFilmMaker::Sidecar> sidecar = TalkFilmMaker::Sidecar::decode(file.readAll(), clock);
    ASSERT_TRUE(sidecar) << sidecar.detail().toStdString();
    const std::vector<SlideTimeline::Event>& events = sidecar.value().timeline.events();
    // Asserted, since the lines below index both events: the first slide at time 0 and one turn
    // after it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (SlideTimeline::Event { 0, 0 }));
    EXPECT_EQ(events[1].slideIndex, 1);
    EXPECT_GT(events[1].time, 0);
    std::printf("turned to slide 1 at %.1f s of %.1f s spoken\n", events[1].time,
        double(audio->frameCount()) / audio->format().sampleRate());
    // Nothing of the film is checked, but it is still being made from the finished take, so it is
    // waited for before the stage and the fixture go away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage->renderingTakeID(); }, 180000));
}

} // namespace
} // namespace velmora::test
