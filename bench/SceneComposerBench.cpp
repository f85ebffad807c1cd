/*
 * Times the composing of one minute of picture-in-picture video by SceneComposer against the
 * ffmpeg command line doing the same job. Both benchmarks take their inputs from sources(), which
 * has ffmpeg generate them on first use in a folder that lasts until the program ends. The first
 * benchmark stores its seconds in referenceSeconds(); the second reads them to report a ratio, so
 * it must run later in the same process.
 */
#include "PrompterCore/composition/SceneComposer.h"
#include "platform/media/FfmpegMediaEngine.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace velmora;

namespace {

constexpr int sceneSeconds = 60;

// One minute of 1080p30 camera (with a tone) and screen recording, made once with lavfi sources.
class SceneSources {
public:
    SceneSources()
    {
        const QString seconds = QString::number(sceneSeconds);
        const QStringList x264 { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p" };
        // The screen recording is tried only after the camera file succeeded, so ok() means that
        // both commands went through.
        m_ok = ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=" + seconds, "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=" + seconds }
                   + x264 + QStringList { "-c:a", "aac", camera() })
            && ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=1920x1080:r=30:d=" + seconds } + x264
                + QStringList { screen() });
    }

    static bool ffmpeg(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-y" } + arguments);
        // Waits up to 30 minutes, the figure being in milliseconds. The exit status is checked
        // before the code, since an exit code means nothing after a crash.
        return process.waitForFinished(1'800'000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }

    bool ok() const { return m_ok; }
    QString camera() const { return m_dir.filePath(QStringLiteral("camera.mov")); }
    QString screen() const { return m_dir.filePath(QStringLiteral("screen.mov")); }
    QString output(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

const SceneSources& sources()
{
    static const SceneSources made;
    return made;
}

// Empty until the reference has finished, which tells the composer benchmark to leave out the
// ratio, for example when a filter runs it alone.
std::optional<double>& referenceSeconds()
{
    static std::optional<double> seconds;
    return seconds;
}

const SceneComposer::SceneStyle style = SceneComposer::SceneStyle::pip(SceneComposer::PipCorner::bottomRight, 0.28);

// The reference: the ffmpeg command line composing the same scene. The layout is the composer's
// own (pipLayout), placed by the overlay filter; the same encoder, preset, quality, frame rate and
// sound settings.
void BM_FfmpegComposesOneMinuteScene(benchmark::State& state)
{
    if (!sources().ok()) {
        state.SkipWithError("the sources could not be made (ffmpeg)");
        return;
    }
    const QSizeF full(1920, 1080);
    const SceneComposer::Layout layout = SceneComposer::pipLayout(full, full, full, style.corner, style.widthFraction);
    const EncoderSettings encoder;
    // The sizes are rounded to whole pixels for the scale filter: a camera scale of 0.25 would
    // give 480:270.
    const QString cameraSize = QStringLiteral("%1:%2")
                                   .arg(std::lround(1920 * layout.cameraTransform.scale))
                                   .arg(std::lround(1080 * layout.cameraTransform.scale));
    // Input 0 is the camera and input 1 the screen. The overlay filter draws its second input over
    // its first, so [screen] comes before [camera]; swapped, the screen would hide the camera
    // picture.
    const QString graph = QStringLiteral("[0:v]scale=%1:flags=bicubic[camera];"
                                         "[1:v]scale=1920:1080:flags=bicubic[screen];"
                                         "[screen][camera]overlay=%2:%3:shortest=1[scene]")
                              .arg(cameraSize)
                              .arg(std::lround(layout.cameraTransform.dx))
                              .arg(std::lround(layout.cameraTransform.dy));
    // The sound comes from the camera file, as -map 0:a selects input 0.
    const QStringList arguments { "-i", sources().camera(), "-i", sources().screen(), "-filter_complex", graph, "-map",
        "[scene]", "-map", "0:a", "-t", QString::number(sceneSeconds), "-r", "30", "-c:v", "libx264", "-preset",
        encoder.x264Preset, "-crf", QString::number(encoder.x264Crf), "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
        QString::number(encoder.audioBitRate), "-ar", "48000", "-ac", "2", sources().output("reference.mov") };
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (!SceneSources::ffmpeg(arguments)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    // Reached after a successful run only, so a failed one leaves no figure to compare with.
    referenceSeconds() = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
}

// The scene composer on the media engine: decoding, composing on QImage and encoding in stages.
void BM_SceneComposerComposesOneMinuteScene(benchmark::State& state)
{
    if (!sources().ok()) {
        state.SkipWithError("the sources could not be made (ffmpeg)");
        return;
    }
    FfmpegMediaEngine engine;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const MediaResult<void> made = SceneComposer::compositeNow(
            engine, sources().camera(), sources().screen(), sources().output("scene.mov"), style, QSize(1920, 1080));
        if (!made) {
            state.SkipWithError(made.failure().detail.toStdString().c_str());
            return;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    // 60 seconds at 30 frames are 1800 frames, so a run of 20 seconds counts as 90 fps.
    state.counters["fps"] = sceneSeconds * 30 / seconds;
    if (referenceSeconds()) {
        state.counters["vs_ffmpeg"] = seconds / *referenceSeconds();
        std::printf("scene of one minute at 1080p30: composer %.2f s, ffmpeg %.2f s, ratio %.2f (target at most 1.5)\n",
            seconds, *referenceSeconds(), seconds / *referenceSeconds());
    }
}

} // namespace

// The reference first: the composer compares itself with its figure.
BENCHMARK(BM_FfmpegComposesOneMinuteScene)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
// Both benchmarks report real time, since the reference does its work in a child process, which
// the CPU time of this process would leave out.
BENCHMARK(BM_SceneComposerComposesOneMinuteScene)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
