/*
 * Renders a one-minute talk film with the renderer and with an equivalent ffmpeg command, then
 * compares the renderer's resident memory for 2 and for 200 slides. The benchmarks share one set
 * of generated movies and pictures in a temporary directory, made on first use. Two optionals
 * carry results forward: the ffmpeg time to the renderer's timing, and the two-slide memory to the
 * 200-slide run. The order of registration therefore matters, and a comparison is left out when
 * its reference has no result.
 */
#include "PrompterCore/composition/TalkFilmRenderer.h"
#include "platform/media/FfmpegMediaEngine.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace velmora;

namespace {

constexpr int filmSeconds = 60;
constexpr int memorySeconds = 20;
// Half of filmSeconds. The ffmpeg graph switches slides at this time, and the renderer's job gets
// its second event at 60 * 1 / 2 = 30, so both films change at the same moment. Change this
// together with filmSeconds, or the two films no longer match.
constexpr double changeAt = 30;

QImage slidePicture(int index)
{
    QImage picture(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor::fromHsv((index * 47) % 360, 160, 230));
    // The modulo keeps the hue within 0 to 359: for index 7 the gradient starts at 329 and ends at
    // (329 + 60) % 360 = 29.
    gradient.setColorAt(1, QColor::fromHsv((index * 47 + 60) % 360, 200, 120));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 72));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Slide %1").arg(index + 1));
    return picture;
}

