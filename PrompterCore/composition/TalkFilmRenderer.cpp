/*
 * Renders a talk by drawing, for each output frame, a prepared slide picture with the current
 * camera picture over it. renderNow checks the camera film, builds one FilmComposer and passes it
 * to the engine inside the compose callback; render runs renderNow on a pool thread. FilmComposer
 * first derives the camera's decode size from the layouts shown. Its compose then finds the slide
 * for the given time and takes the base picture and camera placement from caches. It relies on the
 * canvas keeping its contents between calls, because the base is copied only when the slide
 * changes.
 */
#include "PrompterCore/composition/TalkFilmRenderer.h"

#include "PrompterCore/composition/FrameSize.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace velmora {

namespace {

// Painted slides kept for a later return to them; each is one frame-sized picture.
constexpr size_t keptSlides = 3;

// Opaque where the distance from the centre is at most R - edge, transparent from R = half the
// shorter side outward, falling off in a straight line between the two.
QImage circleMask(QSize size)
{
    QImage mask(size, QImage::Format_Alpha8);
    const double cx = size.width() / 2.0;
    const double cy = size.height() / 2.0;
    const double outer = std::min(size.width(), size.height()) / 2.0;
    // The clamp keeps the inner radius from going negative on circles smaller than the soft edge.
    const double inner = std::max(outer - TalkFilmRenderer::circleEdgeWidth, 0.0);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = mask.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            // Distances are taken from pixel centres, hence the half. On a 100x100 mask outer is
            // 50 and inner 48.5, so a pixel at distance 49.25 gets opacity 0.5, stored as 128.
            const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            double opacity = 0;
            if (distance <= inner)
                opacity = 1;
            else if (distance < outer)
                opacity = (outer - distance) / (outer - inner);
            line[x] = uchar(std::lround(opacity * 255));
        }
    }
    return mask;
}

// Blends in integers and returns an opaque colour; adding 127 rounds the division to the nearest
// value. Over 200, under 100 and alpha 128 give 38427 / 255 = 150.
QRgb mix(QRgb over, QRgb under, int alpha)
{
    const auto channel = [alpha](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return qRgb(
        channel(qRed(over), qRed(under)), channel(qGreen(over), qGreen(under)), channel(qBlue(over), qBlue(under)));
}

// Where the camera picture goes in one camera rectangle: it covers the rectangle, centred, its
// overflow on one axis cut off equally on both sides.
struct CameraPlacement {
    QRect target;
    bool circle = false;
    // The part of the decoded camera picture that covers `target`.
    QRect source;
    // The part must be scaled to the target's size; otherwise it is exactly that size.
    bool scaled = false;
    // The circle's opacity over `target` (Format_Alpha8); null for a rectangle.
    QImage mask;
};

CameraPlacement placeCamera(const QRect& target, bool circle, QSize decoded)
{
    CameraPlacement placement;
    placement.target = target;
    placement.circle = circle;
    // The larger ratio makes the picture cover the target on both axes. A 346x346 circle from a
    // 1920x1080 picture gets k = 0.32, which maps back to a 1080x1080 source starting at x = 420.
    const double k = std::max(double(target.width()) / decoded.width(), double(target.height()) / decoded.height());
    const QRect whole(QPoint(0, 0), decoded);
    // When the decoded size already fits to within a thousandth, a centred cut is copied pixel for
    // pixel, without the cost of scaling each frame: a 640x1080 target in a 1920x1080 picture
    // reads from x = 640. The size tests keep that cut from reaching past the picture.
    if (std::abs(k - 1) < 1e-3 && target.width() <= decoded.width() && target.height() <= decoded.height()) {
        placement.source = QRect((decoded.width() - target.width()) / 2, (decoded.height() - target.height()) / 2,
            target.width(), target.height());
    } else {
        const double width = target.width() / k;
        const double height = target.height() / k;
        // Position and size are rounded separately and can overshoot by a pixel, so the result is
        // cut back to the picture.
        placement.source
            = QRect(int(std::lround((decoded.width() - width) / 2)), int(std::lround((decoded.height() - height) / 2)),
                std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))))
                  .intersected(whole);
        placement.scaled = true;
    }
    if (circle)
        placement.mask = circleMask(target.size());
    return placement;
}

// The picture of every frame. Lives on the render's compose thread: one call at a time.
class FilmComposer {
public:
    FilmComposer(const TalkFilmRenderer::Job& job, QSizeF cameraSize, double filmSeconds)
        : m_talk(job.talk)
        , m_timeline(job.timeline)
        , m_paint(job.slides)
        , m_background(job.background)
        , m_size(job.renderSize)
    {
        // The slides the film shows, each with the time of the last change to it.
        const double always = std::numeric_limits<double>::infinity();
        // Without events the slide at time 0 stays for the whole film, and an infinite last change
        // keeps its base from being discarded as no longer needed.
        m_lastChange[m_timeline.slideAt(0)] = m_timeline.events().empty() ? always : 0.0;
        for (const SlideTimeline::Event& event : m_timeline.events()) {
            // Events at or after the end are never seen, so they neither keep a base alive nor
            // influence the decode size. In a 60-second film, a slide with events at 10, 50 and 70
            // seconds gets 50.
            if (event.time < filmSeconds) {
                double& last = m_lastChange[event.slideIndex];
                last = std::max(last, event.time);
            }
        }
        // The camera is decoded at the largest size a shown layout needs; smaller rectangles
        // scale their part of it.
        double scale = 0;
        // Each layout needs the scale that covers its camera rectangle, and the largest wins so
        // that no layout has to enlarge the picture by more than rounding. For a 1920x1080 camera,
        // a 640x1080 column needs 1 and a 346-pixel circle about 0.32, so decoding happens at full
        // size.
        for (const auto& [slide, last] : m_lastChange) {
            if (const std::optional<QRect> camera = geometry(slide).camera) {
                scale
                    = std::max({ scale, camera->width() / cameraSize.width(), camera->height() / cameraSize.height() });
            }
        }
        // No shown slide has a camera rectangle, yet the film is still one of the job's videos, so
        // it is decoded with a longer side of just 32 pixels, such as 32x18.
        if (scale <= 0)
            scale = 32 / std::max(cameraSize.width(), cameraSize.height());
        m_cameraSize = wholeSize(cameraSize * scale);
    }

    QSize cameraSize() const { return m_cameraSize; }

    void compose(QImage& canvas, const QImage& camera, double seconds)
    {
        const int slide = m_timeline.slideAt(seconds);
        // The test of m_base makes the first call set everything up even if the timeline answers
        // -1, the initial value of m_slide. On later frames of the same slide only the camera's
        // rectangle is drawn again.
        if (slide != m_slide || !m_base) {
            m_slide = slide;
            const CameraLayout::Frame frame = geometry(slide);
            // A pointer into the map is enough: inserting into a std::map does not move other
            // entries, and the next call to baseFor that might erase this one is followed at once
            // by a new assignment.
            m_base = &baseFor(slide, frame, seconds);
            m_placement = frame.camera ? &placementFor(*frame.camera, frame.cameraIsCircle) : nullptr;
            copyBase(canvas);
        }
        if (m_placement)
            drawCamera(canvas, camera, *m_placement);
    }

private:
    CameraLayout::Frame geometry(int slide) const
    {
        return m_talk.cameraFor(slide).frame(m_size, TalkFilmRenderer::slideAspect);
    }

    // The background with the slide painted into its rectangle, made when the slide comes on
    // and kept only while the film returns to it later.
    const QImage& baseFor(int slide, const CameraLayout::Frame& frame, double seconds)
    {
        // Drops bases whose slide has no change later than now, sparing the one asked for. The
        // slide must leave m_order before the map entry goes, since its key is read from that
        // entry.
        for (auto it = m_bases.begin(); it != m_bases.end();) {
            const auto last = m_lastChange.find(it->first);
            const bool needed = it->first == slide || (last != m_lastChange.end() && last->second > seconds);
            if (needed) {
                ++it;
                continue;
            }
            m_order.erase(std::find(m_order.begin(), m_order.end(), it->first));
            it = m_bases.erase(it);
        }
        if (const auto kept = m_bases.find(slide); kept != m_bases.end())
            return kept->second;
        // Makes room by dropping the base painted longest ago, even if the film returns to it; it
        // is then painted again. At most two remain before the new one is added, which keeps the
        // limit of three.
        while (m_bases.size() >= keptSlides) {
            m_bases.erase(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(slide);
        return m_bases.emplace(slide, paintBase(slide, frame)).first->second;
    }

    QImage paintBase(int slide, const CameraLayout::Frame& frame) const
    {
        QImage base(m_size, QImage::Format_RGB32);
        // A new QImage has undefined contents, and a translucent background colour would blend
        // with them, so black goes underneath first.
        base.fill(Qt::black);
        QPainter painter(&base);
        painter.fillRect(base.rect(), m_background);
        // A slide index outside the talk leaves the plain background instead of reaching the
        // painter.
        if (frame.slide && m_paint && slide >= 0 && slide < m_talk.slides.size()) {
            painter.setRenderHints(
                QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
            painter.setClipRect(*frame.slide);
            m_paint(slide, painter, *frame.slide);
        }
        return base;
    }

    // Slides with the same camera rectangle and shape share one placement, so a circle's mask is
    // computed once. The unique_ptr keeps each placement at its address when the vector grows,
    // which m_placement depends on.
    const CameraPlacement& placementFor(const QRect& target, bool circle)
    {
        for (const auto& placement : m_placements) {
            if (placement->target == target && placement->circle == circle)
                return *placement;
        }
        return *m_placements.emplace_back(std::make_unique<CameraPlacement>(placeCamera(target, circle, m_cameraSize)));
    }

    void copyBase(QImage& canvas) const
    {
        // One block copy is valid only if format, size and row length all agree, because
        // sizeInBytes includes the padding of each row. Otherwise QPainter converts and places the
        // pixels.
        if (canvas.format() == m_base->format() && canvas.size() == m_base->size()
            && canvas.bytesPerLine() == m_base->bytesPerLine()) {
            std::memcpy(canvas.bits(), m_base->constBits(), size_t(m_base->sizeInBytes()));
            return;
        }
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, *m_base);
    }

    // The camera over the picture: copied into a rectangle, blended through the mask into a
    // circle. Pixels the circle leaves transparent keep the slide below.
    void drawCamera(QImage& canvas, const QImage& camera, const CameraPlacement& placement) const
    {
        QImage scaled;
        QPoint origin = placement.source.topLeft();
        const QImage* picture = &camera;
        if (placement.scaled) {
            // Cutting before scaling limits the smooth scaling to the visible part. The new
            // picture starts at its own corner, so origin becomes zero.
            scaled = camera.copy(placement.source)
                         .scaled(placement.target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
            picture = &scaled;
            origin = QPoint(0, 0);
        }
        const QRect target = placement.target;
        // The last rectangle is the whole picture in canvas coordinates: a source at x = 640 for a
        // target at x = 0 puts the picture's left edge at -640. Intersecting all three keeps the
        // loops below within both the canvas and the picture.
        const QRect shown
            = target.intersected(canvas.rect()).intersected(QRect(target.topLeft() - origin, picture->size()));
        if (shown.isEmpty())
            return;
        uchar* bits = canvas.bits();
        const qsizetype stride = canvas.bytesPerLine();
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            // Rows are read and written as QRgb, so the canvas and an unscaled camera picture must
            // hold 32-bit pixels.
            auto* out = reinterpret_cast<QRgb*>(bits + y * stride);
            // The row pointer is shifted so that the canvas column x indexes both pictures.
            const auto* in = reinterpret_cast<const QRgb*>(picture->constScanLine(y - target.y() + origin.y()))
                + origin.x() - target.x();
            if (!placement.circle) {
                std::memcpy(out + shown.left(), in + shown.left(), size_t(shown.width()) * sizeof(QRgb));
                continue;
            }
            const uchar* opacity = placement.mask.constScanLine(y - target.y()) - target.x();
            // The edge is blended with the base and not with the canvas, which still holds the
            // last frame's camera; blending with that would build up from frame to frame.
            const auto* under = reinterpret_cast<const QRgb*>(m_base->constScanLine(y));
            for (int x = shown.left(); x <= shown.right(); ++x) {
                const int alpha = opacity[x];
                // Fully transparent pixels are skipped, since they have kept the base from the
                // last copyBase.
                if (alpha == 255)
                    out[x] = in[x];
                else if (alpha > 0)
                    out[x] = mix(in[x], under[x], alpha);
            }
        }
    }

    const Talk m_talk;
    const SlideTimeline m_timeline;
    const TalkFilmRenderer::SlidePainter m_paint;
    const QColor m_background;
    const QSize m_size;
    QSize m_cameraSize;
    // The keys are the slides the film shows; the values are in seconds and decide how long a base
    // is worth keeping.
    std::map<int, double> m_lastChange;

    std::map<int, QImage> m_bases;
    // The slides in m_bases, oldest painted first. Both must hold the same slides, or eviction
    // would remove the wrong entry.
    std::deque<int> m_order;
    std::vector<std::unique_ptr<CameraPlacement>> m_placements;
    int m_slide = -1;
    const QImage* m_base = nullptr;
    const CameraPlacement* m_placement = nullptr;
};

} // namespace

TalkFilmRenderer::SlidePainter TalkFilmRenderer::paintImages(QHash<int, QImage> images)
{
    return [images = std::move(images)](int slideIndex, QPainter& painter, const QRect& target) {
        const auto found = images.constFind(slideIndex);
        if (found == images.constEnd() || found->isNull())
            return;
        const QImage& image = *found;
        // A 1600x1200 image in a 1280x720 target takes the smaller of 0.6 and 0.8, becoming
        // 960x720 with bare strips 160 wide at both sides.
        const double k = std::min(double(target.height()) / image.height(), double(target.width()) / image.width());
        const QSizeF size(image.width() * k, image.height() * k);
        const QPointF centre = QRectF(target).center();
        painter.drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), image);
    };
}

MediaResult<void> TalkFilmRenderer::renderNow(
    MediaEngine& engine, const Job& job, std::stop_token stop, std::function<void(double)> progress)
{
    const MediaProbe::Info camera = engine.probe(job.cameraPath, MediaContainer::QuickTime);
    if (!camera.readable)
        return mediaFailure(MediaError::Unreadable, job.cameraPath);
    if (!camera.displayWidth || !camera.displayHeight)
        return mediaFailure(MediaError::NoVideoTrack, job.cameraPath);
    const QSizeF cameraSize(std::abs(*camera.displayWidth), std::abs(*camera.displayHeight));
    // FilmComposer divides by these sides, so they are checked before it is built.
    if (!usableSize(cameraSize))
        return mediaFailure(MediaError::Corrupt, job.cameraPath + QStringLiteral(": a picture without a usable size"));
    const double duration = camera.durationSeconds.value_or(0);
    if (!(duration > 0) || !std::isfinite(duration))
        return mediaFailure(MediaError::Corrupt, job.cameraPath + QStringLiteral(": a film without a length"));
    if (job.renderSize.width() < 2 || job.renderSize.height() < 2)
        return mediaFailure(MediaError::WriteFailed, QStringLiteral("a film without a picture size"));

    // Shared because std::function needs a copyable callable, while FilmComposer holds unique_ptrs
    // and cannot be copied. Every copy of the callback therefore works on the same caches.
    auto composer = std::make_shared<FilmComposer>(job, cameraSize, duration);
    RenderJob render;
    render.videos = { { job.cameraPath, MediaContainer::QuickTime, composer->cameraSize() } };
    if (camera.hasAudio)
        render.audioFrom = job.cameraPath;
    render.renderSize = job.renderSize;
    render.framesPerSecond = framesPerSecond;
    render.durationSeconds = duration;
    render.outputPath = job.outputPath;
    render.progress = std::move(progress);
    render.compose = [composer](QImage& canvas, const std::vector<QImage>& frames, double seconds) {
        composer->compose(canvas, frames.front(), seconds);
    };
    return engine.render(render, stop);
}

QCoro::Task<MediaResult<void>> TalkFilmRenderer::render(
    MediaEngine& engine, Job job, std::stop_token stop, std::function<void(double)> progress)
{
    // Named before the co_await (GCC 12 destroys a temporary capturing lambda twice there).
    auto work = [&engine, job = std::move(job), stop, progress = std::move(progress)] {
        return renderNow(engine, job, stop, progress);
    };
    // The closure owns the job and the progress callback, so the pool thread does not depend on
    // the coroutine's frame; the engine is held by reference.
    QFuture<MediaResult<void>> running = QtConcurrent::run(std::move(work));
    co_return co_await running;
}

} // namespace velmora
