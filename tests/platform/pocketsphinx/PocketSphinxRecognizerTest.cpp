// ctest-labels: speech-real
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"

#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include "support/QtPrinters.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <mutex>

using namespace velmora;
namespace speech = velmora::test::speech;

namespace {

QStringList wordsOf(const RecognitionTask::Result& result)
{
    return result.transcription.value_or(QString()).split(u' ', Qt::SkipEmptyParts);
}

// One task over the spoken fixture paragraph (its first `seconds`, when given, and then the end
// of the audio) with its text as the vocabulary: every result up to and including the final one
// of the first utterance, in the order reported.
std::vector<RecognitionTask::Result> firstUtterance(
    const PocketSphinxRecognizer::Tuning& tuning, QString* error, std::optional<double> seconds = std::nullopt)
{
    std::optional<QAudioBuffer> audio = speech::spokenParagraph(error);
    if (!audio)
        return {};
    if (seconds) {
        const QByteArray head(audio->constData<char>(), qsizetype(*seconds * 16000) * 2);
        audio = QAudioBuffer(head, audio->format());
    }
    const auto recognizer = PocketSphinxRecognizer::create(
        QLocale(QLocale::English, QLocale::UnitedStates), SpeechModelInventory::installed(), tuning);
    if (!recognizer) {
        *error = QStringLiteral("no English speech model is installed");
        return {};
    }
    const QStringList vocabulary { speech::paragraph() };
    QCoro::Task<std::optional<QString>> preparing = recognizer->prepare(vocabulary, {});
    if (const std::optional<QString> failed = QCoro::waitFor(std::move(preparing))) {
        *error = *failed;
        return {};
    }

    std::mutex mutex;
    std::vector<RecognitionTask::Result> results;
    SpeechRecognizer::Request request;
    request.contextualStrings = vocabulary;
    const std::shared_ptr<RecognitionTask> task
        = recognizer->startTask(request, [&mutex, &results](const RecognitionTask::Result& result) {
              std::lock_guard lock(mutex);
              results.push_back(result);
          });
    for (const QAudioBuffer& buffer : speech::chunks(*audio, seconds ? 0.0 : 1.0))
        task->append(buffer);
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
// there is when the audio ends inside it: the utterance is reported once, from its first word,
// and nothing of the first pass comes with it.
TEST(PocketSphinxRecognizerFirstSpeechTest, IsReportedOnceWhereverItIsDecodedAgain)
{
    struct Case {
        int adaptSlices;
        std::optional<double> seconds; // of the audio; all of it, and a second of silence, if unset
        const char* opening;
    };
    const char* sentence = "every morning the keeper of the old lighthouse";
    for (const Case& c : { Case { 0, {}, sentence }, Case { 25, {}, sentence }, Case { 100000, {}, sentence },
             Case { 100000, 3.5, "every morning the keeper" } }) {
        const int adaptSlices = c.adaptSlices;
        const QStringList opening = QString::fromLatin1(c.opening).split(u' ');
        PocketSphinxRecognizer::Tuning tuning;
        tuning.adaptSlices = adaptSlices;
        QString error;
        const std::vector<RecognitionTask::Result> results = firstUtterance(tuning, &error, c.seconds);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_FALSE(results.empty());
        ASSERT_TRUE(results.back().isFinal) << adaptSlices;
        const QStringList heard = wordsOf(results.back());
        EXPECT_EQ(heard.mid(0, opening.size()), opening) << adaptSlices << ": " << heard.join(u' ').toStdString();
        // The first sentence has 17 words; the first pass and the second together would be twice that.
        EXPECT_LE(heard.size(), 20) << adaptSlices << ": " << heard.join(u' ').toStdString();
    }
}
