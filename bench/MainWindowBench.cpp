#include "app/mainwindow/ScriptListModel.h"
#include "app/mainwindow/ScriptSidebar.h"
#include "support/LongScripts.h"
#include "support/QuietAppModel.h"

#include <QApplication>
#include <QListView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

using namespace velmora;

namespace {

constexpr int wordsPerScript = 5000;

// An application model holding `count` long scripts, the first selected, and the script library
// column over it, drawn off screen at the window's size. With `memo` false the rows work out
// their word counts and reading times afresh on every draw, as the scripts themselves give them.
struct ListOnScreen : bench::QuietAppModel {
    ListOnScreen(int count, bool memo)
    {
        QList<Script> scripts;
        for (int i = 0; i < count; ++i)
            scripts << bench::longScript(i, wordsPerScript);
        model.setScripts(scripts);
        model.setSelectedID(scripts.first().id);
        auto* rows = memo ? new ScriptListModel(model) : new ScriptListModel(model, [this](const Script& script) {
            const double pace = model.wpm(script);
            return ScriptListModel::RowFacts { script.wordCount(), script.estimatedDuration(pace) };
        });
        sidebar = std::make_unique<ScriptSidebar>(model, rows);
        sidebar->resize(248, 760);
        sidebar->show();
        redraw();
    }

    void redraw()
    {
        QCoreApplication::processEvents();
        sidebar->list()->viewport()->repaint();
    }

    std::unique_ptr<ScriptSidebar> sidebar;
};

// Seconds per keystroke and redraw by (scripts, memo), measured earlier in the same run.
std::map<std::pair<int, bool>, double>& measured()
{
    static std::map<std::pair<int, bool>, double> seconds;
    return seconds;
}

void keystrokeAndRedraw(benchmark::State& state, bool memo)
{
    const int count = int(state.range(0));
    ListOnScreen list(count, memo);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        list.keystroke();
        list.redraw();
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
    const double perKeystroke = spent.count() / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    measured()[{ count, memo }] = perKeystroke;
    state.counters["scripts"] = count;
    state.counters["rows_drawn"]
        = double(list.sidebar->list()->viewport()->height()) / list.sidebar->list()->sizeHintForRow(0);
    if (!memo)
        return;
    const auto reference = measured().find({ count, false });
    if (reference != measured().end())
        state.counters["without_memo_over_memo"] = reference->second / perKeystroke;
    const auto fewer = measured().find({ 50, true });
    if (count != 50 && fewer != measured().end())
        state.counters["over_50_scripts"] = perKeystroke / fewer->second;
}

// The reference: every row drawn works out its values afresh.
void BM_ListRedrawAfterKeystrokeWithoutMemo(benchmark::State& state)
{
    keystrokeAndRedraw(state, false);
}
BENCHMARK(BM_ListRedrawAfterKeystrokeWithoutMemo)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(10);

// The library as the window draws it: only the edited script is worked out again.
void BM_ListRedrawAfterKeystroke(benchmark::State& state)
{
    keystrokeAndRedraw(state, true);
}
BENCHMARK(BM_ListRedrawAfterKeystroke)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
