#include "app/shell/AppModel.h"
#include "app/shell/OverlayDisplay.h"
#include "app/shell/RigDisplay.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/ScriptStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/screens/QtScreenSource.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace velmora;

namespace {

constexpr int scriptCount = 500;
constexpr int wordsPerScript = 5000;

class QuietOverlay final : public OverlayDisplay {
public:
    void show(PrompterModel&, PrompterWindowLayout, std::function<void()>) override { }
    void hide() override { }
    PrompterWindowLayout currentLayout() const override { return PrompterWindowLayout::CameraStrip; }
};

class QuietRig final : public RigDisplay {
public:
    QList<ScreenInfo> availableScreens() const override { return {}; }
    void show(const ScreenInfo&, PrompterModel&) override { }
    void hide() override { }
    bool isShown() const override { return false; }
    void replaceSource(PrompterModel&) override { }
};

// A script of 5,000 words of Swedish (even `index`) or English prose, different for every index.
Script makeScript(int index)
{
    static const QStringList swedish = QStringLiteral(
        "starta röstföljning och läs den här texten högt i din egen takt texten scrollar när du talar pausar "
        "väntar lugnt om du börjar improvisera utanför manus kameran framför morgon")
                                           .split(QLatin1Char(' '));
    static const QStringList english = QStringLiteral(
        "start voice following and read this text out loud at your own pace the scrolls as you speak pauses when "
        "waits calmly if improvising off script camera in front of every morning")
                                           .split(QLatin1Char(' '));
    const QStringList& words = index % 2 == 0 ? swedish : english;
    QString body;
    quint32 seed = 7919u * quint32(index + 1);
    for (int i = 0; i < wordsPerScript; ++i) {
        seed = seed * 1664525u + 1013904223u;
        body += words[int((seed >> 8) % quint32(words.size()))];
        body += (i % 80 == 79) ? QStringLiteral(".\n\n") : QStringLiteral(" ");
    }
    const QDateTime created(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
    return Script { QUuid::createUuid(), QStringLiteral("Manus %1").arg(index), body, std::nullopt, created, created };
}

// The model with 500 long scripts loaded from its file, the first selected, and learned paces for
// both languages. Nothing is written afterwards: virtual time never moves.
struct Library {
    Library()
    {
        QJsonArray array;
        for (int i = 0; i < scriptCount; ++i)
            array.append(makeScript(i).toJson());
        QFile file(dir.filePath(QStringLiteral("scripts.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(array).toJson());
        file.close();
        QCoro::waitFor(paceProfile.record(152, QStringLiteral("sv-SE")));
        QCoro::waitFor(paceProfile.record(165, QStringLiteral("en")));
        QCoro::waitFor(model.loadScripts());
    }

    // One keystroke in the editor: a letter typed at the end of the selected script.
    void keystroke()
    {
        std::optional<Script> edited = model.selectedScript();
        edited->body += QLatin1Char(typed++ % 2 ? 'a' : 'e');
        model.setSelectedScript(edited);
    }

    QTemporaryDir dir;
    VirtualClock clock;
    ScriptStore store { dir.filePath(QStringLiteral("scripts.json")), clock };
    PaceProfile paceProfile { dir.filePath(QStringLiteral("pace.json")) };
    QtScreenSource screens;
    QuietOverlay overlay;
    QuietRig rig;
    AppModel model { AppModel::Services { clock, store, paceProfile, overlay, rig, screens, nullptr, nullptr } };
    int typed = 0;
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
