// Measures how well voice following works on real speech: each case of a set of scripts read
// aloud by espeak-ng voices goes at the pace of real time through both audio paths, external
// audio into the classic back end (at 48 kHz in buffers of 1,024 frames, as a capture device
// gives it) and a virtual microphone (a private PulseAudio with a pipe source) into the
// transcriber back end, and the program prints per case and path how far the cursor got,
// whether it ran ahead of the voice, whether it held still during an aside and how soon it picked
// up the sentence after it, how long after a sentence's end it arrived, its longest stall, the
// word error and the commands heard.
//
// With --as-if-live the cases go through instead faster than real time, each buffer of audio
// decoded before the next goes in and a scripted microphone in place of the virtual one: the
// same figures, timed by the audio, deterministic and without the machine's load in them.
//
// With --compare each case also goes through the recogniser as it was before following was tuned
// (no words settled inside an utterance, the first speech decoded once, no commands, common words
// or second accent in the language model, the decoder's own weights), in the same run, so that the
// machine's load weighs on both alike. Each of the tuning's values can be set for measuring (--lw,
// --settle, --anchored-word and the rest: --help lists them).
//
// The readings are the same samples on every run of the program; with --runs N the second and
// later runs of a case each add their own faint noise (seeded by the run), since what the
// recogniser makes of a reading can turn on noise that faint.
//
//   velmora_follow_quality [--runs N] [--case NAME]... [--path external|microphone] [--as-if-live]
//                          [--compare] [tuning options]
#include "PrompterCore/speech/SpeechSession.h"
#include "app/shell/SpeechWiring.h"
#include "platform/clock/SystemClock.h"
#include "tests/PrompterCore/speech/FollowedCase.h"
#include "tests/platform/audio/PipeSpeaker.h"
#include "tests/platform/audio/VirtualMicrophone.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <type_traits>

using namespace velmora;
namespace speech = velmora::test::speech;
using speech::Variant;

namespace {

const std::vector<speech::CaseSpec>& cases()
{
    static const std::vector<speech::CaseSpec> all {
        { "straight-us-m-150", "river-bakery.txt", "en-us", 150, Variant::straight },
        { "straight-gb-f-170", "mountain-station.txt", "en-gb+f2", 170, Variant::straight },
        { "aside-us-f-140", "repair-cafe.txt", "en-us+f3", 140, Variant::aside },
        { "aside-gb-m-160", "river-bakery.txt", "en-gb", 160, Variant::aside },
        { "skip-us-m-165", "mountain-station.txt", "en-us+m3", 165, Variant::skippedParagraph },
        { "repeat-gb-f-175", "repair-cafe.txt", "en-gb+f4", 175, Variant::repeatedSentence },
        { "command-us-f-130", "mountain-station.txt", "en-us+f4", 130, Variant::spokenCommand },
    };
    return all;
}

// Seconds of silence after the reading, so that the last words are heard out.
constexpr double trailingSilence = 4.0;

// What one path did with a case: commits timed from the moment its first audio went in.
class Recording {
public:
    explicit Recording(ListeningSession& session)
    {
        QObject::connect(&session, &ListeningSession::stateReported, [this](const FollowState& state, bool preview) {
            if (!preview && m_started)
                observed.commits.push_back({ seconds(), state.tokenIndex });
        });
        QObject::connect(&session, &ListeningSession::wordsHeard, [this](const QStringList& words) {
            observed.heard += words;
            observed.heardAt.emplace_back(seconds(), words);
        });
        QObject::connect(&session, &ListeningSession::commandHeard, [this](VoiceCommand command) {
            (command == VoiceCommand::retake ? observed.retakes : observed.records) += 1;
        });
        QObject::connect(
            &session, &ListeningSession::failed, [this](const QString& text) { observed.failures.append(text); });
    }
    // The audio starts now (any thread).
    void markStart()
    {
        m_clock.start();
        m_started = true;
    }
    double seconds() const { return double(m_clock.nsecsElapsed()) / 1e9; }

