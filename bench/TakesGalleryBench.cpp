#include "app/prompter/PrompterModel.h"
#include "app/studio/StudioModel.h"
#include "app/studio/StudioThumbImage.h"
#include "app/studio/TakeCard.h"
#include "app/studio/TakesGallery.h"
#include "app/studio/ThumbnailCache.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/takes/TakeFolders.h"
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/clock/VirtualClock.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "platform/screens/X11ShareableContent.h"
#include "platform/settings/Settings.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using namespace velmora;

namespace {

constexpr int takeCount = 200;
const QString title = QStringLiteral("Galleri");

// A take library with 200 takes of one script: a second of ffmpeg's test pattern at 1280 x 720,
// copied under 200 names. Made once, removed when the program ends.
class TakeLibrary {
public:
    TakeLibrary()
    {
        if (!m_dir.isValid())
            return;
        const QString folder = TakeFolders::takesDirectory(library(), title);
        QDir().mkpath(folder);
        const QString first = folder + QStringLiteral("/Tagning 1.mov");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=1", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", first });
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
            return;
        for (int i = 2; i <= takeCount; ++i) {
            if (!QFile::copy(first, folder + QStringLiteral("/Tagning %1.mov").arg(i)))
                return;
        }
        m_ready = true;
    }

    bool ready() const { return m_ready; }
    QString library() const { return m_dir.filePath(QStringLiteral("Velmora")); }

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
};

const TakeLibrary& takeLibrary()
{
    static const TakeLibrary library;
    return library;
}

// A studio of the script over the library, its takes listed; its camera is never started.
struct GalleryStudio {
    GalleryStudio()
    {
        const QDateTime created(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
        const Script script { QUuid::createUuid(), title, QStringLiteral("one two three"), std::nullopt, created,
            created };
        studio = std::make_unique<StudioModel>(script,
            StudioModel::Environment {
                [this](const Script& s) {
                    return std::make_unique<PrompterModel>(
                        s, PrompterModel::Environment { SpeechServices(), settings, clock, paceProfile });
                },
                std::make_unique<FfmpegCaptureEngine>(
                    std::make_unique<SyntheticCaptureDevices>(), FfmpegCaptureEngine::Options {}),
                media, clock, takeLibrary().library(), screens });
        QElapsedTimer waited;
        waited.start();
        while (!studio->hasRestoredTakes() && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }

    QTemporaryDir dir;
    VirtualClock clock;
    Settings settings { dir.filePath(QStringLiteral("settings.ini")) };
    PaceProfile paceProfile { dir.filePath(QStringLiteral("pace.json")) };
    FfmpegMediaEngine media;
    X11ShareableContent screens;
    std::unique_ptr<StudioModel> studio;
};

std::optional<double>& upFrontSeconds()
{
    static std::optional<double> seconds;
    return seconds;
}

bool ready(benchmark::State& state, GalleryStudio& gallery)
{
    if (!takeLibrary().ready()) {
        state.SkipWithError("the take library could not be made (ffmpeg, disk space)");
        return false;
    }
    if (gallery.studio->takes().size() != takeCount) {
        state.SkipWithError("the takes were not listed");
        return false;
    }
    return true;
}

// The reference: every take's frame decoded up front through the same cache, as a gallery without
// lazy cards would.
void BM_GalleryDecodeAllUpFront(benchmark::State& state)
{
    GalleryStudio gallery;
    if (!ready(state, gallery))
        return;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // All asked for at once, so the cache's decoders work in parallel as they do for a gallery.
        ThumbnailCache cache(gallery.media);
        std::vector<QCoro::Task<std::optional<QImage>>> frames;
        for (const Take& take : gallery.studio->takes())
            frames.push_back(cache.frame(take.url.toLocalFile(), TakeCard::frameSize));
        for (auto& frame : frames) {
            auto made = QCoro::waitFor(std::move(frame));
            benchmark::DoNotOptimize(made);
        }
    }
    upFrontSeconds() = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
}

// Opening the gallery in a 900 x 700 window until every card in view shows its frame.
void BM_GalleryOpenLazy(benchmark::State& state)
{
    GalleryStudio gallery;
    if (!ready(state, gallery))
        return;
    int decoded = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        ThumbnailCache cache(gallery.media);
        TakesGallery view(*gallery.studio, cache, {});
        view.resize(900, 700);
        view.show();
        const QRect visible(QPoint(0, 0), view.scrollArea()->viewport()->size());
        auto inView = [&] {
            QList<TakeCard*> shown;
            for (TakeCard* card : view.cards()) {
                if (visible.intersects(QRect(card->mapTo(view.scrollArea()->viewport(), QPoint(0, 0)), card->size())))
                    shown << card;
            }
            return shown;
        };
        QElapsedTimer waited;
        waited.start();
        // Wakes the wait below now and then, so a frame that never comes ends the run.
        QTimer tick;
        tick.start(100);
        for (;;) {
            if (waited.elapsed() > 120000) {
                state.SkipWithError("the frames in view did not arrive");
                return;
            }
            // Sleeps until the next frame (or paint) arrives, leaving the cores to the decoders.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const QList<TakeCard*> shown = inView();
            if (!shown.isEmpty()
                && std::all_of(shown.cbegin(), shown.cend(), [](TakeCard* c) { return !c->image()->image().isNull(); }))
                break;
        }
        decoded = cache.decodeCount();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    state.counters["decoded"] = decoded;
    if (upFrontSeconds()) {
        state.counters["speedup"] = *upFrontSeconds() / seconds;
        std::printf("gallery of %d takes: open lazily %.3f s (%d frames), decode all up front %.3f s, %.1fx cheaper "
                    "(target at least 10x)\n",
            takeCount, seconds, decoded, *upFrontSeconds(), *upFrontSeconds() / seconds);
    }
}

} // namespace

// The reference first: the lazy gallery compares itself with its figure.
BENCHMARK(BM_GalleryDecodeAllUpFront)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_GalleryOpenLazy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
