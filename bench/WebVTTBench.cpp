/*
 * Times the WebVTT check on generated cue texts of two sizes, so that growth with length shows.
 * The text is built before the timed loop, which leaves the check alone in the figures.
 */
#include "app/publishing/CorvaneWebVTT.h"

#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// WebVTT of numbered cues, a second apart, until the text holds `bytes` characters.
QString cuesOf(qsizetype bytes)
{
    QString text = QStringLiteral("WEBVTT\n\n");
    // The size is tested before a cue is added, so the text ends on a whole cue, at or slightly
    // past the wanted length. For i = 3725 the start is 01:02:05.000.
    for (int i = 0; text.size() < bytes; ++i) {
        const int minutes = (i / 60) % 60;
        const int hours = i / 3600;
        const QString start = QStringLiteral("%1:%2:%3.000")
                                  .arg(hours, 2, 10, QLatin1Char('0'))
                                  .arg(minutes, 2, 10, QLatin1Char('0'))
                                  .arg(i % 60, 2, 10, QLatin1Char('0'));
        // Ending at .900 leaves a tenth of a second before the next cue, so none overlap.
        const QString end = QStringLiteral("%1:%2:%3.900")
                                .arg(hours, 2, 10, QLatin1Char('0'))
                                .arg(minutes, 2, 10, QLatin1Char('0'))
                                .arg(i % 60, 2, 10, QLatin1Char('0'));
        text += QString::number(i + 1) + QLatin1Char('\n') + start + QStringLiteral(" --> ") + end
            + QStringLiteral(" align:start\nHej och välkommen till lektionen\n\n");
    }
    return text;
}

void checkCues(benchmark::State& state, qsizetype bytes)
{
    const QString text = cuesOf(bytes);
    for (auto _ : state) {
        auto problem = CorvaneWebVTT::problem(text);
        benchmark::DoNotOptimize(problem);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// The reference: 100 KiB of cues.
void BM_WebVTTCheck100KiB(benchmark::State& state)
{
    checkCues(state, 100 * 1024);
}

// Target: at most 12 times the reference (the check is linear in the text).
void BM_WebVTTCheck1MiB(benchmark::State& state)
{
    checkCues(state, 1024 * 1024);
}

} // namespace

BENCHMARK(BM_WebVTTCheck100KiB)->Unit(benchmark::kMicrosecond);
// This text is 10.24 times as long as the reference, so linear growth stays within the target of
// 12.
BENCHMARK(BM_WebVTTCheck1MiB)->Unit(benchmark::kMicrosecond);
