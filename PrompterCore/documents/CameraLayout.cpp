/*
 * Describes where the slide and the camera go in a talk frame, and turns that into pixel
 * rectangles, JSON and hash values. The factories choose a case and store its numbers as given;
 * frame resolves them against a render size, replacing non-finite fractions with defaults,
 * bounding the circle's diameter and pushing the circle inside its margins. toJson, fromJson,
 * frame and qHash each switch over the cases, so a new case needs a branch in all four as well as
 * a name in the table.
 */
#include "PrompterCore/documents/CameraLayout.h"

#include "PrompterCore/documents/DocumentJson.h"
#include "platform/json/JsonObjectReader.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Fractions of the frame's width, height and height again. They form the default circle and also
// stand in one by one for stored values that are not finite.
constexpr double defaultCenterX = 0.86;
constexpr double defaultCenterY = 0.78;
constexpr double defaultDiameter = 0.32;

// The whole number nearest to x, halves away from zero, within the range of int.
int nearest(double x)
{
    // NaN is handled first because clamp would let it through, and converting it to int is
    // undefined.
    if (std::isnan(x))
        return 0;
    constexpr double low = std::numeric_limits<int>::min();
    constexpr double high = std::numeric_limits<int>::max();
    return int(std::clamp(std::round(x), low, high));
}

// A stored fraction that is not a finite number counts as missing: the default takes its place.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Keeps one axis of the circle's origin at least `margin` inside both edges of `length`, or at
// the margin when the circle is too large for both.
double keepInside(double origin, double length, double size, double margin)
{
    // With length 1920, size 346 and margin 20 the origin may lie between 20 and 1554, so 1700
    // becomes 1554. With length 100, size 90 and margin 10 the upper limit would be 0; the inner
    // max raises it to 10, and the near margin wins.
    return std::min(std::max(origin, margin), std::max(margin, length - margin - size));
}

} // namespace

const NamedCases<CameraLayout::Case, 4>& CaseNames<CameraLayout::Case>::cases()
{
    static const NamedCases<CameraLayout::Case, 4> table("CameraLayout",
        { {
            { CameraLayout::Case::Thirds, "thirds", nullptr },
            { CameraLayout::Case::Circle, "circle", nullptr },
            { CameraLayout::Case::CameraOnly, "cameraOnly", nullptr },
            { CameraLayout::Case::SlideOnly, "slideOnly", nullptr },
        } });
    return table;
}

const NamedCases<CameraLayout::Side, 2>& CaseNames<CameraLayout::Side>::cases()
{
    static const NamedCases<CameraLayout::Side, 2> table("CameraLayout",
        { {
            { CameraLayout::Side::Left, "left", nullptr },
            { CameraLayout::Side::Right, "right", nullptr },
        } });
    return table;
}

// Takes the numbers unchecked, so a circle can hold values out of range or not finite until frame
// or toJson deals with them.
CameraLayout::CameraLayout(Case kind, Side side, double centerX, double centerY, double diameter)
    : m_case(kind)
    , m_side(side)
    , m_centerX(centerX)
    , m_centerY(centerY)
    , m_diameter(diameter)
{
}

CameraLayout::CameraLayout()
    : CameraLayout(defaultCircle())
{
}

CameraLayout CameraLayout::thirds(Side side)
{
    return CameraLayout(Case::Thirds, side, 0, 0, 0);
}

CameraLayout CameraLayout::circle(double centerX, double centerY, double diameter)
{
    return CameraLayout(Case::Circle, Side::Left, centerX, centerY, diameter);
}

CameraLayout CameraLayout::cameraOnly()
{
    return CameraLayout(Case::CameraOnly, Side::Left, 0, 0, 0);
}

CameraLayout CameraLayout::slideOnly()
{
    return CameraLayout(Case::SlideOnly, Side::Left, 0, 0, 0);
}

CameraLayout CameraLayout::defaultCircle()
{
    return circle(defaultCenterX, defaultCenterY, defaultDiameter);
}

QRect CameraLayout::aspectFit(double aspect, const QRect& area)
{
    // Written as a negation so that NaN is refused along with zero and negative ratios, which also
    // keeps the division below from dividing by zero.
    if (!(aspect > 0) || area.width() <= 0 || area.height() <= 0)
        return area;
    // Tries the full width first and falls back to the full height. At 16:9, a 1280x1080 area at x
    // = 640 gives 1280x720 at (640, 180); a 1920x800 area would need a height of 1080, so it gives
    // 1422x800 at (249, 0).
    double w = area.width();
    double h = area.width() / aspect;
    if (area.height() < h) {
        w = aspect * area.height();
        h = area.height();
    }
    // QRect's centre is rounded; the exact centre of the area is its origin plus half its size.
    const double x = area.x() + area.width() / 2.0 - w / 2;
    const double y = area.y() + area.height() / 2.0 - h / 2;
    return QRect(nearest(x), nearest(y), nearest(w), nearest(h));
}

