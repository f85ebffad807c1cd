// ctest-labels: speech
#include "PrompterCore/speech/SFSpeechBackend.h"

#include "platform/audio/AudioConversion.h"
#include "platform/clock/VirtualClock.h"
#include "tests/PrompterCore/speech/FakeSpeechRecognizer.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

QAudioFormat monoInt16(int rate)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// 100 ms of a 440 Hz tone at half of full scale.
QAudioBuffer tone()
{
    std::vector<std::int16_t> samples(1600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(16000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return AudioConversion::fromMonoInt16(samples.data(), qsizetype(samples.size()), 16000);
}

QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// Runs the back end on fakes and virtual time. A test starts it, scripts results on the current
// segment's task, moves the clock, and reads what came out through the stream that the start
// helpers keep.
class SFSpeechBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both factories read the fixture's fields when they are called, so a test has to set
        // onDevice, prepareError or inputFormat before it starts the back end.
        backend = std::make_unique<SFSpeechBackend>(
            clock,
            [this](const QLocale& locale) -> std::unique_ptr<SpeechRecognizer> {
                // A null recogniser stands for an unsupported language, which the Swedish test
                // relies on.
                if (locale.language() != QLocale::English)
                    return nullptr;
                return std::make_unique<FakeSpeechRecognizer>(tasks, onDevice, prepareError);
            },
            [this]() -> std::unique_ptr<AudioInput> {
                auto fake = std::make_unique<FakeAudioInput>(inputFormat);
                // The back end takes ownership, so this raw pointer is just for pushing buffers
                // and is good only while the fake lives. It stays null in tests that use external
                // audio.
                input = fake.get();
                return fake;
            });
    }

    SFSpeechBackend::StartResult startExternal()
    {
        // The capitals and punctuation are deliberate: they let a test see that the phrase is
        // normalised before the recogniser gets it.
        auto result = QCoro::waitFor(backend->startWithExternalAudio(english, { QStringLiteral("Hello, world!") }));
        stream = result.stream;
        return result;
    }

    SFSpeechBackend::StartResult startMicrophone()
    {
        auto result = QCoro::waitFor(backend->start(
            english, { QStringLiteral("hello world") }, [this](float level) { levels.push_back(level); }));
        stream = result.stream;
        return result;
    }

    // Names the newest segment's task, so it must be called again after a restart. A test that
    // needs the old task keeps its own reference first. At least one segment must have started.
    FakeRecognitionTask& task() { return *tasks->back(); }
    // The log keeps ended tasks too, so this counts every segment since the fixture was set up and
    // not those still running.
    int segments() const { return int(tasks->size()); }

    // Hands the back end the results its recogniser posted.
    void settle() { QCoreApplication::sendPostedEvents(); }
    // Settles after moving the clock, so results posted earlier are delivered at the new time.
    void advance(double s)
    {
        clock.advance(seconds(s));
        settle();
    }

    // Drains the stream: a second call returns just what arrived since the first. It needs a start
    // that gave a stream.
    std::vector<TranscriptUpdate> updates()
    {
        settle();
        std::vector<TranscriptUpdate> out;
        while (auto update = stream->tryNext())
            out.push_back(*update);
        return out;
    }

    // Empty both while the stream is open and after a normal end, so a test that must tell these
    // apart also checks isFinished() or isRunning().
    std::optional<SpeechFailure> failure() const { return stream->isFinished() ? stream->failure() : std::nullopt; }

    // `count` errors, each 0.1 s after its segment started.
    void quickErrors(int count)
    {
        for (int i = 1; i <= count; ++i) {
            advance(0.1);
            // The task is looked up afresh in each round because an error that is survived opens a
            // new segment. The number in the text lets a test tell which error ended the run.
            task().error(QStringLiteral("quick %1").arg(i));
            settle();
        }
    }

    const QLocale english { QLocale::English, QLocale::UnitedStates };
    VirtualClock clock;
    // Shared with the recognisers the factory makes, so the tasks can still be inspected after the
    // back end has stopped.
    std::shared_ptr<FakeTaskLog> tasks = std::make_shared<FakeTaskLog>();
    bool onDevice = false;
    std::optional<QString> prepareError;
    QAudioFormat inputFormat = monoInt16(16000);
    FakeAudioInput* input = nullptr;
    std::vector<float> levels;
    // Declared after the clock, the log and the settings that its factories reach through this, so
    // it is destroyed before them.
    std::unique_ptr<SFSpeechBackend> backend;
    std::shared_ptr<TranscriptStream> stream;
};

