#pragma once

#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/exports/SlideTimeline.h"
#include "platform/media/MediaEngine.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <stop_token>

class QPainter;

namespace velmora {

// Makes the film of a talk take: every frame shows the slide the presenter showed at that moment
// of the camera film, laid out with the camera picture as the slide's camera layout says (a
// third of the frame, a circle over the slide, camera only or slide only) on the background
// colour. The camera's sound is carried over; the film is as long as the camera film, at 30
// frames a second. The frames go through the media engine handed in; nothing is kept here.
//
// Slides are painted on demand and only when the film shows them: a slide is painted into its
// rectangle once for each stretch of the film it is shown in (once in all when it comes back
// soon), and the painted picture is dropped when the film has no further use for it, so a talk
// of hundreds of slides costs no more memory than a talk of two.
class TalkFilmRenderer {
public:
    // The width divided by the height of a slide.
    static constexpr double slideAspect = 16.0 / 9.0;
    static constexpr int framesPerSecond = 30;
    // The width of the soft edge of the camera circle, in pixels.
    static constexpr double circleEdgeWidth = 1.5;
    static QSize defaultRenderSize() { return { 1920, 1080 }; }

    // Paints slide `slideIndex` of the talk into `target` (a slide-shaped rectangle of the
    // frame) with `painter`, which is clipped to `target` and already holds the background.
    // Painting nothing leaves the background showing. Called on the render's worker thread, one
    // call at a time, only for indices of the talk's slides.
    using SlidePainter = std::function<void(int slideIndex, QPainter& painter, const QRect& target)>;

    struct Job {
        // The take's camera film and the film to write (replaced only when the render succeeds).
        QString cameraPath;
        QString outputPath;
        // The slides the timeline's indices refer to, and their camera layouts.
        Talk talk;
        SlideTimeline timeline;
        SlidePainter slides;
        QColor background;
        QSize renderSize = defaultRenderSize();
    };

    // A painter of ready-made slide pictures: each fitted into the slide's rectangle without
    // cropping and centred in it; an index without a (non-null) picture paints nothing.
    static SlidePainter paintImages(QHash<int, QImage> images);

    // Blocking: writes the film. Fails as Unreadable when the camera film cannot be read,
    // NoVideoTrack when it has no picture, Corrupt when its picture has no usable size or it has
    // no length, WriteFailed or Cancelled from the render; a failure leaves whatever was at
    // `outputPath` untouched and no temporary file behind.
    static MediaResult<void> renderNow(
        MediaEngine& engine, const Job& job, std::stop_token stop = {}, std::function<void(double)> progress = {});

    // renderNow on a worker thread. `engine` must outlive the task.
    static QCoro::Task<MediaResult<void>> render(
        MediaEngine& engine, Job job, std::stop_token stop = {}, std::function<void(double)> progress = {});
};

} // namespace velmora