    speech::Observed observed;

private:
    QElapsedTimer m_clock;
    std::atomic<bool> m_started { false };
};

// Hands the case's audio to an external-audio session as a capture device would, a buffer at a
// time at the pace of real time, then silence.
class ExternalFeeder : public QObject {
public:
    ExternalFeeder(std::shared_ptr<AudioFeed> feed, const QAudioBuffer& audio, Recording& recording)
        : m_feed(std::move(feed))
        , m_chunks(speech::chunks(audio, trailingSilence, speech::captureDevice.framesPerBuffer))
        , m_bufferSeconds(double(speech::captureDevice.framesPerBuffer) / audio.format().sampleRate())
        , m_recording(recording)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_recording.markStart();
        m_timer.start();
        tick();
    }
    bool done() const { return m_next >= m_chunks.size(); }

private:
    void tick()
    {
        const auto due = std::min(m_chunks.size(), size_t(m_recording.seconds() / m_bufferSeconds) + 1);
        while (m_next < due)
            m_feed->append(m_chunks[m_next++]);
        if (done())
            m_timer.stop();
    }

    std::shared_ptr<AudioFeed> m_feed;
    std::vector<QAudioBuffer> m_chunks;
    double m_bufferSeconds;
    Recording& m_recording;
    QTimer m_timer;
    size_t m_next = 0;
};

struct Row {
    QString caseName;
    QString path;
    speech::Figures figures;
    QStringList failures;
    speech::Observed observed;
    std::vector<speech::Segment> segments;
};

bool verbose = false;

void printHeader()
{
    std::printf("%-18s %-11s %6s %5s %6s %6s %6s %6s %6s %6s %6s %6s\n", "case", "path", "reach", "jumps", "aside",
        "resume", "lag50", "lag90", "unrch", "stall", "WER", "cmds");
}

void printRow(const Row& row)
{
    const speech::Figures& f = row.figures;
    std::printf("%-18s %-11s %5.1f%% %5d %6lld %5.1fs %5.2fs %5.2fs %6d %5.1fs %5.1f%% %3d/%-2d%s\n",
        qPrintable(row.caseName), qPrintable(row.path), 100 * f.reach, f.wrongJumps,
        static_cast<long long>(f.asideMoved), f.resumeAfterAside, f.lagMedian, f.lagP90, f.sentencesNeverReached,
        f.longestStall, 100 * f.wordError, f.commandsHeard, f.commandsSpoken,
        row.failures.isEmpty() ? "" : qPrintable(QStringLiteral("  failed: ") + row.failures.join(u"; ")));
    if (verbose) {
        std::printf("  said:");
        for (const speech::Segment& segment : row.segments)
            std::printf(" %.1f-%.1f:%lld-%lld", segment.start, segment.voicedEnd,
                static_cast<long long>(segment.firstToken), static_cast<long long>(segment.lastToken));
        std::printf("\n  heard:");
        for (const auto& [time, words] : row.observed.heardAt)
            std::printf(" %.1f:[%s]", time, qPrintable(words.join(u' ')));
        std::printf("\n  commits:");
        for (const speech::Observed::Commit& commit : row.observed.commits)
            std::printf(" %.1f:%lld", commit.time, static_cast<long long>(commit.token));
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Runs one case through the chosen paths at once, each at the pace of real time.
std::vector<Row> runCase(const speech::SpokenCase& spoken, bool external, test::VirtualMicrophone* microphone,
    const PocketSphinxRecognizer::Tuning& tuning, const QString& tag)
{
    SystemClock clock;
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const SpeechModelInventory models = SpeechModelInventory::installed();
    std::unique_ptr<SpeechSession> feedSession;
    std::unique_ptr<SpeechSession> micSession;
    std::unique_ptr<Recording> feedRecording;
    std::unique_ptr<Recording> micRecording;
    std::vector<Row> rows;

    if (external) {
        feedSession = std::make_unique<SpeechSession>(
            spoken.script, english, FollowConfig(), clock, SpeechWiring::backends(models, tuning));
        feedRecording = std::make_unique<Recording>(*feedSession);
        if (const auto failure = QCoro::waitFor(feedSession->start(true)); !failure)
            feedRecording->observed.failures.append(failure.failure().text());
    }
    if (microphone) {
        micSession = std::make_unique<SpeechSession>(
            spoken.script, english, FollowConfig(), clock, SpeechWiring::backends(models, tuning));
        micRecording = std::make_unique<Recording>(*micSession);
        if (const auto failure = QCoro::waitFor(micSession->start(false)); !failure)
            micRecording->observed.failures.append(failure.failure().text());
    }

    QEventLoop loop;
    std::unique_ptr<ExternalFeeder> feeder;
    if (feedSession && feedSession->audioFeed())
        feeder = std::make_unique<ExternalFeeder>(feedSession->audioFeed(), spoken.captured, *feedRecording);
    std::unique_ptr<test::PipeSpeaker> speaker;
    std::atomic<bool> spoke { !micSession };
    if (micSession && micRecording->observed.failures.isEmpty()) {
        speaker = std::make_unique<test::PipeSpeaker>(
            microphone->pipe(), QByteArray(spoken.audio.constData<char>(), spoken.audio.byteCount()), trailingSilence);
        Recording* recording = micRecording.get();
        speaker->play([&spoke] { spoke = true; }, [recording] { recording->markStart(); });
    } else {
        spoke = true;
    }
    if (feeder)
        feeder->start();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (spoke && (!feeder || feeder->done()))
            loop.quit();
    });
    poll.start();
    loop.exec();
    // The last updates hop through the event loop.
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();

    if (feedSession) {
        QCoro::waitFor(feedSession->stop());
        rows.push_back(
            { spoken.spec.name, QStringLiteral("ext") + tag, speech::measure(spoken, feedRecording->observed),
                feedRecording->observed.failures, feedRecording->observed });
    }
    if (micSession) {
        QCoro::waitFor(micSession->stop());
        if (speaker && speaker->failed())
            micRecording->observed.failures.append(QStringLiteral("the pipe could not be written"));
        rows.push_back({ spoken.spec.name, QStringLiteral("mic") + tag, speech::measure(spoken, micRecording->observed),
            micRecording->observed.failures, micRecording->observed });
    }
    return rows;
}

std::vector<Row> runAsIfLive(const speech::SpokenCase& spoken, bool external, bool viaMicrophone,
    const PocketSphinxRecognizer::Tuning& tuning, const QString& tag)
{
    std::vector<Row> rows;
    for (const auto& [wanted, path, name] : { std::tuple(external, speech::AudioPath::external, "ext"),
             std::tuple(viaMicrophone, speech::AudioPath::microphone, "mic") }) {
        if (!wanted)
            continue;
        const speech::Observed observed = speech::followAsIfLive(spoken, path, trailingSilence, tuning,
            path == speech::AudioPath::external ? speech::captureDevice : speech::Feeding {});
        rows.push_back({ spoken.spec.name, QString::fromLatin1(name) + tag, speech::measure(spoken, observed),
            observed.failures, observed });
    }
    return rows;
}

// The case with a run's own faint noise (one step of the samples either way, as a converter's
// dither adds): the recogniser's outcome can turn on noise that faint, so each run of a case
// hears other noise, the same in every run of the program.
speech::SpokenCase withRunNoise(const speech::SpokenCase& spoken, int run)
{
    if (run <= 1)
        return spoken;
    speech::SpokenCase noisy = spoken;
    std::mt19937 random { std::uint32_t(run) };
    std::uniform_int_distribution<int> step(-1, 1);
    for (QAudioBuffer* audio : { &noisy.audio, &noisy.captured }) {
        std::int16_t* samples = audio->data<std::int16_t>();
        for (qsizetype i = 0; i < audio->sampleCount(); ++i)
            samples[i] = std::int16_t(std::clamp(samples[i] + step(random), -32768, 32767));
    }
    return noisy;
}

double median(std::vector<double> values)
{
    return speech::percentile(std::move(values), 0.5);
}

