#include "PrompterCore/pace/PaceProfile.h"
#include "app/prompter/PrompterCanvas.h"
#include "app/prompter/PrompterModel.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>

using namespace velmora;

namespace {

constexpr double frameDuration = 1.0 / 60;
constexpr int viewWidth = 1000;
constexpr int viewHeight = 700;

// The canvas is a widget: it needs the QApplication that the benchmark main makes.
bool haveWidgets()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Prose of `words` words of 1 to 11 letters in paragraphs of 40 to 90 words, separated by blank
// lines, the same on every run.
QString prose(int words)
{
    const QStringList vocabulary
        = QStringLiteral("och det att i en som är på för med jag har inte till den av om så var men vi kan de du ett "
                         "berättelse kameran publiken manuset följer rösten läser långsamt tydligt presentation "
                         "kursen lektionen bilderna tanken exempel viktigaste sammanfattning nästa fråga svar")
              .split(QLatin1Char(' '));
    quint32 state = 4711;
    const auto next = [&state](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    QString text;
    int paragraph = 0;
    int paragraphLength = 40 + int(next(51));
    for (int i = 0; i < words; ++i) {
        if (i > 0) {
            if (++paragraph >= paragraphLength) {
                text += QStringLiteral(".\n\n");
                paragraph = 0;
                paragraphLength = 40 + int(next(51));
            } else {
                text += QLatin1Char(' ');
            }
        }
        text += vocabulary[int(next(quint32(vocabulary.size())))];
    }
    return text + QLatin1Char('.');
}

// A prompter at 38 points on a canvas of 1000 x 700, laid out.
struct Stage {
    explicit Stage(int words)
        : settings(folder.filePath(QStringLiteral("settings.ini")))
        , paceProfile(QUrl::fromLocalFile(folder.filePath(QLatin1String(PaceProfile::fileName))))
    {
        const Script script { QUuid::createUuid(), QStringLiteral("Bench"), prose(words), QStringLiteral("sv-SE"), {},
            {} };
        model = std::make_unique<PrompterModel>(
            script, PrompterModel::Environment { SpeechServices(), settings, clock, paceProfile });
        model->setFontSize(38);
        canvas.resize(viewWidth, viewHeight);
        canvas.setModel(model.get());
    }

    // One frame: the step and the painting of the view.
    void frame()
    {
        canvas.step(timestamp += frameDuration, frameDuration);
        canvas.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    }

    QTemporaryDir folder;
    Settings settings;
    PaceProfile paceProfile;
    VirtualClock clock;
    std::unique_ptr<PrompterModel> model;
    PrompterCanvas canvas { clock };
    QImage picture { viewWidth, viewHeight, QImage::Format_ARGB32_Premultiplied };
    double timestamp = 1;
};

// Seconds per iteration of the last run of each benchmark at 200 words: the reference that the
// long script is compared with, in the same run.
std::map<std::string, double>& references()
{
    static std::map<std::string, double> map;
    return map;
}

// Times `body` per iteration, after an untimed `prepare`, and reports the ratio to the same
// benchmark's figure for 200 words.
template<typename Prepare, typename Body>
void measure(benchmark::State& state, const std::string& name, Prepare&& prepare, Body&& body)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration spent {};
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        body();
        spent += Clock::now() - start;
    }
    const double perIteration = std::chrono::duration<double>(spent).count()
        / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    const int words = int(state.range(0));
    if (words == 200) {
        references()[name] = perIteration;
    } else if (const auto it = references().find(name); it != references().end()) {
        state.counters["vs_200_words"] = perIteration / it->second;
    }
    state.counters["words"] = words;
}

// Widgets to work with and a quiet log (every seek is logged); a skip when there can be none.
bool ready(benchmark::State& state)
{
    if (!haveWidgets()) {
        state.SkipWithError("the canvas needs a QApplication");
        return false;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.velmora.follow=false"));
    return true;
}

// A full rebuild: the text shaped and broken into lines for a new width.
void BM_CanvasLayout(benchmark::State& state)
{
    if (!ready(state))
        return;
    Stage stage(int(state.range(0)));
    int width = viewWidth;
    measure(
        state, "layout", [] {},
        [&] {
            width = width == viewWidth ? viewWidth + 1 : viewWidth;
            stage.canvas.resize(width, viewHeight);
            stage.canvas.configureIfNeeded();
        });
    state.counters["content_height"] = stage.model->contentHeight();
}

// A frame of playback at a fixed pace in the middle of the script: the model moves the text,
// the view is drawn at the new offset.
void BM_CanvasScrollFrame(benchmark::State& state)
{
    if (!ready(state))
        return;
    Stage stage(int(state.range(0)));
    stage.model->setMode(PromptMode::Wpm);
    stage.model->setWpm(260);
    auto starting = stage.model->start();
    stage.model->jump(stage.model->tokenized().size() / 2);
    const double from = stage.model->offset();
    const double last = std::max(0.0, stage.model->contentHeight() - 0.4 * viewHeight) - 1;
    stage.frame();
    measure(
        state, "scroll",
        [&] {
            if (stage.model->offset() > std::min(from + viewHeight, last))
                stage.model->setOffset(from);
        },
        [&] { stage.frame(); });
}

// A frame in which the current word moves on by one (speech following), the view standing still.
void BM_CanvasWordChange(benchmark::State& state)
{
    if (!ready(state))
        return;
    Stage stage(int(state.range(0)));
    stage.model->setMode(PromptMode::Manual);
    const TokenizedScript& tokens = stage.model->tokenized();
    const qsizetype middle = tokens.size() / 2;
    stage.model->jump(middle);
    stage.frame();
    qsizetype word = middle;
    measure(
        state, "word",
        [&] {
            word = word + 1 < middle + 20 ? word + 1 : middle;
            stage.model->seek(tokens[word].utf16Range.begin);
        },
        [&] { stage.frame(); });
}

BENCHMARK(BM_CanvasLayout)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasScrollFrame)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasWordChange)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace
