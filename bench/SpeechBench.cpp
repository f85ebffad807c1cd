#include "PrompterCore/text/TokenizedScript.h"
#include "platform/pocketsphinx/PocketSphinxRecognizer.h"
#include "tests/PrompterCore/speech/SpeechAudioFixture.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <QCoro/QCoroTask>

using namespace velmora;
namespace speech = velmora::test::speech;

namespace {

// The fixture paragraph spoken by espeak-ng, in 100 ms buffers with a pause at the end.
struct SpokenParagraph {
    std::vector<QAudioBuffer> buffers;
    double seconds = 0;
    QStringList vocabulary;
};

const SpokenParagraph* spokenParagraph()
{
    static const std::optional<SpokenParagraph> audio = []() -> std::optional<SpokenParagraph> {
        QString error;
        const std::optional<QAudioBuffer> wav = speech::spokenParagraph(&error);
        if (!wav) {
            qWarning("%s", qPrintable(error));
            return std::nullopt;
        }
        SpokenParagraph out;
        out.buffers = speech::chunks(*wav, 1.5);
        out.seconds = double(out.buffers.size()) / 10.0;
        out.vocabulary = TokenizedScript(speech::paragraph()).recognitionContext(100);
        return out;
    }();
    return audio ? &*audio : nullptr;
}

// Real-time factor of the generic model, measured first in the same run: the reference.
double genericRealTimeFactor = 0;

// Decodes every buffer, starting a new task after each final result as the back end does.
void decodeAll(PocketSphinxRecognizer& recognizer, const SpeechRecognizer::Request& request,
    const std::vector<QAudioBuffer>& buffers)
{
    const auto ignore = [](const RecognitionTask::Result&) {};
    std::shared_ptr<RecognitionTask> task = recognizer.startTask(request, ignore);
    for (const QAudioBuffer& buffer : buffers)
        task->append(buffer);
    recognizer.waitForIdle();
    while (!recognizer.isIdle()) {
        task->cancel();
        task = recognizer.startTask(request, ignore);
        recognizer.waitForIdle();
    }
    task->cancel();
    recognizer.waitForIdle();
}

// Real-time factor (decoding time over audio time) of the recogniser on the spoken paragraph,
// with a language model from the script, or the generic one when `withScript` is false.
void recognizerRealTimeFactor(benchmark::State& state, bool withScript)
{
    const SpokenParagraph* audio = spokenParagraph();
    auto recognizer = PocketSphinxRecognizer::create(
        QLocale(QLocale::English, QLocale::UnitedStates), SpeechModelInventory::installed());
    if (!audio || !recognizer) {
        state.SkipWithError("no synthetic speech or no English speech model");
        return;
    }
    SpeechRecognizer::Request request;
    if (withScript)
        request.contextualStrings = audio->vocabulary;
    if (auto error = QCoro::waitFor(recognizer->prepare(request.contextualStrings, {}))) {
        state.SkipWithError(qPrintable(*error));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        decodeAll(*recognizer, request, audio->buffers);
    const double factor = double(timer.nsecsElapsed()) / 1e9 / (audio->seconds * double(state.iterations()));

    state.counters["RTF"] = factor;
    state.counters["audio_s"] = audio->seconds;
    if (!withScript)
        genericRealTimeFactor = factor;
    else if (genericRealTimeFactor > 0)
        state.counters["generic_RTF_ratio"] = genericRealTimeFactor / factor;
}

void BM_RecognizerGenericModel(benchmark::State& state)
{
    recognizerRealTimeFactor(state, false);
}

void BM_RecognizerScriptModel(benchmark::State& state)
{
    recognizerRealTimeFactor(state, true);
}

} // namespace

// The generic model is the reference; the script model should decode several times faster and
// below a real-time factor of 0.25 (the decoder uses one core).
BENCHMARK(BM_RecognizerGenericModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RecognizerScriptModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