TEST_F(SFSpeechBackendTest, HandsTheRecognizerTheScriptWordsInTheirComparableForm)
{
    ASSERT_FALSE(startExternal().failure);
    ASSERT_EQ(segments(), 1);
    // The phrase stays one entry; its case, comma and exclamation mark are gone.
    EXPECT_EQ(task().request.contextualStrings, QStringList { QStringLiteral("hello world") });
    EXPECT_TRUE(task().request.partialResults);
    EXPECT_FALSE(task().request.requiresOnDeviceRecognition);
    EXPECT_EQ(backend->engineName(), QStringLiteral("Fake"));
}

TEST_F(SFSpeechBackendTest, PartialsSettleAndAFinalStartsAFreshSegment)
{
    startExternal();
    task().partial(QStringLiteral("hello"));
    task().partial(QStringLiteral("hello world"));
    task().partial(QStringLiteral("hello world"));
    // Three partials are needed to settle a word, and "hello" is all that the three share: "world"
    // was missing from the first, so it is still volatile.
    EXPECT_EQ(updates(),
        (std::vector<TranscriptUpdate> {
            { {}, words("hello") }, { {}, words("hello world") }, { words("hello"), words("world") } }));

    // The final arrives, and a partial of the same task that was already on its way.
    FakeRecognitionTask& first = task();
    first.final(QStringLiteral("hello world again"));
    first.partial(QStringLiteral("hello world again and"));
    // One update for two results: "hello" was already given, so the final adds the other two
    // words, and the late partial of the finished task is dropped.
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { words("world again"), {} } }));
    ASSERT_EQ(segments(), 2);
    EXPECT_TRUE(first.audioEnded);
    EXPECT_TRUE(first.cancelled);

    // The new segment's tracker starts empty: its first hypothesis is only volatile.
    task().partial(QStringLiteral("again"));
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { {}, words("again") } }));
    EXPECT_FALSE(stream->isFinished());
}

// A recogniser that says which words it stands by: only those are settled, the rest of its guess
// stays volatile however long it lasts.
TEST_F(SFSpeechBackendTest, OnlyWordsTheRecognizerStandsBySettle)
{
    // The second argument is how many leading words the recogniser stands by.
    startExternal();
    task().partial(QStringLiteral("hello word"), 0);
    task().partial(QStringLiteral("hello word"), 0);
    task().partial(QStringLiteral("hello word"), 1);
    task().partial(QStringLiteral("hello world"), 1);
    task().partial(QStringLiteral("hello world again"), 1);
    task().partial(QStringLiteral("hello world again"), 2);
    // "hello" is stood by from the third partial on, so it settles at the fifth, its third time in
    // a row. "world" is stood by once, at the sixth, and therefore waits for the final.
    EXPECT_EQ(updates(),
        (std::vector<TranscriptUpdate> { { {}, words("hello word") }, { {}, words("hello word") },
            { {}, words("hello word") }, { {}, words("hello world") }, { words("hello"), words("world again") },
            { {}, words("world again") } }));
    task().final(QStringLiteral("hello world again"));
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { words("world again"), {} } }));
}

TEST_F(SFSpeechBackendTest, ExternalAudioGoesToTheCurrentSegmentOnly)
{
    startExternal();
    FakeRecognitionTask& first = task();
    backend->feed()->append(tone());
    backend->resync();
    backend->feed()->append(tone());
    backend->feed()->append(tone());
    EXPECT_EQ(first.appended, 1);
    EXPECT_EQ(task().appended, 2);
    backend->stop();
    backend->feed()->append(tone());
    EXPECT_EQ(task().appended, 2);
    // The feed counts each append, 1 + 2 + 1, including the one made after the stop that reached
    // no task.
    EXPECT_EQ(backend->feed()->appended(), 4);
    backend->resync();
    // A resync after the stop opens no segment.
    EXPECT_EQ(segments(), 2);
}

struct QuickErrorCase {
    int errors;
    bool fails;
};

// The base fixture is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SFSpeechBackendQuickErrors : public SFSpeechBackendTest, public testing::WithParamInterface<QuickErrorCase> { };

TEST_P(SFSpeechBackendQuickErrors, GiveUpOnlyAtTheNinthInARow)
{
    startExternal();
    quickErrors(GetParam().errors);
    // Each survived error opens another segment, so 8 errors leave 9 segments. The ninth error
    // opens none, so the count is 9 there as well.
    EXPECT_EQ(segments(), GetParam().fails ? GetParam().errors : GetParam().errors + 1);
    EXPECT_EQ(backend->isRunning(), !GetParam().fails);
    if (GetParam().fails)
        EXPECT_EQ(failure(), SpeechError::recognizer(QStringLiteral("quick 9")));
    else
        EXPECT_FALSE(stream->isFinished());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SFSpeechBackendQuickErrors, testing::Values(QuickErrorCase { 8, false }, QuickErrorCase { 9, true }));

TEST_F(SFSpeechBackendTest, ASlowErrorOrAnyResultResetsTheQuickErrorCount)
{
    startExternal();
    quickErrors(8);
    // Half a second into its segment an error is no longer quick, so it clears the count and the
    // next eight errors are survived.
    advance(0.5);
    task().error(QStringLiteral("slow"));
    settle();
    quickErrors(8);
    // An empty transcription is a result too.
    task().partial(QString());
    settle();
    // The empty transcription publishes no update, yet it clears the count: without that, the
    // first of the next eight errors would have been the ninth.
    EXPECT_TRUE(updates().empty());
    quickErrors(8);
    EXPECT_TRUE(backend->isRunning());
    quickErrors(1);
    EXPECT_FALSE(backend->isRunning());
    // The text is "quick 1" because the helper numbers its errors from 1 on each call, though this
    // is the ninth in a row.
    EXPECT_EQ(failure(), SpeechError::recognizer(QStringLiteral("quick 1")));
}

TEST_F(SFSpeechBackendTest, NoAudioWithinFourSecondsOfASegmentEndsTheRun)
{
    startExternal();
    // Stops just short of the limit, so the next 0.1 s lands exactly on 4 s.
    advance(3.9);
    EXPECT_FALSE(stream->isFinished());
    advance(0.1);
    EXPECT_EQ(failure(), SpeechError::noAudio());
    EXPECT_FALSE(backend->isRunning());
    // Stopping afterwards keeps the failure.
    backend->stop();
    EXPECT_EQ(stream->failure(), SpeechError::noAudio());
}

TEST_F(SFSpeechBackendTest, FlowingAudioWithoutResultsKeepsListening)
{
    startExternal();
    for (int second = 0; second < 30; ++second) {
        backend->feed()->append(tone());
        advance(1.0);
    }
    EXPECT_TRUE(backend->isRunning());
    EXPECT_FALSE(stream->isFinished());
    // Thirty seconds without a result do not restart the segment, because no result ever came; the
    // eight-second rule in the next test starts from a result that did.
    EXPECT_EQ(segments(), 1);
}

TEST_F(SFSpeechBackendTest, ResultsThatStopForMoreThanEightSecondsRestartTheSegmentAtTheNextTick)
{
    startExternal();
    advance(1.0);
    task().partial(QStringLiteral("hello"));
    settle();
    // Ticks at 4 s (a result came), 8 s (7 s since it), 12 s (11 s since it: new segment).
    advance(10.9);
    // At 11.9 s the result is 10.9 s old, well past eight seconds, but the age is looked at only
    // on a tick, and the next one is at 12 s.
    EXPECT_EQ(segments(), 1);
    advance(0.1);
    EXPECT_EQ(segments(), 2);
    EXPECT_TRUE(backend->isRunning());
}

TEST_F(SFSpeechBackendTest, SilentOnDeviceRecognitionIsDroppedBeforeNoAudioIsReported)
{
    onDevice = true;
    startExternal();
    EXPECT_TRUE(task().request.requiresOnDeviceRecognition);
    advance(4.0);
    ASSERT_EQ(segments(), 2);
    EXPECT_FALSE(task().request.requiresOnDeviceRecognition);
    EXPECT_FALSE(stream->isFinished());
    // The replacement segment gets four seconds of its own, so the run ends after eight seconds of
    // silence in all.
    advance(4.0);
    EXPECT_EQ(failure(), SpeechError::noAudio());
}

