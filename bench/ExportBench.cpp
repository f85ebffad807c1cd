#include "PrompterCore/exports/SubtitleExporter.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <map>

using namespace velmora;

namespace {

// A take of `hours` hours read at 150 words per minute: 9,000 words per hour in sentences of
// 7 to 16 words, paragraphs every 60 words, and 500 follower samples per hour, a few of them
// pointing back as a follower's corrections do.
struct Take {
    TokenizedScript script;
    std::vector<AlignmentSample> samples;
};

const Take& takeOf(int hours)
{
    static std::map<int, Take> takes;
    auto found = takes.find(hours);
    if (found != takes.end())
        return found->second;
    const QStringList words = QStringLiteral("hej och välkommen det här är en teleprompter som följer dig start voice "
                                             "following and read this text out loud at your own pace breathe calm")
                                  .split(u' ');
    const int wordCount = 9000 * hours;
    QString text;
    quint32 seed = 2024;
    int sentence = 0;
    for (int i = 0; i < wordCount; ++i) {
        seed = seed * 1664525u + 1013904223u;
        text += words[int((seed >> 8) % quint32(words.size()))];
        if (++sentence >= 7 + int((seed >> 20) % 10)) {
            sentence = 0;
            text += (i % 60 < 10) ? QStringLiteral(".\n\n") : QStringLiteral(". ");
        } else {
            text += u' ';
        }
    }
    Take take { TokenizedScript(text), {} };
    const int sampleCount = 500 * hours;
    const double seconds = 3600.0 * hours;
    for (int k = 0; k < sampleCount; ++k) {
        const qsizetype token = qsizetype(double(k + 1) / sampleCount * (take.script.size() - 1));
        take.samples.push_back({ seconds * (k + 1) / sampleCount, k % 50 == 49 ? token - 40 : token });
    }
    return takes.emplace(hours, std::move(take)).first->second;
}

// An export runs once after a take, on data that is no longer in the processor's caches. A
// one-hour take fits in them and a ten-hour one does not, so repeated runs on warm caches would
// compare a cached export with an uncached one; every run starts on cold caches instead.
void evictCaches(benchmark::State& state)
{
    static std::vector<char> sweep(64 << 20);
    state.PauseTiming();
    for (size_t i = 0; i < sweep.size(); i += 64)
        sweep[i] = char(sweep[i] + 1);
    benchmark::ClobberMemory();
    state.ResumeTiming();
}

// The reference: the same anchors, but every token searches them from the first again.
SubtitleExporter::TokenTimes rescanningTokenTimes(qsizetype tokenCount, const std::vector<AlignmentSample>& samples)
{
    std::vector<AlignmentSample> sorted = samples;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const AlignmentSample& a, const AlignmentSample& b) { return a.time < b.time; });
    std::vector<AlignmentSample> anchors;
    for (const AlignmentSample& s : sorted) {
        if (s.tokenIndex >= 0 && (anchors.empty() || s.tokenIndex > anchors.back().tokenIndex))
            anchors.push_back(s);
    }
    SubtitleExporter::TokenTimes times(static_cast<size_t>(tokenCount));
    for (qsizetype i = 0; i < tokenCount && !anchors.empty() && i <= anchors.back().tokenIndex; ++i) {
        size_t j = 0;
        while (j + 1 < anchors.size() && anchors[j].tokenIndex < i)
            ++j;
        if (j == 0 || anchors[j].tokenIndex == i) {
            times[size_t(i)] = anchors[j].time;
            continue;
        }
        const AlignmentSample& a = anchors[j - 1];
        const AlignmentSample& b = anchors[j];
        const double fraction = double(i - a.tokenIndex) / double(b.tokenIndex - a.tokenIndex);
        times[size_t(i)] = a.time + (b.time - a.time) * fraction;
    }
    return times;
}

void BM_ExportTake(benchmark::State& state)
{
    const Take& take = takeOf(int(state.range(0)));
    for (auto _ : state) {
        evictCaches(state);
        const QString srt = SubtitleExporter::srt(take.script, take.samples, 42);
        benchmark::DoNotOptimize(srt.size());
    }
    state.SetItemsProcessed(state.iterations() * take.script.size());
    state.counters["tokens"] = double(take.script.size());
    state.counters["anchors"] = double(take.samples.size());
}
BENCHMARK(BM_ExportTake)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ExportTakeRescanReference(benchmark::State& state)
{
    const Take& take = takeOf(int(state.range(0)));
    if (rescanningTokenTimes(take.script.size(), take.samples)
        != SubtitleExporter::tokenTimes(take.script.size(), take.samples)) {
        state.SkipWithError("the reference times differ from the exporter's");
        return;
    }
    for (auto _ : state) {
        evictCaches(state);
        const auto times = rescanningTokenTimes(take.script.size(), take.samples);
        const QString srt = SubtitleExporter::srt(SubtitleExporter::cuesFromTimes(take.script, times, 42));
        benchmark::DoNotOptimize(srt.size());
    }
    state.SetItemsProcessed(state.iterations() * take.script.size());
    state.counters["tokens"] = double(take.script.size());
    state.counters["anchors"] = double(take.samples.size());
}
BENCHMARK(BM_ExportTakeRescanReference)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
