// ctest-labels: speech
#include "PrompterCore/speech/SpeechSession.h"

#include "platform/audio/AudioConversion.h"
#include "support/Results.h"
#include "tests/PrompterCore/speech/SessionBackendsFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

const QString script = QStringLiteral("Nu kör vi igång med dagens lektion och läser vidare till slutet.");

// 100 ms of a loud tone at 16 kHz.
QAudioBuffer tone()
{
    std::vector<std::int16_t> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(16000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return AudioConversion::fromMonoInt16(samples.data(), qsizetype(samples.size()), 16000);
}

// Everything a run reports, one line per callback, in order.
struct Report {
    QStringList lines;
    std::function<void(VoiceCommand)> commandHandler;

    void listenTo(ListeningSession& session)
    {
        QObject::connect(&session, &ListeningSession::stateReported, [this](const FollowState& state, bool isPreview) {
            lines.append(QStringLiteral("%1 %2%3")
                             .arg(isPreview ? QStringLiteral("preview") : QStringLiteral("state"))
                             .arg(state.tokenIndex)
                             .arg(state.isOffScript ? QStringLiteral(" off") : QString()));
        });
        QObject::connect(&session, &ListeningSession::failed,
            [this](const QString& message) { lines.append(QStringLiteral("error ") + message); });
        QObject::connect(&session, &ListeningSession::commandHeard, [this](VoiceCommand command) {
            lines.append(
                command == VoiceCommand::record ? QStringLiteral("command record") : QStringLiteral("command retake"));
            if (commandHandler)
                commandHandler(command);
        });
        QObject::connect(&session, &ListeningSession::audioLevel,
            [this](float level) { lines.append(QStringLiteral("level %1").arg(level > 0)); });
        QObject::connect(&session, &ListeningSession::wordsHeard,
            [this](const QStringList& words) { lines.append(QStringLiteral("words ") + words.join(u' ')); });
    }
};

} // namespace

class SpeechSessionTest : public SessionBackendsFixture {
protected:
    std::optional<SpeechFailure> start(bool externalAudio = false, const QLocale* locale = nullptr)
    {
        session = makeSession(script, locale ? *locale : swedish);
        report.listenTo(*session);
        return failureOf(QCoro::waitFor(session->start(externalAudio)));
    }

    Report report;
    std::unique_ptr<SpeechSession> session;
};

// --- Choosing the back end -----------------------------------------------------------------------

