#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
#include <QSize>

#include <optional>

namespace velmora {

// Where the presenter's camera picture goes beside or over a slide: in a third of the frame
// (Thirds, on one side), in a circle over the slide (Circle), full frame without the slide
// (CameraOnly), or not at all (SlideOnly). A value: the circle's fractions are kept as given and
// bounded only when a frame is computed.
class CameraLayout {
public:
    enum class Case { Thirds, Circle, CameraOnly, SlideOnly };
    enum class Side { Left, Right };

    // The rectangles of one rendered frame, in whole pixels with the origin at the top left.
    struct Frame {
        std::optional<QRect> slide;
        // For a circle, the square that bounds it.
        std::optional<QRect> camera;
        // Only for Circle: callers mask the camera square to a circle.
        bool cameraIsCircle = false;

        friend bool operator==(const Frame&, const Frame&) = default;
    };

    // The smallest distance between the camera circle and each edge, as a fraction of the height.
    static constexpr double circleMargin = 0.03;

    static CameraLayout thirds(Side side);
    static CameraLayout circle(double centerX, double centerY, double diameter);
    static CameraLayout cameraOnly();
    static CameraLayout slideOnly();
    // The circle at (0.86, 0.78) with diameter 0.32: the layout of new talks.
    static CameraLayout defaultCircle();

    // The default circle.
    CameraLayout();

    Case kind() const { return m_case; }
    // The payload of Thirds (Left for the other cases).
    Side side() const { return m_side; }
    // The payload of Circle (0 for the other cases): centre as fractions of the width and the
    // height, diameter as a fraction of the height.
    double centerX() const { return m_centerX; }
    double centerY() const { return m_centerY; }
    double diameter() const { return m_diameter; }

    // The slide and camera rectangles for an output of `renderSize` pixels and a slide whose width
    // divided by its height is `slideAspect` (callers pass 16/9). A circle fraction that is not a
    // finite number counts as missing and takes the default circle's value.
    Frame frame(QSize renderSize, double slideAspect) const;

    // The largest rectangle of aspect ratio `aspect` centred in `area`, in whole pixels; `area`
    // itself when the aspect, the width or the height is not greater than 0.
    static QRect aspectFit(double aspect, const QRect& area);

    // {"thirds": {"side": "left"}}, {"circle": {"centerX", "centerY", "diameter"}},
    // {"cameraOnly": {}} or {"slideOnly": {}}. JSON has no form for a number that is not finite:
    // such a fraction is written as the default circle's value, which is what frame() uses for it.
    QJsonObject toJson() const;
    // Exactly one case key (others are ignored) holding an object with every payload key.
    static Result<CameraLayout> fromJson(const QJsonValue& value);

    // Case and payload; the circle's doubles compare exactly.
    friend bool operator==(const CameraLayout&, const CameraLayout&) = default;

private:
    CameraLayout(Case kind, Side side, double centerX, double centerY, double diameter);

    Case m_case;
    Side m_side;
    double m_centerX;
    double m_centerY;
    double m_diameter;
};

size_t qHash(const CameraLayout& layout, size_t seed = 0);

template<> struct CaseNames<CameraLayout::Case> {
    static const NamedCases<CameraLayout::Case, 4>& cases();
};

template<> struct CaseNames<CameraLayout::Side> {
    static const NamedCases<CameraLayout::Side, 2>& cases();
};

} // namespace velmora
