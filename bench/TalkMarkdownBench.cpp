/*
 * Measures parsing a long talk again after one keystroke, alone and followed by a reconcile
 * against the slides from before it. The edited text and the old slides are built once by edit()
 * and only read afterwards, so the three benchmarks work on the same input. The last one times the
 * two steps separately within each pass and reports their ratio.
 */
#include "PrompterCore/documents/TalkMarkdown.h"

#include "support/LongTalk.h"

#include "platform/clock/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <chrono>

using namespace velmora;

namespace {

struct Edit {
    QList<Slide> before;
    QString after; // the text after one keystroke in the middle slide's script
};

const Edit& edit()
{
    static const Edit e = [] {
        VirtualClock clock;
        const QString text = bench::longTalkText();
        const qsizetype middle = text.indexOf(QStringLiteral("# Bild 150 "));
        // The search starts at the heading found above, so it meets that slide's own marker.
        // Adding 10 passes the marker's four characters and lands six further on, inside the
        // script, leaving the heading as it was.
        const qsizetype at = text.indexOf(QStringLiteral("???\n"), middle) + 10;
        QString after = text;
        after.insert(at, u'x');
        return Edit { TalkMarkdown::parse(text, std::nullopt, clock).slides, after };
    }();
    return e;
}

void BM_TalkParse(benchmark::State& state)
{
    VirtualClock clock;
    for (auto _ : state) {
        const Talk talk = TalkMarkdown::parse(edit().after, QStringLiteral("Titel"), clock);
        benchmark::DoNotOptimize(talk.slides.size());
    }
    state.counters["slides"] = double(edit().before.size());
}
BENCHMARK(BM_TalkParse)->Unit(benchmark::kMicrosecond);

void BM_TalkParseAndReconcile(benchmark::State& state)
{
    VirtualClock clock;
    for (auto _ : state) {
        Talk talk = TalkMarkdown::parse(edit().after, QStringLiteral("Titel"), clock);
        // Just the freshly parsed slides are moved in; the old ones stay const, so each pass
        // reconciles against the same list.
        talk.slides = TalkMarkdown::reconcile(std::move(talk.slides), edit().before);
        benchmark::DoNotOptimize(talk.slides.size());
    }
    state.counters["slides"] = double(edit().before.size());
}
BENCHMARK(BM_TalkParseAndReconcile)->Unit(benchmark::kMicrosecond);

// The reconcile's own cost beside the parse it follows, both timed in the same iterations.
void BM_TalkReconcileOverParse(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    VirtualClock clock;
    std::chrono::duration<double, std::micro> parsing { 0 };
    std::chrono::duration<double, std::micro> reconciling { 0 };
    for (auto _ : state) {
        const auto start = Clock::now();
        Talk talk = TalkMarkdown::parse(edit().after, QStringLiteral("Titel"), clock);
        const auto parsed = Clock::now();
        talk.slides = TalkMarkdown::reconcile(std::move(talk.slides), edit().before);
        const auto done = Clock::now();
        benchmark::DoNotOptimize(talk.slides.size());
        parsing += parsed - start;
        reconciling += done - parsed;
    }
    const double n = double(state.iterations());
    state.counters["parse_us"] = parsing.count() / n;
    state.counters["reconcile_us"] = reconciling.count() / n;
    // Both sums cover the same passes, so no division by n is needed: 50 µs of reconciling against
    // 1,000 µs of parsing gives 0.05.
    state.counters["reconcile_per_parse"] = reconciling.count() / parsing.count();
}
BENCHMARK(BM_TalkReconcileOverParse)->Unit(benchmark::kMicrosecond);

} // namespace
