/*
 * Measures two costs of the film maker: listing a talk's takes with and without remembered
 * durations, and rendering a film from a talk with far more slides than the take shows. Each
 * benchmark sets up its own temporary library, generates small movies with ffmpeg and writes a
 * sidecar beside each take before it measures. The maker's coroutines are waited for inside a
 * small timing helper, and each result is reported as a ratio of two times taken in the same run.
 */
#include "app/talks/TalkFilmMaker.h"

#include "PrompterCore/stores/TalkStore.h"
#include "platform/clock/VirtualClock.h"
#include "platform/media/FfmpegMediaEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

constexpr int takeCount = 50;

// Makes a 640 x 360 test picture with a tone. Returns false if ffmpeg can't start, needs more than
// two minutes, crashes or reports an error.
bool makeMovie(const QString& path, int seconds)
{
    QProcess ffmpeg;
    const QString length = QString::number(seconds);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=30:duration=" + length, "-f", "lavfi",
            "-i", "sine=frequency=440:duration=" + length, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
            "yuv420p", "-c:a", "aac", "-shortest", path });
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

Talk talkOf(int slides)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    talk.title = QStringLiteral("Föredrag");
    talk.createdAt = talk.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < slides; ++i) {
        Slide slide;
        slide.id = QUuid::createUuid();
        slide.layout = SlideLayout::Bullets;
        slide.heading = QStringLiteral("Rubrik %1").arg(i + 1);
        slide.points = { QStringLiteral("En första punkt"), QStringLiteral("En andra punkt som är längre") };
        slide.prompt = SlidePrompt::script(QStringLiteral("Det här är bild %1.").arg(i + 1));
        talk.slides.append(slide);
    }
    return talk;
}

// A take library with one talk's folder.
struct Library {
    // Declared first because the store and the library path are built from it; it is also
    // destroyed last, after the members that use its files.
    QTemporaryDir dir;
    VirtualClock clock;
    FfmpegMediaEngine engine;
    TalkStore store { dir.filePath(QStringLiteral("data/talks.json")), clock };
    QString library = dir.filePath(QStringLiteral("Velmora"));

    std::unique_ptr<TalkFilmMaker> maker() { return std::make_unique<TalkFilmMaker>(engine, store, clock, library); }
};

// Whether the film of `take` was made.
QCoro::Task<bool> filmMade(TalkFilmMaker& maker, QString take, Talk talk)
{
    // The take and the talk are parameters by value, so they live in the coroutine's frame while
    // it is suspended. The maker is only referred to and has to outlive the task.
    QCoro::Task<TalkFilmMaker::FilmResult> rendering = maker.render({ take, {}, 0, {} }, talk);
    const TalkFilmMaker::FilmResult made = co_await std::move(rendering);
    co_return made.ok();
}

// Times only what finishes before the work returns, so callers wait for their coroutine inside the
// function they pass.
double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// Listing 50 takes with the durations remembered, beside the same listing by a new maker that has
// to open every movie ("coldOverWarm": how many times longer the cold listing takes).
void BM_TakesListingWarm(benchmark::State& state)
{
    Library library;
    const Talk talk = talkOf(8);
    auto maker = library.maker();
    const QString folder = maker->takesDirectory(talk);
    QDir().mkpath(folder);
    const QString movie = QDir(folder).filePath(QStringLiteral("source.tmp"));
    if (!makeMovie(movie + QStringLiteral(".mov"), 1)) {
        state.SkipWithError("ffmpeg could not make the take");
        return;
    }
    // ffmpeg chooses the container from the file's ending, so the movie is made as source.tmp.mov
    // and only then loses the .mov. It serves as the master for the copies and is removed before
    // any listing.
    QFile::rename(movie + QStringLiteral(".mov"), movie);
    const TalkFilmMaker::Sidecar sidecar { talk, SlideTimeline({ { 0, 0 } }) };
    for (int i = 0; i < takeCount; ++i) {
        // Counting from 100000 gives each take a distinct name with six digits, up to 100049.
        const QString take = QDir(folder).filePath(QStringLiteral("tagning-20261201-%1.mov").arg(100000 + i));
        QFile::copy(movie, take);
        TalkFilmMaker::writeSidecar(sidecar, take);
    }
    QFile::remove(movie);

    double cold = 0;
    constexpr int coldRuns = 3;
    for (int i = 0; i < coldRuns; ++i) {
        // A new maker for each cold run, since one that has already listed the takes would
        // remember their durations.
        auto fresh = library.maker();
        cold += secondsOf([&] { benchmark::DoNotOptimize(QCoro::waitFor(fresh->takes(talk))); });
    }
    cold /= coldRuns;

    // Lists once outside the measurement, so that the first measured iteration is already warm.
    QCoro::waitFor(maker->takes(talk));
    double warm = 0;
    for (auto _ : state)
        warm += secondsOf([&] { benchmark::DoNotOptimize(QCoro::waitFor(maker->takes(talk))); });
    warm /= double(state.iterations());
    // A cold listing of 0.5 s beside a warm one of 0.01 s gives 50. The check avoids dividing by
    // zero.
    state.counters["coldOverWarm"] = warm > 0 ? cold / warm : 0;
    state.SetItemsProcessed(state.iterations() * takeCount);
}
BENCHMARK(BM_TakesListingWarm)->Unit(benchmark::kMillisecond);

// The film of a 200-slide talk whose take showed two of its slides, beside the film of a 2-slide
// talk of the same take ("overTwoSlides": how many times longer the large talk's film takes).
void BM_TalkFilmManySlides(benchmark::State& state)
{
    Library library;
    const Talk small = talkOf(2);
    const Talk large = talkOf(200);
    auto maker = library.maker();
    // Gives each talk a take of three seconds that changes from slide 0 to slide 1 at 1.5 s, so
    // the two films differ in the size of the talk and not in what is shown. An empty path means
    // the movie could not be made.
    const auto prepare = [&](const Talk& talk) -> QString {
        const QString folder = maker->takesDirectory(talk);
        QDir().mkpath(folder);
        const QString take = QDir(folder).filePath(QStringLiteral("tagning-%1.mov").arg(talk.slides.size()));
        if (!makeMovie(take, 3))
            return {};
        TalkFilmMaker::writeSidecar({ talk, SlideTimeline({ { 0, 0 }, { 1.5, 1 } }) }, take);
        return take;
    };
    const QString smallTake = prepare(small);
    const QString largeTake = prepare(large);
    if (smallTake.isEmpty() || largeTake.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the take");
        return;
    }
    const auto film = [&](const QString& take, const Talk& talk) {
        if (!QCoro::waitFor(filmMade(*maker, take, talk)))
            state.SkipWithError("the film failed");
    };

    double reference = 0;
    double measured = 0;
    for (auto _ : state) {
        // Keeps the small talk's film out of the reported time; secondsOf still measures it with
        // its own timer.
        state.PauseTiming();
        reference += secondsOf([&] { film(smallTake, small); });
        state.ResumeTiming();
        measured += secondsOf([&] { film(largeTake, large); });
    }
    // Both sums cover the same number of films, so their quotient needs no division by the
    // iterations.
    state.counters["overTwoSlides"] = reference > 0 ? measured / reference : 0;
}
BENCHMARK(BM_TalkFilmManySlides)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
