#include "support/LongScripts.h"
#include "support/QuietAppModel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace velmora;

namespace {

constexpr int scriptCount = 500;
constexpr int wordsPerScript = 5000;

// The model with 500 long scripts loaded from its file, the first selected, and learned paces for
// both languages. Nothing is written afterwards: virtual time never moves.
struct Library : bench::QuietAppModel {
    Library()
    {
        QJsonArray array;
        for (int i = 0; i < scriptCount; ++i)
            array.append(bench::longScript(i, wordsPerScript).toJson());
        QFile file(dir.filePath(QStringLiteral("scripts.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(array).toJson());
        file.close();
        QCoro::waitFor(paceProfile.record(152, QStringLiteral("sv-SE")));
        QCoro::waitFor(paceProfile.record(165, QStringLiteral("en")));
        QCoro::waitFor(model.loadScripts());
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

// Seconds per keystroke of the reference, measured earlier in the same run.
double& referenceSeconds()
{
    static double seconds = 0;
    return seconds;
}

// What the list and the status bar ask of every script on the redraw after a keystroke.
template<typename Values> double redraw(const QList<Script>& scripts, Values&& values)
{
    double sum = 0;
    for (const Script& script : scripts)
        sum += values(script);
    return sum;
}

// The reference: the same values worked out afresh for every script, as Script gives them.
void BM_KeystrokeListValuesReference(benchmark::State& state)
{
    Library& lib = library();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        lib.keystroke();
        benchmark::DoNotOptimize(redraw(lib.model.scripts(), [&](const Script& script) {
            const double pace = lib.model.learnedPaces().value(PaceProfile::languageKey(script.locale()), 140);
            return double(script.wordCount()) + script.estimatedDuration(pace) + pace;
        }));
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    referenceSeconds() = spent.count() / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["scripts"] = scriptCount;
    state.counters["sv_wpm"] = lib.model.learnedPaces().value(QStringLiteral("sv"));
}
BENCHMARK(BM_KeystrokeListValuesReference)->Unit(benchmark::kMillisecond)->Iterations(5);

// The model's memoised values: only the edited script is worked out again.
void BM_KeystrokeListValues(benchmark::State& state)
{
    Library& lib = library();
    const auto values = [&](const Script& script) {
        return double(lib.model.wordCount(script)) + lib.model.readingTime(script) + lib.model.wpm(script);
    };
    // The list as drawn before the keystroke.
    benchmark::DoNotOptimize(redraw(lib.model.scripts(), values));
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        lib.keystroke();
        benchmark::DoNotOptimize(redraw(lib.model.scripts(), values));
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    const double perKeystroke = spent.count() / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    if (referenceSeconds() > 0)
        state.counters["reference_over_memo"] = referenceSeconds() / perKeystroke;
    state.counters["scripts"] = scriptCount;
}
BENCHMARK(BM_KeystrokeListValues)->Unit(benchmark::kMillisecond);

} // namespace