CameraLayout::Frame CameraLayout::frame(QSize renderSize, double slideAspect) const
{
    const int width = renderSize.width();
    const int height = renderSize.height();
    const QRect whole(0, 0, width, height);
    switch (m_case) {
    case Case::Thirds: {
        // Only the third is rounded and the slide's area takes what is left, so the two meet
        // without a gap or overlap: a width of 1000 splits into 333 and 667.
        const int third = nearest(width / 3.0);
        const bool left = m_side == Side::Left;
        const QRect camera = left ? QRect(0, 0, third, height) : QRect(width - third, 0, third, height);
        const QRect area = left ? QRect(third, 0, width - third, height) : QRect(0, 0, width - third, height);
        return Frame { aspectFit(slideAspect, area), camera, false };
    }
    case Case::Circle: {
        const double fraction = finiteOr(m_diameter, defaultDiameter);
        // Keeps the diameter between a twentieth of the height and the full height. The default
        // gives 345.6 at height 1080, rounded to 346.
        const double bounded = fraction <= 0.05 ? 0.05 : (fraction > 1 ? 1.0 : fraction);
        const int size = nearest(bounded * height);
        const double margin = circleMargin * height;
        // The stored centre is turned into a top-left corner before the margins apply. At
        // 1920x1080 the default centre (1651.2, 842.4) with size 346 gives (1478.2, 669.4).
        const double x = finiteOr(m_centerX, defaultCenterX) * width - size / 2.0;
        const double y = finiteOr(m_centerY, defaultCenterY) * height - size / 2.0;
        const QRect camera(
            nearest(keepInside(x, width, size, margin)), nearest(keepInside(y, height, size, margin)), size, size);
        return Frame { aspectFit(slideAspect, whole), camera, true };
    }
    case Case::CameraOnly:
        return Frame { std::nullopt, whole, false };
    case Case::SlideOnly:
        return Frame { aspectFit(slideAspect, whole), std::nullopt, false };
    }
    // Reached only if m_case holds a value outside the enumeration.
    return Frame {};
}

QJsonObject CameraLayout::toJson() const
{
    switch (m_case) {
    case Case::Thirds:
        return DocumentJson::tagged(m_case, QJsonObject { { QStringLiteral("side"), rawValue(m_side) } });
    case Case::Circle:
        // JSON has no form for NaN or infinity. Writing the same defaults that frame uses means
        // the stored circle is drawn like this one.
        return DocumentJson::tagged(m_case,
            QJsonObject {
                { QStringLiteral("centerX"), finiteOr(m_centerX, defaultCenterX) },
                { QStringLiteral("centerY"), finiteOr(m_centerY, defaultCenterY) },
                { QStringLiteral("diameter"), finiteOr(m_diameter, defaultDiameter) },
            });
    case Case::CameraOnly:
    case Case::SlideOnly:
        break;
    }
    return DocumentJson::tagged(m_case);
}

Result<CameraLayout> CameraLayout::fromJson(const QJsonValue& value)
{
    const auto tagged = DocumentJson::untag<Case>(value);
    if (!tagged)
        return tagged.forward<CameraLayout>();
    const auto& [kind, payload] = tagged.value();
    JsonObjectReader fields(payload);
    switch (kind) {
    case Case::Thirds: {
        const auto sideText = fields.string(QStringLiteral("side"));
        // Must precede the dereference of sideText, which has a value only if the field was read.
        if (!fields.ok())
            return Result<CameraLayout>::failure(CommonFailure::Invalid, fields.error());
        const auto side = fromRawValue<Side>(*sideText);
        if (!side) {
            return Result<CameraLayout>::failure(CommonFailure::Invalid,
                QStringLiteral("Cannot initialize Side from invalid String value %1").arg(*sideText));
        }
        return thirds(*side);
    }
    case Case::Circle: {
        const auto centerX = fields.number(QStringLiteral("centerX"));
        const auto centerY = fields.number(QStringLiteral("centerY"));
        const auto diameter = fields.number(QStringLiteral("diameter"));
        // One check covers the three reads above and has to come before their values are used.
        if (!fields.ok())
            return Result<CameraLayout>::failure(CommonFailure::Invalid, fields.error());
        // Finite numbers out of range are accepted here and kept as they are; frame bounds them
        // when it draws.
        return circle(*centerX, *centerY, *diameter);
    }
    case Case::CameraOnly:
        return cameraOnly();
    case Case::SlideOnly:
        return slideOnly();
    }
    return Result<CameraLayout>::failure(CommonFailure::Internal, QStringLiteral("unknown camera layout"));
}

size_t qHash(const CameraLayout& layout, size_t seed)
{
    // Each case hashes its kind and the fields it uses, so the filler values the factories put in
    // the others have no effect.
    switch (layout.kind()) {
    case CameraLayout::Case::Thirds:
        return qHashMulti(seed, qToUnderlying(layout.kind()), qToUnderlying(layout.side()));
    case CameraLayout::Case::Circle:
        return qHashMulti(seed, qToUnderlying(layout.kind()), layout.centerX(), layout.centerY(), layout.diameter());
    case CameraLayout::Case::CameraOnly:
    case CameraLayout::Case::SlideOnly:
        break;
    }
    return qHashMulti(seed, qToUnderlying(layout.kind()));
}

} // namespace velmora