struct ChoiceCase {
    const char* name;
    // Installed as the session and its transcriber back end see them, as the transcriber's
    // recogniser finds them, and as the classic back end sees them.
    QStringList sessionModels;
    QStringList transcriberModels;
    QStringList classicModels;
    QLocale locale;
    bool externalAudio;
    std::optional<SpeechEngineKind> engine; // nothing: the start fails
    std::optional<SpeechFailure> failure;

    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class SpeechSessionChoice : public SpeechSessionTest, public testing::WithParamInterface<ChoiceCase> { };

TEST_P(SpeechSessionChoice, PrefersTheTranscriberAndFallsBackToTheClassicBackEnd)
{
    const ChoiceCase& c = GetParam();
    const auto install = [](const QString& root, const QStringList& locales) {
        QDir(root).removeRecursively();
        for (const QString& locale : locales)
            installModel(root, locale);
    };
    install(sessionModels, c.sessionModels);
    install(transcriberModels, c.transcriberModels);
    install(classicModels, c.classicModels);

    session = makeSession(script, c.locale);
    report.listenTo(*session);
    const std::optional<SpeechFailure> failure = failureOf(QCoro::waitFor(session->start(c.externalAudio)));

    if (c.engine) {
        EXPECT_FALSE(failure) << failure->text().toStdString();
        EXPECT_EQ(session->engineKind(), *c.engine);
        // Only the chosen back end listens: the other made no recognition task, or stopped it.
        const bool transcribing = *c.engine == SpeechEngineKind::transcriber;
        EXPECT_EQ(transcriberTasks->empty(), !transcribing);
        EXPECT_EQ(classicTasks->empty(), transcribing);
        EXPECT_EQ(session->audioFeed() != nullptr, c.externalAudio);
        EXPECT_EQ(microphone->isOpen(), !c.externalAudio);
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure, c.failure);
        EXPECT_FALSE(microphone->isOpen());
        EXPECT_FALSE(session->audioFeed());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechSessionChoice,
    testing::Values(
        ChoiceCase { "TranscriberWithItsModel", { "sv-SE" }, { "sv-SE" }, { "sv-SE" },
            QLocale(QLocale::Swedish, QLocale::Sweden), false, SpeechEngineKind::transcriber, std::nullopt },
        ChoiceCase { "ExternalAudioAlwaysClassic", { "sv-SE" }, { "sv-SE" }, { "sv-SE" },
            QLocale(QLocale::Swedish, QLocale::Sweden), true, SpeechEngineKind::sfSpeech, std::nullopt },
        // Swedish is not among the languages fetched on demand: only a model for exactly the
        // locale makes the transcriber ready.
        ChoiceCase { "LanguageOnlyModelGoesClassic", { "sv" }, { "sv" }, { "sv" },
            QLocale(QLocale::Swedish, QLocale::Sweden), false, SpeechEngineKind::sfSpeech, std::nullopt },
        // English counts as ready without an exact model; the transcriber's recogniser then
        // finds none.
        ChoiceCase { "MissingModelFallsBack", { "en" }, {}, { "en" }, QLocale(QLocale::English, QLocale::UnitedKingdom),
            false, SpeechEngineKind::sfSpeech, std::nullopt },
        ChoiceCase { "MissingModelWithoutClassic", { "sv-SE" }, {}, {}, QLocale(QLocale::Swedish, QLocale::Sweden),
            false, std::nullopt, SpeechError::modelUnavailable(QStringLiteral("sv_SE")) },
        ChoiceCase { "NoModelAtAll", {}, {}, {}, QLocale(QLocale::German, QLocale::Germany), false, std::nullopt,
            SpeechError::unsupportedLocale(QStringLiteral("de_DE")) }),
    [](const testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

struct ReadyCase {
    QLocale locale;
    QStringList installed;
    bool ready;
};

TEST(SpeechSessionModelReady, LanguagesFetchedOnDemandCountAsReadyOthersNeedTheirModel)
{
    const std::vector<ReadyCase> cases {
        { QLocale(QLocale::English, QLocale::UnitedKingdom), {}, true },
        { QLocale(QLocale::Cantonese, QLocale::China), {}, true },
        { QLocale(QLocale::Swedish, QLocale::Sweden), {}, false },
        { QLocale(QLocale::Swedish, QLocale::Sweden), { QStringLiteral("sv") }, false },
        { QLocale(QLocale::Swedish, QLocale::Sweden), { QStringLiteral("sv-se") }, true },
    };
    for (const ReadyCase& c : cases)
        EXPECT_EQ(SpeechSession::transcriberModelReady(c.locale, c.installed), c.ready)
            << c.locale.name().toStdString() << " with " << c.installed.join(u',').toStdString();
}

// --- The pump ------------------------------------------------------------------------------------

TEST_F(SpeechSessionTest, FinalWordsGoToTheEngineThenWordsCommandAndStateThenThePreview)
{
    ASSERT_FALSE(start(true));
    // The owner moves the cursor back to the start for the command; the committed state that
    // follows shows where the owner put it.
    report.commandHandler = [this](VoiceCommand) { session->moveCursor(0); };
    // Three agreeing hypotheses settle "nu kör kör": the repeated "kör" is the one word that did
    // not move the cursor, so it is a command, and "vi igång" is still a guess.
    classicTask().partial(QStringLiteral("nu kör kör"));
    classicTask().partial(QStringLiteral("nu kör kör vi"));
    classicTask().partial(QStringLiteral("nu kör kör vi igång"));
    settle();

    EXPECT_EQ(report.lines,
        (QStringList { QStringLiteral("preview 1"), QStringLiteral("preview 2"), QStringLiteral("words nu kör kör"),
            QStringLiteral("command record"), QStringLiteral("state 0"), QStringLiteral("preview 3") }));
    // The preview ran on a copy: the engine stays where the owner put it.
    EXPECT_EQ(session->engine().state().tokenIndex, 0);
}

TEST_F(SpeechSessionTest, VolatileWordsGiveOnlyAPreviewAndTheTranscribersFinalsCommit)
{
    ASSERT_FALSE(start());
    // The recogniser expects the whole script, read in order.
    EXPECT_EQ(transcriberTask().request.contextualStrings,
        QStringList { QStringLiteral("nu kör vi igång med dagens lektion och läser vidare till slutet") });
    // From the start: nothing said before it.
    EXPECT_EQ(transcriberTask().request.spokenBefore, std::optional(QStringList()));
    transcriberTask().partial(QStringLiteral("nu kör vi"));
    settle();
    EXPECT_EQ(report.lines, QStringList { QStringLiteral("preview 2") });
    EXPECT_EQ(session->engine().state().tokenIndex, -1);

    transcriberTask().final(QStringLiteral("nu kör vi igång"));
    settle();
    // The final result began the next utterance, which goes on from what the recogniser heard.
    ASSERT_EQ(transcriberTasks->size(), 2u);
    EXPECT_EQ(transcriberTask().request.spokenBefore, std::nullopt);
    transcriberTask().partial(QStringLiteral("med"));
    settle();
    EXPECT_EQ(report.lines,
        (QStringList { QStringLiteral("preview 2"), QStringLiteral("words nu kör vi igång"), QStringLiteral("state 3"),
            QStringLiteral("preview 4") }));
    EXPECT_EQ(session->engine().state().tokenIndex, 3);
}

TEST_F(SpeechSessionTest, UpdatesOfAStoppedRunAreDroppedAndANewRunGoesOnFromTheSameCursor)
{
    ASSERT_FALSE(start());
    transcriberTask().final(QStringLiteral("nu kör"));
    settle();
    ASSERT_EQ(report.lines.size(), 2);

    // The back end has put the next update into its stream, but the pump has not read it yet.
    transcriberTask().final(QStringLiteral("vi igång"));
    deliverPosted();
    // The first run's listener is gone; a second one listens to the new run.
    QObject::disconnect(session.get(), nullptr, nullptr, nullptr);
    Report second;
    second.listenTo(*session);
    ASSERT_TRUE(QCoro::waitFor(session->start(false)));
    settle();
    EXPECT_EQ(report.lines.size(), 2);
    EXPECT_TRUE(second.lines.isEmpty());
    EXPECT_EQ(session->engine().state().tokenIndex, 1);
    // The new run's recogniser is told where the speaker goes on from.
    EXPECT_EQ(transcriberTask().request.spokenBefore, std::optional(QStringList { "nu", "kör" }));

    transcriberTask().final(QStringLiteral("vi igång"));
    settle();
    EXPECT_EQ(second.lines, (QStringList { QStringLiteral("words vi igång"), QStringLiteral("state 3") }));
    EXPECT_EQ(report.lines.size(), 2);
}

TEST_F(SpeechSessionTest, NothingOfARunArrivesAfterItsStopNotEvenLevelsOrTheFailure)
{
    ASSERT_FALSE(start());
    ASSERT_TRUE(microphone->push(tone()));
    settle();
    EXPECT_EQ(report.lines, QStringList { QStringLiteral("level 1") });

    // An update waits in the stream and a level is on its way when the run stops.
    transcriberTask().final(QStringLiteral("nu kör"));
    deliverPosted();
    microphone->push(tone());
    QCoro::waitFor(session->stop());
    EXPECT_FALSE(microphone->isOpen());
    settle();
    EXPECT_EQ(report.lines, QStringList { QStringLiteral("level 1") });
    EXPECT_EQ(session->engineKind(), SpeechEngineKind::transcriber);

    // The stream has ended with a failure that the pump has not read yet.
    ASSERT_TRUE(QCoro::waitFor(session->start(false)));
    transcriberTask().error(QStringLiteral("late"));
    deliverPosted();
    QCoro::waitFor(session->stop());
    settle();
    EXPECT_EQ(report.lines, QStringList { QStringLiteral("level 1") });
}

TEST_F(SpeechSessionTest, AFailedStreamReportsOffScriptThenTheTextAndReleasesTheBackEnd)
{
    ASSERT_FALSE(start());
    transcriberTask().final(QStringLiteral("nu kör"));
    settle();
    transcriberTask().error(QStringLiteral("the decoder broke"));
    settle();
    EXPECT_EQ(report.lines,
        (QStringList { QStringLiteral("words nu kör"), QStringLiteral("state 1"), QStringLiteral("state 1 off"),
            QStringLiteral("error Taligenkänningen avbröts: the decoder broke") }));
    // The engine keeps its own view.
    EXPECT_FALSE(session->engine().state().isOffScript);
    EXPECT_FALSE(microphone->isOpen());
}

// --- Stop while starting -------------------------------------------------------------------------

class SpeechSessionStopWhileStarting : public SpeechSessionTest, public testing::WithParamInterface<bool> { };

TEST_P(SpeechSessionStopWhileStarting, TheStopWinsAndTheMicrophoneNeverOpens)
{
    const bool externalAudio = GetParam();
    prepareDelay = seconds(2);
    session = makeSession(script, swedish);
    report.listenTo(*session);
    QCoro::Task<SpeechResult> starting = session->start(externalAudio);
    QCoro::waitFor(session->stop());
    clock.advance(seconds(2));
    EXPECT_TRUE(QCoro::waitFor(std::move(starting)));

    EXPECT_EQ(microphone->opened, 0);
    EXPECT_TRUE(transcriberTasks->empty());
    EXPECT_TRUE(classicTasks->empty());
    EXPECT_FALSE(session->audioFeed());
    settle();
    EXPECT_TRUE(report.lines.isEmpty());

    // A later start listens as usual.
    prepareDelay = {};
    ASSERT_TRUE(QCoro::waitFor(session->start(externalAudio)));
    FakeRecognitionTask& task = externalAudio ? classicTask() : transcriberTask();
    task.final(QStringLiteral("nu kör"));
    settle();
    EXPECT_EQ(report.lines, (QStringList { QStringLiteral("words nu kör"), QStringLiteral("state 1") }));
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, SpeechSessionStopWhileStarting, testing::Values(false, true));

// --- A microphone that cannot be opened ----------------------------------------------------------

struct MicrophoneCase {
    const char* name;
    // The session's models: "sv-SE" makes it choose the transcriber, "sv" the classic back end.
    QString sessionModel;
    // Whether the classic back end can take over from a failed transcriber.
    bool classicAvailable;
    AudioInputFailure refusal;
    SpeechFailure failure;

    friend void PrintTo(const MicrophoneCase& c, std::ostream* os) { *os << c.name; }
};

class SpeechSessionMicrophone : public SpeechSessionTest, public testing::WithParamInterface<MicrophoneCase> { };

TEST_P(SpeechSessionMicrophone, FailsTheStartWithWhatTheSoundSystemSaid)
{
    const MicrophoneCase& c = GetParam();
    QDir(sessionModels).removeRecursively();
    installModel(sessionModels, c.sessionModel);
    if (!c.classicAvailable)
        QDir(classicModels).removeRecursively();
    microphone->refusal = c.refusal;

    EXPECT_EQ(start(), c.failure);
    EXPECT_FALSE(microphone->isOpen());
    settle();
    EXPECT_TRUE(report.lines.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechSessionMicrophone,
    testing::Values(MicrophoneCase { "TranscriberRefused", QStringLiteral("sv-SE"), false, AudioInputFailure::Refused,
                        SpeechError::microphoneRefused(QStringLiteral("the line is not open to us")) },
        MicrophoneCase { "TranscriberWithoutDevice", QStringLiteral("sv-SE"), false, AudioInputFailure::NoDevice,
            SpeechError::noMicrophone(QStringLiteral("the line is not open to us")) },
        // The classic back end takes over and meets the same refusal.
        MicrophoneCase { "BothRefused", QStringLiteral("sv-SE"), true, AudioInputFailure::Refused,
            SpeechError::microphoneRefused(QStringLiteral("the line is not open to us")) },
        MicrophoneCase { "ClassicRefused", QStringLiteral("sv"), true, AudioInputFailure::Refused,
            SpeechError::microphoneRefused(QStringLiteral("the line is not open to us")) }),
    [](const testing::TestParamInfo<MicrophoneCase>& param) { return std::string(param.param.name); });

TEST_F(SpeechSessionTest, ResyncStartsAFreshSegmentOnlyOnTheClassicBackEnd)
{
    ASSERT_FALSE(start());
    session->moveCursor(5);
    QCoro::waitFor(session->resync());
    EXPECT_EQ(transcriberTasks->size(), 1u);
    // The transcriber's next utterance expects what follows the cursor's new place.
    transcriberTask().final(QStringLiteral("lektion och"));
    settle();
    ASSERT_EQ(transcriberTasks->size(), 2u);
    EXPECT_EQ(transcriberTask().request.spokenBefore, std::optional(QStringList { "med", "dagens" }));

    ASSERT_FALSE(start(true));
    session->moveCursor(0);
    QCoro::waitFor(session->resync());
    ASSERT_EQ(classicTasks->size(), 2u);
    EXPECT_EQ(classicTask().request.spokenBefore, std::optional(QStringList { "nu" }));
}

// --- Voice commands ------------------------------------------------------------------------------

struct CommandCase {
    const char* name;
    // The recogniser's results in order: final ones, and "~" before a volatile one.
    QStringList results;
    QStringList commands;

    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class SpeechSessionCommands : public SpeechSessionTest, public testing::WithParamInterface<CommandCase> { };

TEST_P(SpeechSessionCommands, FireOnlyForPhrasesThatDidNotMoveTheCursor)
{
    ASSERT_FALSE(start());
    for (const QString& result : GetParam().results) {
        if (result.startsWith(u'~'))
            transcriberTask().partial(result.mid(1));
        else
            transcriberTask().final(result);
        settle();
    }
    QStringList commands;
    for (const QString& line : report.lines) {
        if (line.startsWith(QStringLiteral("command ")))
            commands.append(line.mid(8));
    }
    EXPECT_EQ(commands, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechSessionCommands,
    testing::Values(
        // "kör" is the script's next word: it moves the cursor. Said again it repeats that word.
        CommandCase { "KorReadThenRepeated", { "nu kör", "kör" }, { "record" } },
        CommandCase { "TaOmWithCapitalsAndPunctuation", { "nu kör", "Ta om!" }, { "retake" } },
        CommandCase { "TaOmTagningen", { "nu kör", "ta om tagningen" }, { "retake" } },
        CommandCase { "KorInspelningen", { "nu kör", "kör inspelningen" }, { "record" } },
        // Read where the script has it, "kör" moves the cursor: one miss is too few.
        CommandCase { "KorInspelningenWhereTheScriptSaysKor", { "nu", "kör inspelningen" }, {} },
        CommandCase { "OffScriptWordThenKorInspelningen", { "nu kör", "banan", "kör inspelningen" }, { "record" } },
        CommandCase { "OffScriptWordThenTaOm", { "nu kör", "banan ta om" }, {} },
        CommandCase { "KorAfterAnotherUnmatchedWord", { "nu kör", "banan kör" }, {} },
        CommandCase { "NeverOnVolatileWords", { "nu kör", "~ta om", "~kör" }, {} }),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });
