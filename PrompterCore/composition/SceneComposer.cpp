/*
 * Joins two films by drawing a scaled picture of each at a fixed place in every frame. composite
 * runs compositeNow on a pool thread; compositeNow probes both films, turns unusable ones away,
 * gets a crop and two transforms from pipLayout or layout, and rounds them to pixel sizes and
 * positions. These go into a RenderJob whose compose callback just draws. No state passes between
 * calls, and the order of the job's videos must match the frame indexes the callback reads.
 */
#include "PrompterCore/composition/SceneComposer.h"

#include "PrompterCore/composition/FrameSize.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace velmora {

namespace {

// To the nearest whole number, halves away from zero.
double nearest(double value)
{
    return std::round(value);
}

// A negative width or height counts by its magnitude; if either is missing there is no size at
// all.
std::optional<QSizeF> uprightSize(const MediaProbe::Info& info)
{
    if (!info.displayWidth || !info.displayHeight)
        return std::nullopt;
    return QSizeF(std::abs(*info.displayWidth), std::abs(*info.displayHeight));
}

} // namespace

const NamedCases<SceneComposer::PipCorner, 4>& CaseNames<SceneComposer::PipCorner>::cases()
{
    using C = SceneComposer::PipCorner;
    static const NamedCases<C, 4> table("SceneComposer",
        { { { C::bottomRight, "bottomRight", nullptr }, { C::bottomLeft, "bottomLeft", nullptr },
            { C::topRight, "topRight", nullptr }, { C::topLeft, "topLeft", nullptr } } });
    return table;
}

SceneComposer::Layout SceneComposer::pipLayout(
    QSizeF cameraSize, QSizeF screenSize, QSizeF renderSize, PipCorner corner, double widthFraction)
{
    const double W = renderSize.width(), H = renderSize.height();
    const double cw = cameraSize.width(), ch = cameraSize.height();
    const double sw = screenSize.width(), sh = screenSize.height();
    // The inset's width is made whole first and its height follows from the scale. A 1280x720
    // camera at fraction 0.25 of a 1920x1080 frame gets p = 480 and k = 0.375, so it is 270 high
    // and sits at (1408, 778) in the bottom right corner.
    const double p = nearest(widthFraction * W);
    const double k = p / cw;
    const bool right = corner == PipCorner::bottomRight || corner == PipCorner::topRight;
    const bool bottom = corner == PipCorner::bottomRight || corner == PipCorner::bottomLeft;
    const double x = right ? W - p - pipMargin : pipMargin;
    const double y = bottom ? H - ch * k - pipMargin : pipMargin;
    // The smaller ratio fits the whole recording and the rest is split evenly. A 1600x1200
    // recording in 1920x1080 gets m = 0.9, is 1440 wide and starts at x = 240.
    const double m = std::min(H / sh, W / sw);
    return {
        QRectF(0, 0, cw, ch),
        { k, x, y },
        { m, (W - sw * m) / 2, (H - sh * m) / 2 },
    };
}

SceneComposer::Layout SceneComposer::layout(
    QSizeF cameraSize, QSizeF screenSize, QSizeF renderSize, double cameraFraction)
{
    const double W = renderSize.width(), H = renderSize.height();
    const double cw = cameraSize.width(), ch = cameraSize.height();
    const double sw = screenSize.width(), sh = screenSize.height();
    const double c = nearest(cameraFraction * W);
    const double k = H / ch;
    // The camera fills the column's height and loses equal parts left and right: 1920x1080 in a
    // 640-wide column gives k = 1 and cropX = 640. A camera narrower than the column gets a
    // negative cropX, which centres it: 540 wide gives -50, so it starts at x = 50.
    const double cropX = std::floor((cw - c / k) / 2);
    const double m = std::min(H / sh, (W - c) / sw);
    return {
        QRectF(cropX, 0, nearest(c / k), ch),
        { k, -cropX * k, 0 },
        { m, (W - c - sw * m) / 2 + c, (H - sh * m) / 2 },
    };
}

MediaResult<void> SceneComposer::compositeNow(MediaEngine& engine, const QString& cameraPath, const QString& screenPath,
    const QString& outputPath, const SceneStyle& style, QSize renderSize, std::stop_token stop,
    std::function<void(double)> progress)
{
    const MediaProbe::Info camera = engine.probe(cameraPath, MediaContainer::QuickTime);
    const MediaProbe::Info screen = engine.probe(screenPath, MediaContainer::QuickTime);
    for (const auto& [info, path] : { std::pair { &camera, &cameraPath }, std::pair { &screen, &screenPath } }) {
        if (!info->readable)
            return mediaFailure(MediaError::Unreadable, *path);
        if (!info->displayWidth)
            return mediaFailure(MediaError::NoVideoTrack, *path);
    }
    const QSizeF cameraSize = *uprightSize(camera);
    const QSizeF screenSize = *uprightSize(screen);
    // Must come before the layouts, which divide by these widths and heights.
    if (!usableSize(cameraSize) || !usableSize(screenSize))
        return mediaFailure(MediaError::Corrupt, QStringLiteral("a picture without a usable size"));
    // A missing length counts as 0 and is refused below. The negated comparison there also refuses
    // NaN, for which every ordering test is false.
    const double duration = std::min(camera.durationSeconds.value_or(0), screen.durationSeconds.value_or(0));
    if (!(duration > 0) || !std::isfinite(duration))
        return mediaFailure(MediaError::Corrupt, QStringLiteral("a film without a length"));

    const QSizeF render(renderSize);
    const Layout placed = style.kind == SceneStyle::Kind::pip
        ? pipLayout(cameraSize, screenSize, render, style.corner, style.widthFraction)
        : layout(cameraSize, screenSize, render, 1.0 / 3.0);

    // The films are scaled while they are decoded; here they are only placed.
    const QSize cameraScaled = wholeSize(cameraSize * placed.cameraTransform.scale);
    const QSize screenScaled = wholeSize(screenSize * placed.screenTransform.scale);
    const QPoint cameraAt(int(std::lround(placed.cameraTransform.dx)), int(std::lround(placed.cameraTransform.dy)));
    const QPoint screenAt(int(std::lround(placed.screenTransform.dx)), int(std::lround(placed.screenTransform.dy)));
    // toAlignedRect grows outward to whole pixels and can pass the rounded picture by a pixel; the
    // intersection keeps the source rectangle inside the decoded picture.
    const QRect cameraShown
        = placed.cameraTransform.mapRect(placed.cameraCrop).toAlignedRect().intersected(QRect(cameraAt, cameraScaled));

    RenderJob job;
    job.videos = { { cameraPath, MediaContainer::QuickTime, cameraScaled },
        { screenPath, MediaContainer::QuickTime, screenScaled } };
    if (camera.hasAudio)
        job.audioFrom = cameraPath;
    job.renderSize = renderSize;
    job.framesPerSecond = 30;
    job.durationSeconds = duration;
    job.outputPath = outputPath;
    job.progress = std::move(progress);
    // The places never change, so the black around them stays from the first picture.
    job.compose = [=](QImage& canvas, const std::vector<QImage>& frames, double) {
        QPainter painter(&canvas);
        // Source mode replaces pixels instead of blending, so each frame fully overwrites the
        // previous one in the places drawn.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // The screen goes first because the inset camera lies on top of it.
        painter.drawImage(screenAt, frames[1]);
        // The shown rectangle is moved back into the picture's own coordinates: with the camera at
        // x = -640 and the column starting at 0, reading starts at x = 640.
        painter.drawImage(cameraShown.topLeft(), frames[0], cameraShown.translated(-cameraAt));
    };
    return engine.render(job, stop);
}

QCoro::Task<MediaResult<void>> SceneComposer::composite(MediaEngine& engine, QString cameraPath, QString screenPath,
    QString outputPath, SceneStyle style, QSize renderSize, std::stop_token stop, std::function<void(double)> progress)
{
    // Named before the co_await (GCC 12 destroys a temporary capturing lambda twice there).
    auto work = [&engine, cameraPath, screenPath, outputPath, style, renderSize, stop, progress] {
        return compositeNow(engine, cameraPath, screenPath, outputPath, style, renderSize, stop, progress);
    };
    // The work may still be running if the task is destroyed early, so the closure owns copies of
    // its arguments and refers to the engine alone.
    QFuture<MediaResult<void>> running = QtConcurrent::run(std::move(work));
    co_return co_await running;
}

} // namespace velmora
