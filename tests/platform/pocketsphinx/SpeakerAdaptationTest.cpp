// ctest-labels: speech-real
#include "platform/pocketsphinx/SpeakerAdaptation.h"

#include "platform/audio/AudioConversion.h"
#include "platform/pocketsphinx/EspeakPhonemizer.h"
#include "platform/pocketsphinx/PocketSphinxDecoder.h"
#include "platform/pocketsphinx/PronouncingDictionary.h"
#include "platform/pocketsphinx/ScriptLanguageModel.h"
#include "platform/speech/SpeechModelInventory.h"

#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include "support/QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace velmora;
namespace speech = velmora::test::speech;

namespace {

// `text` spoken by the espeak-ng `voice` at `wordsPerMinute`, as 16 kHz samples; empty, with
// `error` set, when a tool failed.
std::vector<std::int16_t> spoken(const QString& voice, int wordsPerMinute, const QString& text, QString* error)
{
    const std::optional<QAudioBuffer> audio = speech::spoken(voice, wordsPerMinute, { text }, error);
    return audio ? AudioConversion::toMonoInt16(*audio) : std::vector<std::int16_t>();
}

QStringList wordsOf(const std::vector<PocketSphinxDecoder::Word>& words)
{
    QStringList out;
    for (const PocketSphinxDecoder::Word& word : words)
        out.append(word.text);
    return out;
}

// A voice far from the model's, reading the mountain script sentence by sentence, and a decoder
// for that script as the recogniser builds it.
class SpeakerAdaptationTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<SpeechModelInventory::Model> found
            = SpeechModelInventory::installed().find(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(found) << "no English speech model is installed";
        model = *found;
        QFile file(QStringLiteral(VELMORA_FIXTURES_DIR "/speech/mountain-station.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        script = QString::fromUtf8(file.readAll()).simplified();
        sentences = script.split(QRegularExpression(QStringLiteral("(?<=[.!?]) ")), Qt::SkipEmptyParts);
        ASSERT_GE(sentences.size(), 10);

        const auto dictionary = PronouncingDictionary::load(model.dictionary);
        ASSERT_TRUE(dictionary);
        const EspeakPhonemizer phonemizer(QStringLiteral("en-us"), dictionary->phones());
        const ScriptLanguageModel language = ScriptLanguageModel::build({ script }, *dictionary, &phonemizer);
        ASSERT_TRUE(folder.isValid());
        dictionaryPath = folder.filePath(QStringLiteral("script.dict"));
        const QString arpa = folder.filePath(QStringLiteral("script.arpa"));
        for (const auto& [path, text] :
            { std::pair { dictionaryPath, language.dictionaryText() }, std::pair { arpa, language.arpaText() } }) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
        }
        QString error;
        decoder = PocketSphinxDecoder::create(
            { model.acousticModel, dictionaryPath, arpa }, { 12.0, std::nullopt, 14.0, 5 }, &error);
        ASSERT_TRUE(decoder) << error.toStdString();
    }

    // The decoder's words for one utterance of speech.
    QStringList decode(const std::vector<std::int16_t>& samples)
    {
        EXPECT_TRUE(decoder->startUtterance());
        EXPECT_TRUE(decoder->process(samples.data(), samples.size()));
        EXPECT_TRUE(decoder->endUtterance());
        return wordsOf(decoder->words());
    }

    SpeechModelInventory::Model model;
    QString script;
    QStringList sentences;
    QTemporaryDir folder;
    QString dictionaryPath;
    std::unique_ptr<PocketSphinxDecoder> decoder;
};

} // namespace

