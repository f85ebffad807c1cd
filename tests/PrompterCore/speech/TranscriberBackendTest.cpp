// ctest-labels: speech
#include "PrompterCore/speech/TranscriberBackend.h"

#include "tests/PrompterCore/speech/SessionBackendsFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Blank parts are dropped, so a text of spaces gives an empty list. The text is decoded as UTF-8
// because the Swedish phrases hold letters outside ASCII.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// `frames` frames of silence in `format`.
QAudioBuffer silence(const QAudioFormat& format, int frames)
{
    // The frame count is widened before the multiplication, so the byte count is worked out in
    // qsizetype. Stereo float takes 8 bytes a frame, so 2048 frames make 16384 zero bytes.
    return QAudioBuffer(QByteArray(qsizetype(frames) * format.bytesPerFrame(), '\0'), format);
}

} // namespace

// Runs a real backend against the fixture's fake microphone and recognition tasks. A test calls
// start(), drives the current task through transcriberTask(), then reads what came out with
// updates().
class TranscriberBackendTest : public SessionBackendsFixture {
protected:
    // Blocks until the start has finished and keeps the stream for updates(). After a failed start
    // the stream is null, so tests check the failure before they read.
    TranscriberBackend::StartResult start(const QLocale& locale)
    {
        backend = makeTranscriber();
        auto result = QCoro::waitFor(
            backend->start(locale, { QStringLiteral("Nu kör vi!") }, [this](float level) { levels.push_back(level); }));
        stream = result.stream;
        return result;
    }

    // Lets pending work settle first, then drains the stream without waiting. Each call therefore
    // returns just what arrived since the call before, which lets a test check one step at a time.
    std::vector<TranscriptUpdate> updates()
    {
        settle();
        std::vector<TranscriptUpdate> out;
        while (auto update = stream->tryNext())
            out.push_back(*update);
        return out;
    }

    std::unique_ptr<TranscriberBackend> backend;
    std::shared_ptr<TranscriptStream> stream;
    // Filled by the callback given to start(), one entry for each level reported.
    std::vector<float> levels;
};

TEST(TranscriberModelInventoryTest, LocalesMatchWhenOneLiesWithinTheOther)
{
    struct Case {
        const char* a;
        const char* b;
        bool matches;
    };
    // A match needs whole parts of the identifier: "sv" covers "sv-se" in either order, but not
    // "svx", which merely begins with the same letters. Two regions of one language do not match
    // each other.
    for (const Case& c : std::vector<Case> { { "sv", "sv-se", true }, { "sv-se", "sv", true }, { "de", "de", true },
             { "en-gb", "en-us", false }, { "sv", "svx", false }, { "yue-cn", "yue", true } })
        EXPECT_EQ(TranscriberModelInventory::matches(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.matches)
            << c.a << " ~ " << c.b;
    EXPECT_EQ(
        TranscriberModelInventory::identifier(QLocale(QLocale::Swedish, QLocale::Sweden)), QStringLiteral("sv-se"));
}

TEST_F(TranscriberBackendTest, SupportsTheLocalesOfItsInstalledModelsOnly)
{
    // Just German is added here; the Swedish model is already in the fixture's folder, so both
    // appear in the sorted list.
    installModel(transcriberModels, QStringLiteral("de"));
    const TranscriberModelInventory models { SpeechModelInventory({ transcriberModels }) };
    EXPECT_EQ(models.installedLocales(), (QStringList { QStringLiteral("de"), QStringLiteral("sv-se") }));
    // The installed model names no region, so it also serves Austrian German.
    EXPECT_TRUE(TranscriberBackend::supports(QLocale(QLocale::German, QLocale::Austria), models));
    EXPECT_TRUE(TranscriberBackend::supports(swedish, models));
    EXPECT_FALSE(TranscriberBackend::supports(QLocale(QLocale::English, QLocale::UnitedStates), models));
}

TEST_F(TranscriberBackendTest, AMissingModelFailsWithTheLocalesOwnIdentifier)
{
    QDir(transcriberModels).removeRecursively();
    const TranscriberBackend::StartResult result = start(swedish);
    EXPECT_FALSE(result.stream);
    ASSERT_TRUE(result.failure);
    // The error carries Qt's own form of the locale, sv_SE, not the sv-se form used to look up
    // models.
    EXPECT_EQ(*result.failure, SpeechError::modelUnavailable(QStringLiteral("sv_SE")));
    EXPECT_EQ(result.failure->text(), QStringLiteral("Språkmodellen för sv_SE kunde inte laddas ner"));
    // The model is checked before the microphone is touched, so a failed start leaves no device
    // opened.
    EXPECT_EQ(microphone->opened, 0);
}

TEST_F(TranscriberBackendTest, GuessesAreVolatileAndAnUtterancesEndDeliversAllItsWordsAsFinal)
{
    ASSERT_FALSE(start(swedish).failure);
    ASSERT_EQ(transcriberTasks->size(), 1u);
    // The phrase was handed in as "Nu kör vi!" and reaches the recognizer in lower case without
    // its punctuation.
    EXPECT_EQ(transcriberTask().request.contextualStrings, QStringList { QStringLiteral("nu kör vi") });

    transcriberTask().partial(QStringLiteral("nu"));
    transcriberTask().partial(QStringLiteral("nu kör"));
    // A blank guess yields nothing, so three guesses give two updates.
    transcriberTask().partial(QStringLiteral("  "));
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { {}, words("nu") }, { {}, words("nu kör") } }));

    // The end of the utterance; a late guess of it is ignored, the next utterance begins.
    FakeRecognitionTask& first = transcriberTask();
    // The reference was taken before this call because the end of an utterance starts a new task,
    // and transcriberTask() then refers to that one.
    first.final(QStringLiteral("nu kör vi"));
    first.partial(QStringLiteral("nu kör vi igen"));
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { words("nu kör vi"), {} } }));
    ASSERT_EQ(transcriberTasks->size(), 2u);
    EXPECT_TRUE(first.cancelled);

    // An utterance that ends without words delivers nothing and still begins the next.
    transcriberTask().final(QStringLiteral(" "));
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(transcriberTasks->size(), 3u);
    EXPECT_FALSE(stream->isFinished());
}

