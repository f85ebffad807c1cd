#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/media/MediaEngine.h"

#include <QCoro/QCoroTask>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <stop_token>

namespace velmora {

// Composes a studio take's camera film and its screen recording into one scene film: the camera
// as a small picture-in-picture over the screen recording, or as a column at the left with the
// screen recording fitted beside it. Only the camera's sound is kept; the scene lasts as long as
// the shorter film. The frames go through the media engine handed in; nothing is kept here.
class SceneComposer {
public:
    // The corner of the picture-in-picture, stored by its name.
    enum class PipCorner { bottomRight, bottomLeft, topRight, topLeft };

    struct SceneStyle {
        enum class Kind { pip, thirds };
        Kind kind = Kind::thirds;
        PipCorner corner = PipCorner::bottomRight;
        double widthFraction = 0;

        static SceneStyle pip(PipCorner corner, double widthFraction) { return { Kind::pip, corner, widthFraction }; }
        static SceneStyle thirds() { return {}; }
        // Two thirds styles are equal whatever else they hold.
        friend bool operator==(const SceneStyle& a, const SceneStyle& b)
        {
            if (a.kind != b.kind)
                return false;
            return a.kind == Kind::thirds || (a.corner == b.corner && a.widthFraction == b.widthFraction);
        }
    };

    // A uniform scale followed by a translation: (x, y) goes to (scale x + dx, scale y + dy).
    struct Transform {
        double scale = 1;
        double dx = 0;
        double dy = 0;

        QPointF map(QPointF point) const { return { scale * point.x() + dx, scale * point.y() + dy }; }
        QRectF mapRect(const QRectF& rect) const { return { map(rect.topLeft()), rect.size() * scale }; }
        friend bool operator==(const Transform&, const Transform&) = default;
    };

    // Where the two films go in the render frame (origin top-left, y down).
    struct Layout {
        // The part of the upright camera picture that is shown, in camera pixels.
        QRectF cameraCrop;
        // From upright camera pixels to the render frame.
        Transform cameraTransform;
        // From upright screen-recording pixels to the render frame.
        Transform screenTransform;
        friend bool operator==(const Layout&, const Layout&) = default;
    };

    // The margin of the picture-in-picture from the frame's edges, in render pixels.
    static constexpr double pipMargin = 32;

    static Layout pipLayout(
        QSizeF cameraSize, QSizeF screenSize, QSizeF renderSize, PipCorner corner, double widthFraction);
    // The thirds layout: a camera column of cameraFraction of the width at the left.
    static Layout layout(QSizeF cameraSize, QSizeF screenSize, QSizeF renderSize, double cameraFraction);

    // Blocking: writes the scene film to `outputPath` (QuickTime, 30 frames a second). Fails as
    // Unreadable or NoVideoTrack when either film cannot be read or has no picture, Corrupt when a
    // picture has no usable size or a film no length, WriteFailed or Cancelled from the render;
    // a failure leaves whatever was at `outputPath` untouched.
    static MediaResult<void> compositeNow(MediaEngine& engine, const QString& cameraPath, const QString& screenPath,
        const QString& outputPath, const SceneStyle& style, QSize renderSize, std::stop_token stop = {},
        std::function<void(double)> progress = {});

    // compositeNow on a worker thread. `engine` must outlive the task.
    static QCoro::Task<MediaResult<void>> composite(MediaEngine& engine, QString cameraPath, QString screenPath,
        QString outputPath, SceneStyle style, QSize renderSize, std::stop_token stop = {},
        std::function<void(double)> progress = {});
};

template<> struct CaseNames<SceneComposer::PipCorner> {
    static const NamedCases<SceneComposer::PipCorner, 4>& cases();
};

} // namespace velmora