// After four sentences, estimated from the words the decoder heard in them (with their
// mistakes), the transform makes the decoder hear the same voice's other sentences better: a
// quarter fewer word errors at least (about half, from 12 % to 6 %, as measured).
TEST_F(SpeakerAdaptationTest, AVoiceIsHeardBetterAfterAFewOfItsSentences)
{
    QString error;
    std::vector<std::vector<std::int16_t>> audio;
    for (const QString& sentence : sentences) {
        audio.push_back(spoken(QStringLiteral("en-gb+f2"), 170, sentence, &error));
        ASSERT_FALSE(audio.back().empty()) << error.toStdString();
    }
    constexpr size_t heard = 4;
    std::vector<SpeakerAdaptation::Utterance> utterances;
    for (size_t i = 0; i < heard; ++i)
        utterances.push_back({ audio[i], decode(audio[i]) });
    const auto errorOfTheRest = [&] {
        QStringList reference;
        QStringList words;
        for (size_t i = heard; i < audio.size(); ++i) {
            reference.append(sentences[qsizetype(i)]);
            words += decode(audio[i]);
        }
        return speech::wordErrorRate(reference, words);
    };
    const double before = errorOfTheRest();

    const auto adaptation = SpeakerAdaptation::create(model.acousticModel, SpeakerAdaptation::installedTools(), &error);
    ASSERT_TRUE(adaptation) << error.toStdString();
    const std::optional<QString> transform = adaptation->estimate(utterances, dictionaryPath, &error);
    ASSERT_TRUE(transform) << error.toStdString();
    ASSERT_TRUE(decoder->adaptTo(*transform));
    const double after = errorOfTheRest();

    EXPECT_GT(before, 0.08) << "the voice is heard well enough already; the test shows nothing";
    EXPECT_LT(after, before * 0.75) << "word error " << before << " before, " << after << " after";
    RecordProperty("wordErrorBefore", QString::number(before).toStdString());
    RecordProperty("wordErrorAfter", QString::number(after).toStdString());
}

// Adapting fails with a reason, and nothing else happens, when a program or a model file is
// missing, the mixture weights are in a form it cannot read, or no utterance's words could be
// aligned with its audio.
TEST_F(SpeakerAdaptationTest, FailsWithAReason)
{
    QString error;
    EXPECT_FALSE(SpeakerAdaptation::create(model.acousticModel, {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not installed"))) << error.toStdString();

    const SpeakerAdaptation::Tools tools = SpeakerAdaptation::installedTools();
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    error.clear();
    EXPECT_FALSE(SpeakerAdaptation::create(copy.path(), tools, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("has no mdef"))) << error.toStdString();

    // The model's files, but its weights neither in full nor quantised as PocketSphinx writes.
    const QDir source(model.acousticModel);
    for (const QString& name : source.entryList(QDir::Files)) {
        if (name != QLatin1String("sendump") && name != QLatin1String("mixture_weights")) {
            ASSERT_TRUE(QFile::copy(source.filePath(name), QDir(copy.path()).filePath(name)));
        }
    }
    QFile garbage(QDir(copy.path()).filePath(QStringLiteral("sendump")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray("\x05\x00\x00\x00titl", 8));
    garbage.close();
    error.clear();
    EXPECT_FALSE(SpeakerAdaptation::create(copy.path(), tools, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("mixture weights"))) << error.toStdString();

    // A second of speech cannot hold the words of a whole sentence.
    const auto adaptation = SpeakerAdaptation::create(model.acousticModel, tools, &error);
    ASSERT_TRUE(adaptation) << error.toStdString();
    std::vector<std::int16_t> second = spoken(QStringLiteral("en-us"), 150, QStringLiteral("snow"), &error);
    ASSERT_FALSE(second.empty()) << error.toStdString();
    second.resize(16000);
    const QStringList tooMany = ScriptLanguageModel::wordsOf(sentences[1]);
    error.clear();
    EXPECT_FALSE(adaptation->estimate({ { second, tooMany } }, dictionaryPath, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("matched"))) << error.toStdString();
    error.clear();
    EXPECT_FALSE(adaptation->estimate({}, dictionaryPath, &error));
    EXPECT_FALSE(error.isEmpty());
}