TEST_F(SFSpeechBackendTest, AnOnDeviceErrorBeforeAnyResultDropsTheDemandWithoutCounting)
{
    onDevice = true;
    startExternal();
    quickErrors(1);
    EXPECT_FALSE(task().request.requiresOnDeviceRecognition);
    // The first error merely dropped the on-device demand, so these eight are the first to count
    // and the run survives nine errors in total; the tenth ends it.
    quickErrors(8);
    EXPECT_TRUE(backend->isRunning());
    quickErrors(1);
    EXPECT_FALSE(backend->isRunning());
}

TEST_F(SFSpeechBackendTest, OnDeviceRecognitionThatDeliveredKeepsBeingDemanded)
{
    onDevice = true;
    startExternal();
    // Even an empty transcription proves that on-device recognition works, so the later error must
    // not drop the demand.
    task().partial(QString());
    advance(1.0);
    task().error(QStringLiteral("later"));
    settle();
    ASSERT_EQ(segments(), 2);
    EXPECT_TRUE(task().request.requiresOnDeviceRecognition);
}

TEST_F(SFSpeechBackendTest, StopEndsTheStreamNormallyAndIgnoresLaterResults)
{
    startExternal();
    FakeRecognitionTask& first = task();
    backend->stop();
    EXPECT_TRUE(first.cancelled);
    first.partial(QStringLiteral("too late"));
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(stream->isFinished());
    EXPECT_FALSE(stream->failure());
    // Ten seconds would be far past the no-audio limit of a running segment; a stopped run must
    // not gain a failure afterwards.
    advance(10.0);
    EXPECT_FALSE(stream->failure());
}

TEST_F(SFSpeechBackendTest, StartFailsForALocaleWithoutARecognizer)
{
    const auto result = QCoro::waitFor(backend->startWithExternalAudio(QLocale(QLocale::Swedish, QLocale::Sweden), {}));
    // A start that fails this way hands back the failure directly and no stream, so nothing here
    // may read the fixture's stream.
    EXPECT_FALSE(result.stream);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(result.failure->text(), QStringLiteral("Taligenkänning stöds inte för sv_SE"));
    EXPECT_EQ(segments(), 0);
}

TEST_F(SFSpeechBackendTest, StartFailsWhenTheRecognizerCannotGetReady)
{
    // Set before the start, since the factory passes it to the recogniser it makes.
    prepareError = QStringLiteral("no model");
    const auto result = startExternal();
    EXPECT_EQ(result.failure, SpeechError::recognizer(QStringLiteral("no model")));
    EXPECT_FALSE(backend->isRunning());
}

TEST_F(SFSpeechBackendTest, MicrophoneBuffersReachTheSegmentAndGiveLevelsFrom16BitSamples)
{
    ASSERT_FALSE(startMicrophone().failure);
    ASSERT_TRUE(input);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(input->push(tone()));
    EXPECT_EQ(task().appended, 3);
    // One level is reported for each buffer pushed.
    ASSERT_EQ(levels.size(), 3u);
    // A tone at half scale has an rms of about 0.35: far from the 0 an unconverted buffer gives.
    EXPECT_GT(levels.front(), 0.8f);
    // The tap keeps the watchdog fed.
    for (int second = 0; second < 10; ++second) {
        input->push(tone());
        advance(1.0);
    }
    EXPECT_TRUE(backend->isRunning());
}

TEST_F(SFSpeechBackendTest, MicrophoneWithoutAUsableFormatEndsTheRunWithNoAudio)
{
    // A default-constructed format is invalid.
    inputFormat = QAudioFormat();
    const auto result = startMicrophone();
    // Unlike a missing recogniser, a bad microphone format still yields a stream, and the failure
    // arrives through it. No segment is opened for a run that can get no sound.
    ASSERT_TRUE(result.stream);
    EXPECT_EQ(failure(), SpeechError::noAudio());
    EXPECT_FALSE(backend->isRunning());
    EXPECT_EQ(segments(), 0);
}