// The circle's opacity as the film draws it: opaque to 1.5 px inside the radius, then falling off.
QImage circleMask(int size)
{
    QImage mask(size, size, QImage::Format_Grayscale8);
    const double centre = size / 2.0;
    const double outer = centre, inner = outer - 1.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distances are taken from the middle of each pixel, hence the 0.5. With size 100 the
            // centre is 50 and the inner radius 48.5, so a pixel at distance 49.25 gets (50 -
            // 49.25) / 1.5 = 0.5, stored as 128.
            const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double opacity = d <= inner ? 1 : (d < outer ? (outer - d) / (outer - inner) : 0);
            mask.scanLine(y)[x] = uchar(std::lround(opacity * 255));
        }
    }
    return mask;
}

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), QStringList { "-v", "error", "-y" } + arguments);
    // Waits up to half an hour. The wait also fails when ffmpeg could not be started, and the exit
    // code means something only after a normal exit, so that is checked first.
    return process.waitForFinished(1'800'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// A minute of 1080p30 camera with a tone, a shorter one for the memory figures, the two slides
// of the timed film and the circle's mask as pictures, made once.
class FilmSources {
public:
    // m_ok starts true and stays false after the first failure, because each step is joined to it
    // with a short-circuiting "and": once one movie fails, no later movie or picture is attempted.
    // The paths used here come from m_dir, which is already constructed when this body runs.
    FilmSources()
    {
        const QStringList x264 { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac" };
        for (const auto& [seconds, path] : { std::pair { filmSeconds, camera() }, { memorySeconds, shortCamera() } }) {
            const QString length = QString::number(seconds);
            m_ok = m_ok
                && ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=" + length, "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=48000:duration=" + length }
                    + x264 + QStringList { path });
        }
        // The mask takes its size from the same square that the ffmpeg graph crops the camera to,
        // since alphamerge needs both of its inputs to have equal dimensions.
        m_ok = m_ok && slidePicture(0).save(slide(0)) && slidePicture(1).save(slide(1))
            && circleMask(circleSquare().width()).save(mask());
    }

    bool ok() const { return m_ok; }
    QString camera() const { return m_dir.filePath(QStringLiteral("camera.mov")); }
    QString shortCamera() const { return m_dir.filePath(QStringLiteral("short-camera.mov")); }
    QString slide(int index) const { return m_dir.filePath(QStringLiteral("slide-%1.png").arg(index)); }
    QString mask() const { return m_dir.filePath(QStringLiteral("mask.png")); }
    QString output(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // The square of the default circle in a 1080p frame.
    static QRect circleSquare()
    {
        return *CameraLayout::defaultCircle().frame(QSize(1920, 1080), TalkFilmRenderer::slideAspect).camera;
    }

private:
    // Owns every source and output file; they are removed with it when the static instance is
    // destroyed at the end of the program.
    QTemporaryDir m_dir;
    bool m_ok = true;
};

const FilmSources& sources()
{
    static const FilmSources made;
    return made;
}

std::optional<double>& referenceSeconds()
{
    static std::optional<double> seconds;
    return seconds;
}

// A talk of `count` slides in the default circle, each shown in turn for an equal share of
// `seconds`, painted on demand.
TalkFilmRenderer::Job talkOf(int count, double seconds)
{
    TalkFilmRenderer::Job job;
    job.talk.camera = CameraLayout::defaultCircle();
    std::vector<SlideTimeline::Event> events;
    for (int i = 0; i < count; ++i) {
        Slide slide;
        slide.id = QUuid::createUuid();
        job.talk.slides << slide;
        // Since seconds is a double, nothing is lost to integer division. With 200 slides in 20 s
        // the events lie 0.1 s apart, from 0 to 19.9; with 2 slides in 60 s they fall at 0 and 30.
        events.push_back({ seconds * i / count, i });
    }
    job.timeline = SlideTimeline(events);
    // Each call paints a new picture and drops it afterwards, so the job itself holds no pictures.
    // One takes 1920 * 1080 * 4 bytes, about 8.3 MB, and 200 of them kept at once would add some
    // 1.7 GB to the memory figures.
    job.slides
        = [](int index, QPainter& painter, const QRect& target) { painter.drawImage(target, slidePicture(index)); };
    job.background = QColor(30, 30, 30);
    return job;
}

// The reference: the ffmpeg command line making the same film. The camera covers the circle's
// square and is masked by the same soft circle; the second slide replaces the first at 30 s;
// the same encoder, preset, quality, frame rate and sound settings.
void BM_FfmpegRendersOneMinuteTalkFilm(benchmark::State& state)
{
    // The first call makes the movies and pictures, so it has to come before the timer starts.
    if (!sources().ok()) {
        state.SkipWithError("the sources could not be made (ffmpeg)");
        return;
    }
    const QRect square = FilmSources::circleSquare();
    // The width of a 16:9 camera picture scaled to the square's height. A square of 270 would give
    // 480, from which the crop keeps the middle 270.
    const int coverWidth = int(std::lround(square.height() * 16.0 / 9.0));
    // The input numbers follow the order of the -i arguments below: 0 is the camera, 1 and 2 are
    // the slides, 3 is the mask. Reordering those arguments means renumbering here. The second
    // slide covers the first from changeAt on, and the masked camera is laid over both.
    const QString graph = QStringLiteral("[1:v][2:v]overlay=enable='gte(t,%1)'[slides];"
                                         "[0:v]scale=%2:%3:flags=bicubic,crop=%3:%3,format=yuva420p[cover];"
                                         "[3:v]format=gray[mask];[cover][mask]alphamerge[circle];"
                                         "[slides][circle]overlay=%4:%5[film]")
                              .arg(changeAt)
                              .arg(coverWidth)
                              .arg(square.height())
                              .arg(square.x())
                              .arg(square.y());
    const EncoderSettings encoder;
    // The looped pictures never end by themselves, so -t is what stops the film at filmSeconds.
    // The sound is mapped straight from the camera's movie.
    const QStringList arguments { "-i", sources().camera(), "-loop", "1", "-framerate", "30", "-i", sources().slide(0),
        "-loop", "1", "-framerate", "30", "-i", sources().slide(1), "-loop", "1", "-framerate", "30", "-i",
        sources().mask(), "-filter_complex", graph, "-map", "[film]", "-map", "0:a", "-t", QString::number(filmSeconds),
        "-r", "30", "-c:v", "libx264", "-preset", encoder.x264Preset, "-crf", QString::number(encoder.x264Crf),
        "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", QString::number(encoder.audioBitRate), "-ar", "48000", "-ac", "2",
        sources().output("reference.mov") };
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        if (!ffmpeg(arguments)) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    referenceSeconds() = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
}

void BM_TalkFilmRendererRendersOneMinuteTalkFilm(benchmark::State& state)
{
    if (!sources().ok()) {
        state.SkipWithError("the sources could not be made (ffmpeg)");
        return;
    }
    FfmpegMediaEngine engine;
    TalkFilmRenderer::Job job = talkOf(2, 2 * changeAt);
    // Replaces the painter set by talkOf with the saved pictures, loaded before the timer starts,
    // so that drawing gradients and text is not counted as rendering time.
    job.slides
        = TalkFilmRenderer::paintImages({ { 0, QImage(sources().slide(0)) }, { 1, QImage(sources().slide(1)) } });
    job.cameraPath = sources().camera();
    job.outputPath = sources().output("film.mov");
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        const MediaResult<void> made = TalkFilmRenderer::renderNow(engine, job);
        if (!made) {
            state.SkipWithError(made.failure().detail.toStdString().c_str());
            return;
        }
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9 / double(state.iterations());
    // The film has 60 * 30 = 1800 frames, so a render of 20 s counts as 90 frames per second.
    state.counters["fps"] = filmSeconds * 30 / seconds;
    if (referenceSeconds()) {
        state.counters["vs_ffmpeg"] = seconds / *referenceSeconds();
        std::printf("talk film of one minute at 1080p30: renderer %.2f s, ffmpeg %.2f s, ratio %.2f (target at most "
                    "1.5)\n",
            seconds, *referenceSeconds(), seconds / *referenceSeconds());
    }
}

// Resident memory of the process in bytes, from /proc.
double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes are about
    // 105 MB. A file that can't be opened or has too few fields gives 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

struct MemoryFigure {
    double before = 0;
    double peak = 0;
};

std::optional<MemoryFigure>& twoSlideMemory()
{
    static std::optional<MemoryFigure> figure;
    return figure;
}

// The highest resident memory while rendering a talk of `count` slides, each shown in turn,
// sampled at every encoded frame; freed memory is handed back before the render starts.
std::optional<MemoryFigure> measureRender(benchmark::State& state, int count)
{
    FfmpegMediaEngine engine;
    // Both counts use the same film length and camera, so only the number of slides differs. The
    // painter from talkOf is kept here, unlike in the timed film.
    TalkFilmRenderer::Job job = talkOf(count, memorySeconds);
    job.cameraPath = sources().shortCamera();
    job.outputPath = sources().output("memory.mov");
    MemoryFigure figure;
    for (auto _ : state) {
        // Hands free heap memory back to the system, so that what earlier benchmarks left behind
        // weighs less on the starting figure.
        malloc_trim(0);
        figure.before = residentBytes();
        // Atomic, so that the progress callback may run on another thread than this one. Starting
        // from the figure before the render means the growth can't come out negative.
        std::atomic<double> peak = figure.before;
        const MediaResult<void> made = TalkFilmRenderer::renderNow(
            engine, job, {}, [&peak](double) { peak = std::max(peak.load(), residentBytes()); });
        if (!made) {
            state.SkipWithError(made.failure().detail.toStdString().c_str());
            return std::nullopt;
        }
        figure.peak = peak;
    }
    state.counters["peak_MB"] = figure.peak / 1e6;
    state.counters["growth_MB"] = (figure.peak - figure.before) / 1e6;
    return figure;
}

void BM_TalkFilmMemoryTwoSlides(benchmark::State& state)
{
    if (!sources().ok()) {
        state.SkipWithError("the sources could not be made (ffmpeg)");
        return;
    }
    // A failed render stores an empty optional, which makes the 200-slide benchmark skip its
    // comparison.
    twoSlideMemory() = measureRender(state, 2);
}

void BM_TalkFilmMemoryTwoHundredSlides(benchmark::State& state)
{
    if (!sources().ok()) {
        state.SkipWithError("the sources could not be made (ffmpeg)");
        return;
    }
    const std::optional<MemoryFigure> many = measureRender(state, 200);
    // Either this render failed, and measureRender has already reported it, or the two-slide
    // figure is absent; the counters set so far still stand in the second case.
    if (!many || !twoSlideMemory())
        return;
    const MemoryFigure& two = *twoSlideMemory();
    // Compares the whole resident peaks, not the growth, so memory the process held before the
    // render counts on both sides.
    state.counters["vs_two_slides"] = many->peak / two.peak;
    std::printf("talk film of %d s: resident peak with 200 slides %.0f MB (%.0f MB over the start), with 2 slides "
                "%.0f MB (%.0f MB over the start), ratio %.2f (target at most 1.5)\n",
        memorySeconds, many->peak / 1e6, (many->peak - many->before) / 1e6, two.peak / 1e6,
        (two.peak - two.before) / 1e6, many->peak / two.peak);
}

} // namespace

// The references first: each measured figure compares itself with its reference.
BENCHMARK(BM_FfmpegRendersOneMinuteTalkFilm)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TalkFilmRendererRendersOneMinuteTalkFilm)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TalkFilmMemoryTwoSlides)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TalkFilmMemoryTwoHundredSlides)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
