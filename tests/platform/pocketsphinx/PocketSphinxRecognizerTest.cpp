// ctest-labels: speech-real
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include "platform/pocketsphinx/NgramModelBuilder.h"
#include "platform/pocketsphinx/PocketSphinxDecoder.h"

#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include "support/QtPrinters.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace velmora;
namespace speech = velmora::test::speech;

namespace {

QStringList wordsOf(const RecognitionTask::Result& result)
{
    return result.transcription.value_or(QString()).split(u' ', Qt::SkipEmptyParts);
}

// An English recogniser ready for `vocabulary`; null, with `error` set, when it cannot be.
std::unique_ptr<PocketSphinxRecognizer> preparedRecognizer(
    const PocketSphinxRecognizer::Tuning& tuning, const QStringList& vocabulary, QString* error)
{
    auto recognizer = PocketSphinxRecognizer::create(
        QLocale(QLocale::English, QLocale::UnitedStates), SpeechModelInventory::installed(), tuning);
    if (!recognizer) {
        *error = QStringLiteral("no English speech model is installed");
        return nullptr;
    }
    QCoro::Task<std::optional<QString>> preparing = recognizer->prepare(vocabulary, {});
    if (const std::optional<QString> failed = QCoro::waitFor(std::move(preparing))) {
        *error = *failed;
        return nullptr;
    }
    return recognizer;
}

// One task over the spoken fixture paragraph (its first `seconds`, when given, and then the end
// of the audio) with its text as the vocabulary: every result up to and including the final one
// of the first utterance, in the order reported, and in `at` the seconds of audio given when each
// came.
std::vector<RecognitionTask::Result> firstUtterance(const PocketSphinxRecognizer::Tuning& tuning, QString* error,
    std::optional<double> seconds = std::nullopt, std::vector<double>* at = nullptr)
{
    std::optional<QAudioBuffer> audio = speech::spokenParagraph(error);
    if (!audio)
        return {};
    if (seconds) {
        const QByteArray head(audio->constData<char>(), qsizetype(*seconds * 16000) * 2);
        audio = QAudioBuffer(head, audio->format());
    }
    const QStringList vocabulary { speech::paragraph() };
    const auto recognizer = preparedRecognizer(tuning, vocabulary, error);
    if (!recognizer)
        return {};

    std::mutex mutex;
    std::vector<RecognitionTask::Result> results;
    double given = 0;
    SpeechRecognizer::Request request;
    request.contextualStrings = vocabulary;
    const std::shared_ptr<RecognitionTask> task
        = recognizer->startTask(request, [&](const RecognitionTask::Result& result) {
              std::lock_guard lock(mutex);
              results.push_back(result);
              if (at)
                  at->push_back(given);
          });
    for (const QAudioBuffer& buffer : speech::chunks(*audio, seconds ? 0.0 : 1.0)) {
        task->append(buffer);
        // Timed by the audio: each chunk is decoded before the next comes.
        if (at) {
            recognizer->waitForIdle();
            std::lock_guard lock(mutex);
            given += buffer.duration() / 1e6;
        }
    }
    task->endAudio();
    recognizer->waitForIdle();
    std::lock_guard lock(mutex);
    return results;
}

struct SettlingCase {
    const char* name;
    int settleSlices;
    bool settlesInsideTheUtterance;
};

class PocketSphinxRecognizerTest : public testing::TestWithParam<SettlingCase> { };

} // namespace

