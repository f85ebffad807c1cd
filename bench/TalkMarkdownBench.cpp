#include "PrompterCore/documents/TalkMarkdown.h"

#include "platform/clock/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <chrono>

using namespace velmora;

namespace {

// A talk of 300 slides as the editor holds it: headings, points, pictures, scripts of about 60
// words and keyword lists, in a fixed mix.
QString talkText()
{
    const QStringList words
        = QStringLiteral("hej och välkommen det här är en talk som följer dig andas lugnt in och ut "
                         "medan du räknar till fyra och sex varje dag blir det lättare")
              .split(u' ');
    QStringList slides;
    quint32 seed = 300;
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 300; ++i) {
        QStringList lines { QStringLiteral("# Bild %1 om %2").arg(i).arg(words[next(words.size())]) };
        switch (i % 4) {
        case 0:
            lines << QStringLiteral("- Första punkten") << QStringLiteral("- Andra punkten")
                  << QStringLiteral("- Tredje %1").arg(i);
            break;
        case 1:
            lines << QStringLiteral("![](sida-%1.png)").arg(i, 3, 10, QLatin1Char('0'));
            break;
        case 2:
            lines << QStringLiteral("> Ett citat att minnas");
            break;
        default:
            lines << QStringLiteral("Löptext under rubriken");
        }
        lines << QStringLiteral("???");
        if (i % 3 == 2) {
            lines << QStringLiteral("- stödord %1").arg(i) << QStringLiteral("- ett till");
        } else {
            QStringList script;
            for (int w = 0; w < 60; ++w)
                script << words[next(words.size())];
            lines << script.mid(0, 30).join(u' ') + u'.' << QString() << script.mid(30).join(u' ') + u'.';
        }
        slides << lines.join(u'\n');
    }
    return slides.join(QStringLiteral("\n\n---\n\n")) + u'\n';
}

struct Edit {
    QList<Slide> before;
    QString after; // the text after one keystroke in the middle slide's script
};

const Edit& edit()
{
    static const Edit e = [] {
        VirtualClock clock;
        const QString text = talkText();
        const qsizetype middle = text.indexOf(QStringLiteral("# Bild 150 "));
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
    state.counters["reconcile_per_parse"] = reconciling.count() / parsing.count();
}
BENCHMARK(BM_TalkReconcileOverParse)->Unit(benchmark::kMicrosecond);

} // namespace
