/*
 * Records a live take through the capture engine and reports how well its encoder kept up. Each
 * iteration builds a fresh engine, selects the synthetic devices, starts it, records into a
 * temporary folder, then stops and waits for the finished signal before reading the statistics.
 * The calling thread runs Qt's event loop throughout, so a QCoreApplication must exist. The
 * figures come from the engine's statistics, not the benchmark's timer.
 */
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <cstdio>

using namespace velmora;

namespace {

constexpr double takeSeconds = 20;

template<typename T> T awaitHere(QCoro::Task<T>&& task)
{
    // Runs a nested event loop until the task completes, so other Qt events are handled meanwhile.
    return QCoro::waitFor(std::move(task));
}

// A take of 20 s at 1080p30 from the synthetic camera and tone, live: the engine's own settings
// (veryfast). Figures: pictures dropped (target none) and how many times faster than real time
// the picture encoder works (its busy time against the take's length; target at least 1.5).
void BM_CaptureSynthetic1080p30(benchmark::State& state)
{
    QTemporaryDir dir;
    FfmpegCaptureEngine::TakeStatistics statistics;
    for (auto _ : state) {
        FfmpegCaptureEngine engine(std::make_unique<SyntheticCaptureDevices>(), FfmpegCaptureEngine::Options());
        // The order matters: the first step that fails short-circuits the rest and skips the
        // benchmark.
        if (!awaitHere(engine.setCamera(QString::fromLatin1(SyntheticCaptureDevices::cameraID)))
            || !awaitHere(engine.setMicrophone(QString::fromLatin1(SyntheticCaptureDevices::microphoneID)))
            || !awaitHere(engine.setRunning(true))) {
            state.SkipWithError("the synthetic sources could not be opened");
            return;
        }
        if (!awaitHere(engine.startRecording(dir.filePath(QStringLiteral("take.mov"))))) {
            state.SkipWithError("the take could not be written");
            return;
        }
        QElapsedTimer guard;
        guard.start();
        // Length is judged by recorded time, not wall time; the guard ends the wait after 120 s if
        // recording stalls.
        while (engine.recordedSeconds() < takeSeconds && guard.elapsed() < 120'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(50);
        }
        QEventLoop loop;
        // Connected before the stop request, so the signal has a loop to quit.
        QObject::connect(&engine, &CaptureBackEnd::recordingFinished, &loop, &QEventLoop::quit);
        engine.stopRecording();
        loop.exec();
        statistics = engine.lastTakeStatistics();
        awaitHere(engine.setRunning(false));
    }
    // Uses the actual length: 20.0 s gives 600 pictures, 20.1 s gives 603.
    const long long expected = std::llround(statistics.seconds * 30);
    // A 20 s take with 8 s of encoding gives 2.5; no encoding time gives 0 instead of a division
    // by zero.
    const double speed = statistics.encodingSeconds > 0 ? statistics.seconds / statistics.encodingSeconds : 0;
    state.counters["dropped"] = double(statistics.droppedFrames);
    state.counters["encoded"] = double(statistics.encodedFrames);
    state.counters["speed_x_realtime"] = speed;
    std::printf("capture 1080p30 synthetic, %.1f s: %lld pictures encoded of about %lld, %lld dropped (target 0); "
                "encoder %.2fx real time (target at least 1.5x)\n",
        statistics.seconds, statistics.encodedFrames, expected, statistics.droppedFrames, speed);
}

} // namespace

// One iteration is one whole take, timed by the wall clock because the thread mostly sleeps.
BENCHMARK(BM_CaptureSynthetic1080p30)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