// Words the recogniser says it stands by come back at the head of every later result of the
// utterance, its final reading included, and more of them settle as the speaker goes on; a
// recogniser tuned to settle nothing says nothing about it.
TEST_P(PocketSphinxRecognizerTest, SettledWordsHeadEveryLaterResult)
{
    const SettlingCase& c = GetParam();
    PocketSphinxRecognizer::Tuning tuning;
    tuning.settleSlices = c.settleSlices;
    QString error;
    const std::vector<RecognitionTask::Result> results = firstUtterance(tuning, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GE(results.size(), 2u);
    ASSERT_TRUE(results.back().isFinal);
    EXPECT_FALSE(results.back().error);

    int settledBeforeTheEnd = 0;
    for (size_t i = 0; i + 1 < results.size(); ++i) {
        const RecognitionTask::Result& partial = results[i];
        ASSERT_FALSE(partial.isFinal);
        if (!c.settlesInsideTheUtterance) {
            EXPECT_FALSE(partial.settledWords) << "result " << i;
            continue;
        }
        ASSERT_TRUE(partial.settledWords) << "result " << i;
        const QStringList settled = wordsOf(partial).first(*partial.settledWords);
        EXPECT_GE(*partial.settledWords, settledBeforeTheEnd) << "settled words were taken back at " << i;
        settledBeforeTheEnd = *partial.settledWords;
        for (size_t later = i + 1; later < results.size(); ++later)
            EXPECT_EQ(wordsOf(results[later]).mid(0, settled.size()), settled) << "result " << later << " after " << i;
    }
    if (c.settlesInsideTheUtterance) {
        EXPECT_GE(settledBeforeTheEnd, 3) << "nothing settled before the pause";
        EXPECT_GE(wordsOf(results.back()).size(), qsizetype(settledBeforeTheEnd));
    }
}

INSTANTIATE_TEST_SUITE_P(Tunings, PocketSphinxRecognizerTest,
    testing::Values(SettlingCase { "settling", 4, true }, SettlingCase { "atTheEndOnly", 0, false }),
    [](const testing::TestParamInfo<SettlingCase>& tested) { return std::string(tested.param.name); });

// The first speech a recogniser hears is decoded a second time once the speaker's cepstral mean
// is learnt, from part of the utterance or, when that is longer, from all of it, or from what
// there is when the audio ends inside it; a shorter stretch of it may be decoded again before,
// with the mean learnt from that. Whichever way, the utterance is reported once, from its first
// word, and nothing of the first pass comes with it.
TEST(PocketSphinxRecognizerFirstSpeechTest, IsReportedOnceWhereverItIsDecodedAgain)
{
    struct Case {
        int adaptSlices;
        int earlyAdaptSlices;
        std::optional<double> seconds; // of the audio; all of it, and a second of silence, if unset
        const char* opening;
    };
    const char* sentence = "every morning the keeper of the old lighthouse";
    for (const Case& c : { Case { 0, 0, {}, sentence }, Case { 25, 0, {}, sentence }, Case { 25, 15, {}, sentence },
             Case { 100000, 0, {}, sentence }, Case { 100000, 15, {}, sentence },
             Case { 100000, 0, 3.5, "every morning the keeper" },
             Case { 100000, 15, 3.5, "every morning the keeper" } }) {
        const std::string name = std::to_string(c.adaptSlices) + "/" + std::to_string(c.earlyAdaptSlices);
        const QStringList opening = QString::fromLatin1(c.opening).split(u' ');
        PocketSphinxRecognizer::Tuning tuning;
        tuning.adaptSlices = c.adaptSlices;
        tuning.earlyAdaptSlices = c.earlyAdaptSlices;
        QString error;
        const std::vector<RecognitionTask::Result> results = firstUtterance(tuning, &error, c.seconds);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_FALSE(results.empty());
        ASSERT_TRUE(results.back().isFinal) << name;
        const QStringList heard = wordsOf(results.back());
        EXPECT_EQ(heard.mid(0, opening.size()), opening) << name << ": " << heard.join(u' ').toStdString();
        // The first sentence has 17 words; the first pass and the second together would be twice that.
        EXPECT_LE(heard.size(), 20) << name << ": " << heard.join(u' ').toStdString();
    }
}

// Decoding a shorter stretch of the first speech again first lets its words settle while the
// speaker reads on, where otherwise nothing comes before the whole stretch has been heard.
TEST(PocketSphinxRecognizerFirstSpeechTest, ItsFirstWordsSettleBeforeTheWholeStretchIsHeard)
{
    struct Case {
        int earlyAdaptSlices;
        double earliest; // seconds of audio before which no word may settle
        double latest; // and by which one has
    };
    for (const Case& c : { Case { 0, 2.5, 3.5 }, Case { 15, 1.5, 2.0 } }) {
        PocketSphinxRecognizer::Tuning tuning;
        tuning.adaptSlices = 25;
        tuning.earlyAdaptSlices = c.earlyAdaptSlices;
        QString error;
        std::vector<double> at;
        const std::vector<RecognitionTask::Result> results = firstUtterance(tuning, &error, std::nullopt, &at);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(at.size(), results.size());
        std::optional<double> settled;
        for (size_t i = 0; i < results.size() && !settled; ++i) {
            if (results[i].settledWords.value_or(0) > 0)
                settled = at[i];
        }
        ASSERT_TRUE(settled) << c.earlyAdaptSlices;
        EXPECT_GE(*settled, c.earliest) << c.earlyAdaptSlices;
        EXPECT_LE(*settled, c.latest) << c.earlyAdaptSlices;
    }
}

// The decoder takes another language model between utterances, as often as it is given one, and
// hears only that model's words from then on; a model it cannot read leaves the last one in use.
TEST(PocketSphinxDecoderTest, TakesAnotherLanguageModelBetweenUtterances)
{
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenParagraph(&error);
    ASSERT_TRUE(audio) << error.toStdString();
    const std::optional<SpeechModelInventory::Model> model
        = SpeechModelInventory::installed().find(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(model) << "no English speech model is installed";

    QTemporaryDir folder;
    const auto writeModel = [&folder](const char* name, const char* text) {
        NgramModelBuilder builder;
        builder.addFragment(QString::fromLatin1(text).split(u' '));
        QFile file(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(builder.arpa()) > 0);
        return file.fileName();
    };
    const QString script = writeModel("script.arpa", "every morning the keeper of the old lighthouse");
    const QString numbers = writeModel("numbers.arpa", "one two three four five six seven");
    // A dictionary of just the two models' words: the decoder loads it quickly.
    const QStringList scriptWords = QStringLiteral("every morning the keeper of the old lighthouse").split(u' ');
    const QStringList numberWords = QStringLiteral("one two three four five six seven").split(u' ');
    QFile full(model->dictionary);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QByteArray entries;
    while (!full.atEnd()) {
        const QByteArray line = full.readLine();
        const QString word = QString::fromUtf8(line.left(line.indexOf(' '))).section(u'(', 0, 0);
        if (scriptWords.contains(word) || numberWords.contains(word))
            entries += line;
    }
    QFile small(folder.filePath(QStringLiteral("small.dict")));
    ASSERT_TRUE(small.open(QIODevice::WriteOnly) && small.write(entries) > 0);
    small.close();
    std::unique_ptr<PocketSphinxDecoder> decoder
        = PocketSphinxDecoder::create({ model->acousticModel, small.fileName(), script }, {}, &error);
    ASSERT_TRUE(decoder) << error.toStdString();

    // The first three seconds of the paragraph, "every morning the keeper of the old ...".
    const auto decode = [&decoder, &audio] {
        const std::vector<std::int16_t> samples(audio->constData<std::int16_t>(),
            audio->constData<std::int16_t>() + std::min<qsizetype>(audio->sampleCount(), 3 * 16000));
        EXPECT_TRUE(decoder->startUtterance());
        EXPECT_TRUE(decoder->process(samples.data(), samples.size()));
        EXPECT_TRUE(decoder->endUtterance());
        return decoder->hypothesis().split(u' ', Qt::SkipEmptyParts);
    };
    const auto within = [](const QStringList& heard, const QStringList& words) {
        return !heard.isEmpty()
            && std::all_of(heard.begin(), heard.end(), [&words](const QString& w) { return words.contains(w); });
    };

    EXPECT_TRUE(within(decode(), scriptWords));
    for (const QString& path : { numbers, script, numbers }) {
        ASSERT_TRUE(decoder->useLanguageModel(path));
        EXPECT_TRUE(within(decode(), path == numbers ? numberWords : scriptWords)) << path.toStdString();
    }
    EXPECT_FALSE(decoder->useLanguageModel(folder.filePath(QStringLiteral("missing.arpa"))));
    EXPECT_TRUE(within(decode(), numberWords));
    // Not while an utterance goes on.
    ASSERT_TRUE(decoder->startUtterance());
    EXPECT_FALSE(decoder->useLanguageModel(script));
}

namespace {

// Three readings of different scripts at once, as in a room where people talk: 45 s of speech
// in which the decoder hears no pause.
std::optional<QAudioBuffer> roomTalk(QString* error)
{
    QTemporaryDir dir;
    QStringList voices;
    const std::pair<const char*, const char*> readings[]
        = { { "river-bakery.txt", "en-us" }, { "harbour-walk.txt", "en-gb" }, { "repair-cafe.txt", "en-us+m3" } };
    for (const auto& [script, voice] : readings) {
        const QString wav = dir.filePath(QString::fromLatin1(script) + QStringLiteral(".wav"));
        if (!speech::run(QStringLiteral("espeak-ng"),
                { QStringLiteral("-v"), QString::fromLatin1(voice), QStringLiteral("-w"), wav, QStringLiteral("-f"),
                    QStringLiteral(VELMORA_FIXTURES_DIR "/speech/") + QString::fromLatin1(script) },
                error))
            return std::nullopt;
        voices.append(wav);
    }
    const QString out = dir.filePath(QStringLiteral("room.wav"));
    if (!speech::sox(QStringList { QStringLiteral("-m") } + voices
                + QStringList { QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                    QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), out, QStringLiteral("trim"),
                    QStringLiteral("0"), QStringLiteral("45") },
            error))
        return std::nullopt;
    return WavFile::read(out, error);
}

} // namespace

// Talk that never pauses still ends in utterances of a bounded length, each with its final words,
// as the session expects of a pause: held open, one utterance gave no final words at all and
// grew the decoder's tables for as long as the talk went on.
TEST(PocketSphinxRecognizerUtteranceTest, EndsWhereTheTalkNeverPauses)
{
    QString error;
    const std::optional<QAudioBuffer> audio = roomTalk(&error);
    ASSERT_TRUE(audio) << error.toStdString();
    const QStringList vocabulary { speech::paragraph() };
    const auto recognizer = preparedRecognizer({}, vocabulary, &error);
    ASSERT_TRUE(recognizer) << error.toStdString();

    SpeechRecognizer::Request request;
    request.contextualStrings = vocabulary;
    std::mutex mutex;
    std::vector<double> finals; // seconds of audio given when each final result came
    QStringList heard;
    double given = 0;
    const auto handler = [&](const RecognitionTask::Result& result) {
        std::lock_guard lock(mutex);
        if (!result.isFinal)
            return;
        finals.push_back(given);
        heard += wordsOf(result);
    };
    std::shared_ptr<RecognitionTask> task = recognizer->startTask(request, handler);
    size_t taken = 0;
    for (const QAudioBuffer& buffer : speech::chunks(*audio, 0.0)) {
        // As the session does: a new task once the last one has given its final words.
        if (std::lock_guard lock(mutex); finals.size() > taken) {
            taken = finals.size();
            task->cancel();
            task = recognizer->startTask(request, handler);
        }
        task->append(buffer);
        recognizer->waitForIdle();
        std::lock_guard lock(mutex);
        given += buffer.duration() / 1e6;
    }
    task->cancel();
    recognizer->waitForIdle();

    const double longest = double(PocketSphinxRecognizer::maximumUtteranceSamples) / 16000;
    std::lock_guard lock(mutex);
    ASSERT_GE(finals.size(), 2u) << "final results came at " << testing::PrintToString(finals);
    double last = 0;
    for (const double at : finals) {
        EXPECT_LE(at - last, longest + 1.0) << testing::PrintToString(finals);
        last = at;
    }
    EXPECT_GE(heard.size(), 40) << heard.join(u' ').toStdString();
}