// Per case and path over the runs: the median, and the spread when there was more than one run.
void printSummary(const std::vector<Row>& rows, int runs)
{
    std::map<std::pair<QString, QString>, std::vector<speech::Figures>> grouped;
    std::vector<std::pair<QString, QString>> order;
    for (const Row& row : rows) {
        const auto key = std::make_pair(row.caseName, row.path);
        if (!grouped.count(key))
            order.push_back(key);
        grouped[key].push_back(row.figures);
    }
    std::printf("\nSummary over %d run(s): median [min-max]\n", runs);
    std::printf("%-18s %-11s %-15s %-5s %-6s %-16s %-18s %-18s %-16s %-17s %s\n", "case", "path", "reach %", "jumps",
        "aside", "resume s", "lag median s", "lag p90 s", "stall s", "WER %", "cmds");
    for (const auto& key : order) {
        const auto& all = grouped[key];
        const auto stat = [&all](auto pick, double scale, int decimals) {
            std::vector<double> values;
            for (const speech::Figures& f : all)
                values.push_back(double(pick(f)) * scale);
            const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            if (all.size() == 1)
                return QString::number(values.front(), 'f', decimals);
            return QStringLiteral("%1 [%2-%3]")
                .arg(median(values), 0, 'f', decimals)
                .arg(*lo, 0, 'f', decimals)
                .arg(*hi, 0, 'f', decimals);
        };
        int jumps = 0;
        qsizetype aside = 0;
        int heard = 0;
        int spoken = 0;
        for (const speech::Figures& f : all) {
            jumps += f.wrongJumps;
            aside += f.asideMoved;
            heard += f.commandsHeard;
            spoken += f.commandsSpoken;
        }
        std::printf("%-18s %-11s %-15s %-5d %-6lld %-16s %-18s %-18s %-16s %-17s %d/%d\n", qPrintable(key.first),
            qPrintable(key.second), qPrintable(stat([](const speech::Figures& f) { return f.reach; }, 100, 1)), jumps,
            static_cast<long long>(aside),
            qPrintable(stat([](const speech::Figures& f) { return f.resumeAfterAside; }, 1, 1)),
            qPrintable(stat([](const speech::Figures& f) { return f.lagMedian; }, 1, 2)),
            qPrintable(stat([](const speech::Figures& f) { return f.lagP90; }, 1, 2)),
            qPrintable(stat([](const speech::Figures& f) { return f.longestStall; }, 1, 1)),
            qPrintable(stat([](const speech::Figures& f) { return f.wordError; }, 100, 1)), heard, spoken);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The figures, not the speech log.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "corvane.velmora.*=false");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption runsOption(
        QStringLiteral("runs"), QStringLiteral("Runs of the whole set."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption caseOption(
        QStringLiteral("case"), QStringLiteral("Only the named case (repeatable)."), QStringLiteral("name"));
    const QCommandLineOption pathOption(
        QStringLiteral("path"), QStringLiteral("Only one path: external or microphone."), QStringLiteral("path"));
    const QCommandLineOption fastOption(QStringLiteral("as-if-live"),
        QStringLiteral("Faster than real time, timed by the audio, with a scripted microphone."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Also print the words heard and the cursor's moves."));
    const QCommandLineOption compareOption(QStringLiteral("compare"),
        QStringLiteral("Also run every case with the recogniser untuned (before), in the same run."));
    // A tuning option's value, when given, replaces the default: each is declared, added and
    // read in one place.
    PocketSphinxRecognizer::Tuning tuned;
    std::vector<std::function<void()>> takeTuning;
    const auto tuningOption = [&parser, &takeTuning](const char* name, const char* text, auto& field) {
        const QCommandLineOption option(QString::fromLatin1(name), QString::fromLatin1(text), QStringLiteral("value"));
        parser.addOption(option);
        takeTuning.push_back([&parser, option, &field] {
            if (!parser.isSet(option))
                return;
            const QString value = parser.value(option);
            using Field = std::remove_cvref_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, QString>)
                field = value;
            else if constexpr (std::is_same_v<Field, bool>)
                field = value.toInt() != 0;
            else if constexpr (std::is_same_v<Field, int> || std::is_same_v<Field, std::optional<int>>)
                field = value.toInt();
            else
                field = value.toDouble();
        });
    };
    tuningOption("lw", "The decoder's language weight.", tuned.languageWeight);
    tuningOption("wip", "The decoder's word insertion penalty.", tuned.insertionPenalty);
    tuningOption("final-lw", "The language weight of the passes that give an utterance's final words.",
        tuned.finalLanguageWeight);
    tuningOption("topn", "Gaussians of each codebook that score a frame.", tuned.topGaussians);
    tuningOption("beam", "The decoder's beam (paths this far below a frame's best are dropped).", tuned.beamWidth);
    tuningOption("strays", "Stray words between script runs that settle.", tuned.settleStrayWords);
    tuningOption("anchored",
        "The script's words in the place of misheard ones that settle with two after them (0: none).",
        tuned.settleAnchoredGap);
    tuningOption("anchored-word", "Whether one word of the script after misheard ones settles with them (0 or 1).",
        tuned.settleAnchoredWords);
    tuningOption("settle", "Slices a prefix must hold to settle (0: none).", tuned.settleSlices);
    tuningOption("fillers", "Common words in the language model.", tuned.fillerWords);
    tuningOption("filler-mass", "The common words' share.", tuned.fillerMass);
    tuningOption("command-mass", "The command words' share.", tuned.commandMass);
    tuningOption("command-start", "The command words' share of an utterance's first word.", tuned.commandStartShare);
    tuningOption("adapt", "Slices of first speech decoded again with the speaker's mean (0: none).", tuned.adaptSlices);
    tuningOption("early-adapt", "Slices of first speech decoded again first, before the whole stretch (0: none).",
        tuned.earlyAdaptSlices);
    tuningOption(
        "script-run", "Words in a row of the script that settle inside a phrase (0: none).", tuned.settleScriptRun);
    tuningOption("across-pauses",
        "Whether a run of the script may begin in the previous utterance's last words (0 or 1).",
        tuned.runsAcrossPauses);
    tuningOption("hold-place",
        "Whether an utterance that reads none of the script leaves where the speaker is as it was (0 or 1).",
        tuned.holdPlaceOffScript);
    tuningOption("expected", "The share of an utterance's first word given to the script's next words (0: none).",
        tuned.expectedShare);
    tuningOption("window", "Words ahead that are likelier anywhere.", tuned.expectedWindow);
    tuningOption("window-share", "The share those words get.", tuned.windowShare);
    tuningOption("accent", "Another accent's voice for the script's words (none: empty).", tuned.accentVoice);
    tuningOption(
        "unplaced-gap", "Frames of loud silence on each side that leave a word out (0: none).", tuned.unplacedGap);
    tuningOption(
        "unplaced-level", "How far below the words' level, in dB, silence still counts as loud.", tuned.unplacedLevel);
    tuningOption("posterior", "Least posterior of a final word (0: keep every word).", tuned.leastPosterior);
    tuningOption("adapt-speaker", "Seconds of speech after which the model adapts to the speaker (0: never).",
        tuned.adaptationSeconds);
    tuningOption("adaptive-fillers", "Common words once adapted to the speaker.", tuned.adaptiveFillerWords);
    tuningOption("adaptive-filler-mass", "The common words' share once adapted.", tuned.adaptiveFillerMass);
    tuningOption("adaptive-posterior", "Least posterior of a final word while adapting.", tuned.adaptiveLeastPosterior);
    tuningOption("adaptive-beam", "The decoder's beam while adapting.", tuned.adaptiveBeamWidth);
    const QCommandLineOption settleAnywhereOption(QStringLiteral("settle-anywhere"),
        QStringLiteral("Settle a held prefix inside a phrase too, not only up to a pause."));
    const QCommandLineOption noCommandsOption(
        QStringLiteral("no-commands"), QStringLiteral("Leave the spoken commands out of the vocabulary."));
    parser.addOptions({ runsOption, caseOption, pathOption, fastOption, verboseOption, compareOption,
        settleAnywhereOption, noCommandsOption });
    parser.process(app);

    for (const std::function<void()>& take : takeTuning)
        take();
    if (parser.isSet(settleAnywhereOption))
        tuned.settleAtPauses = false;
    if (parser.isSet(noCommandsOption))
        tuned.hearCommands = false;
    // The recogniser as it was before: words final only at a pause, the script alone in the
    // language model, the decoder's own weights, Gaussians and beams.
    PocketSphinxRecognizer::Tuning untuned;
    untuned.settleSlices = 0;
    untuned.hearCommands = false;
    untuned.fillerWords = 0;
    untuned.accentVoice.clear();
    untuned.adaptSlices = 0;
    untuned.earlyAdaptSlices = 0;
    untuned.settleScriptRun = 0;
    untuned.runsAcrossPauses = false;
    untuned.holdPlaceOffScript = false;
    untuned.expectedShare = 0;
    untuned.commandMass = 0;
    untuned.commandStartShare = 0;
    untuned.languageWeight.reset();
    untuned.insertionPenalty.reset();
    untuned.finalLanguageWeight.reset();
    untuned.topGaussians.reset();
    untuned.beamWidth.reset();
    untuned.adaptiveBeamWidth.reset();
    untuned.unplacedGap = 0;
    untuned.adaptationSeconds = 0;
    std::vector<std::pair<PocketSphinxRecognizer::Tuning, QString>> tunings;
    if (parser.isSet(compareOption))
        tunings.emplace_back(untuned, QStringLiteral("/before"));
    tunings.emplace_back(tuned, parser.isSet(compareOption) ? QStringLiteral("/after") : QString());
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const QStringList only = parser.values(caseOption);
    const QString path = parser.value(pathOption);
    const bool external = path.isEmpty() || path == QStringLiteral("external");
    const bool viaMicrophone = path.isEmpty() || path == QStringLiteral("microphone");

    const bool fast = parser.isSet(fastOption);
    verbose = parser.isSet(verboseOption);
    test::VirtualMicrophone microphone;
    if (viaMicrophone && !fast) {
        if (const std::optional<QString> problem = microphone.start()) {
            std::fprintf(stderr, "no virtual microphone: %s\n", qPrintable(*problem));
            return 1;
        }
    }

    std::vector<speech::SpokenCase> spoken;
    for (const speech::CaseSpec& spec : cases()) {
        if (!only.isEmpty() && !only.contains(spec.name))
            continue;
        QString error;
        std::optional<speech::SpokenCase> one = speech::speakCase(spec, &error);
        if (!one) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(spec.name), qPrintable(error));
            return 1;
        }
        const speech::Figures floor = speech::measure(*one, speech::heardAsSaid(*one));
        std::printf("%s: %s, %s at %d words a minute, %lld script words, %.1f s of audio; every word heard as "
                    "said, the follower's longest stall is %.1f s\n",
            qPrintable(spec.name), qPrintable(spec.scriptFile), qPrintable(spec.voice), spec.wordsPerMinute,
            static_cast<long long>(one->script.size()), one->seconds(), floor.longestStall);
        spoken.push_back(std::move(*one));
    }

    std::vector<Row> all;
    for (int run = 1; run <= runs; ++run) {
        std::printf("\nRun %d of %d\n", run, runs);
        printHeader();
        for (const speech::SpokenCase& clean : spoken) {
            const speech::SpokenCase one = withRunNoise(clean, run);
            for (const auto& [tuning, tag] : tunings) {
                std::vector<Row> rows = fast
                    ? runAsIfLive(one, external, viaMicrophone, tuning, tag)
                    : runCase(one, external, viaMicrophone ? &microphone : nullptr, tuning, tag);
                for (Row& row : rows) {
                    row.segments = one.segments;
                    printRow(row);
                    all.push_back(row);
                }
            }
        }
    }
    printSummary(all, runs);
    return 0;
}
