#include "app/talks/TalkEditorView.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/LongTalk.h"

#include <benchmark/benchmark.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>

#include <chrono>

using namespace velmora;

namespace {

// One keystroke in the middle of a 300-slide talk in the editor (the parse, the reconcile, the
// write to the library and the grid following it) beside a bare parse of the same text, both
// timed in the same iterations. The keystrokes type a character and delete it again in turn.
void BM_TalkEditorKeystrokeOverParse(benchmark::State& state)
{
    using Steady = std::chrono::steady_clock;
    QTemporaryDir dir;
    VirtualClock clock;
    TalkStore store(dir.filePath(QStringLiteral("talks.json")), clock);
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    TalkLibrary library(store, settings, clock);
    const QString text = bench::longTalkText();
    library.add(TalkMarkdown::parse(text, QStringLiteral("Titel"), clock));
    TalkEditorView editor(library, clock);
    editor.resize(1200, 800);
    const qsizetype middle = editor.text().indexOf(QStringLiteral("# Bild 150 "));
    const int at = int(editor.text().indexOf(QStringLiteral("???\n"), middle) + 10);

    std::chrono::duration<double, std::micro> typing { 0 };
    std::chrono::duration<double, std::micro> parsing { 0 };
    bool typed = false;
    for (auto _ : state) {
        const auto start = Steady::now();
        QTextCursor cursor(editor.textEdit().document());
        cursor.setPosition(at);
        if (typed)
            cursor.deleteChar();
        else
            cursor.insertText(QStringLiteral("x"));
        typed = !typed;
        const auto keyed = Steady::now();
        const Talk parsed = TalkMarkdown::parse(editor.text(), QStringLiteral("Titel"), clock);
        const auto done = Steady::now();
        benchmark::DoNotOptimize(parsed.slides.size());
        typing += keyed - start;
        parsing += done - keyed;
    }
    const double n = double(state.iterations());
    state.counters["keystroke_us"] = typing.count() / n;
    state.counters["parse_us"] = parsing.count() / n;
    state.counters["keystroke_per_parse"] = typing.count() / parsing.count();
    state.counters["slides"] = double(library.selectedTalk()->slides.size());
}
BENCHMARK(BM_TalkEditorKeystrokeOverParse)->Unit(benchmark::kMicrosecond);

} // namespace