TEST_F(TranscriberBackendTest, SettledWordsBecomeFinalAsTheUtteranceGoesOn)
{
    ASSERT_FALSE(start(swedish).failure);
    EXPECT_EQ(transcriberTask().request.commandPhrases,
        (QStringList { QStringLiteral("kör"), QStringLiteral("kör inspelningen"), QStringLiteral("ta om"),
            QStringLiteral("ta om tagningen") }));
    // The second argument counts settled words from the start of the utterance, not since the last
    // guess. Going from 1 to 3 on "nu kör vi i" makes "kör vi" final and leaves "i" volatile;
    // repeating 1 makes nothing new final.
    transcriberTask().partial(QStringLiteral("nu kör"), 0);
    transcriberTask().partial(QStringLiteral("nu kör vi"), 1);
    transcriberTask().partial(QStringLiteral("nu kör vi"), 1);
    transcriberTask().partial(QStringLiteral("nu kör vi i"), 3);
    // More settled words than the transcription holds settle what it holds.
    transcriberTask().partial(QStringLiteral("nu kör vi i gång"), 9);
    // Five of the six words are final already, so the end delivers just the last "nu". Sending the
    // whole text again would repeat words to the reader.
    transcriberTask().final(QStringLiteral("nu kör vi i gång nu"));
    EXPECT_EQ(updates(),
        (std::vector<TranscriptUpdate> { { {}, words("nu kör") }, { words("nu"), words("kör vi") },
            { {}, words("kör vi") }, { words("kör vi"), words("i") }, { words("i gång"), {} }, { words("nu"), {} } }));

    // The next utterance starts counting afresh.
    transcriberTask().partial(QStringLiteral("igen och"), 1);
    // With a count carried over from the six words before, one settled word would not have made
    // "igen" final.
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { words("igen"), words("och") } }));
}

TEST_F(TranscriberBackendTest, MicrophoneAudioIsMeasuredAndConvertedToTheRecognizersFormat)
{
    // The recognizer takes 16000 Hz mono, so both the rate and the channels must change, and three
    // input frames become one.
    microphone->format = audioFormat(48000, 2, QAudioFormat::Float);
    ASSERT_FALSE(start(swedish).failure);
    // Three buffers of 2048 frames are 6144 frames in, which is 2048 frames out at a third of the
    // rate.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(microphone->push(silence(microphone->format, 2048)));
    EXPECT_EQ(levels, (std::vector<float> { 0, 0, 0 }));
    EXPECT_EQ(transcriberTask().appended, 3);
    EXPECT_EQ(heard->format, audioFormat(16000, 1, QAudioFormat::Int16));
    // A third of the frames, less the last few milliseconds, which wait for the audio after them.
    EXPECT_LE(heard->frames, 2048);
    // At 16000 Hz, 160 frames are 10 milliseconds, the most the converter may still hold back.
    EXPECT_GE(heard->frames, 2048 - 160);
}

TEST_F(TranscriberBackendTest, AMicrophoneWithoutAUsableFormatFailsWithAudioFormat)
{
    // A sample rate of zero makes the format invalid, so there is nothing to convert from.
    microphone->format = audioFormat(0, 1, QAudioFormat::Int16);
    const TranscriberBackend::StartResult result = start(swedish);
    ASSERT_TRUE(result.failure);
    EXPECT_EQ(*result.failure, SpeechError::audioFormat());
    EXPECT_FALSE(microphone->isOpen());
}

TEST_F(TranscriberBackendTest, StopClosesTheMicrophoneAndEndsTheStreamNormally)
{
    ASSERT_FALSE(start(swedish).failure);
    FakeRecognitionTask& task = transcriberTask();
    task.partial(QStringLiteral("nu"));
    backend->stop();
    EXPECT_FALSE(microphone->isOpen());
    EXPECT_TRUE(task.audioEnded);
    EXPECT_TRUE(task.cancelled);
    // The guess made just before the stop is not delivered; stopping drops it instead of handing
    // it to the reader.
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(stream->isFinished());
    EXPECT_FALSE(stream->failure());
}

TEST_F(TranscriberBackendTest, ARecognitionErrorEndsTheStreamWithIt)
{
    ASSERT_FALSE(start(swedish).failure);
    transcriberTask().partial(QStringLiteral("nu"));
    transcriberTask().error(QStringLiteral("decoder failed"));
    // The guess that came before the error is still delivered; the failure marks the end and does
    // not replace earlier updates.
    EXPECT_EQ(updates(), (std::vector<TranscriptUpdate> { { {}, words("nu") } }));
    EXPECT_TRUE(stream->isFinished());
    EXPECT_EQ(stream->failure(), SpeechError::recognizer(QStringLiteral("decoder failed")));
    EXPECT_FALSE(microphone->isOpen());
    EXPECT_FALSE(backend->isRunning());
}
