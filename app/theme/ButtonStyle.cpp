/*
 * Holds a button's look as plain values and paints it in layers: shadow, fill, border, then the
 * label through a callback. Colours are resolved from the appearance passed to each paint call, so
 * one style serves light and dark. The shadow is rendered into an off-screen alpha mask,
 * box-blurred and tinted before it is drawn. Callers size the shape with shapeSize and leave
 * shadowMargins around it.
 */
#include "app/theme/ButtonStyle.h"

#include "app/theme/ThemeFont.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace velmora {

namespace {

// One pass of a box blur of `radius` pixels over the alpha channel, along rows or columns.
void boxBlurAlpha(QImage& image, int radius, bool alongRows)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = alongRows ? h : w;
    const int length = alongRows ? w : h;
    const int window = 2 * radius + 1;
    // Each line's alphas are copied first, because the pixels are overwritten while later sums
    // still need the old values.
    std::vector<int> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            const int x = alongRows ? i : line;
            const int y = alongRows ? line : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            source[size_t(i)] = qAlpha(pixel(i));
        // The sum slides along the line, so the cost per pixel doesn't grow with the radius.
        // Positions outside count as zero: with radius 1, alphas 0, 255, 0 become 85, 85, 85.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            const int alpha = sum / window;
            pixel(i) = qRgba(0, 0, 0, alpha);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum += (in < length ? source[size_t(in)] : 0) - (out >= 0 ? source[size_t(out)] : 0);
        }
    }
}

// A soft shadow of `path`: its shape blurred by about `radius`, in `color`, moved by the offset.
void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& color, double radius, QPointF offset)
{
    if (color.alpha() == 0)
        return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Radius 8 at ratio 1 gives a pass of 4, so three passes spread 12 pixels, within the 16 added
    // on each side of the bounds below.
    const int pass = std::max(1, int(std::lround(radius * ratio / 2))); // three passes ~ a Gaussian
    const QRectF bounds = path.boundingRect().adjusted(-radius * 2, -radius * 2, radius * 2, radius * 2);
    QImage mask((bounds.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // This painter works in logical units shifted to the mask's origin; its scope ends it
        // before the blur writes to the pixels directly.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(-bounds.topLeft());
        p.fillPath(path, Qt::black);
    }
    for (int i = 0; i < 3; ++i) {
        boxBlurAlpha(mask, pass, true);
        boxBlurAlpha(mask, pass, false);
    }
    QPainter p(&mask);
    // SourceIn keeps the blurred alpha and replaces the black with the shadow colour, scaled by
    // that colour's own alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(mask.rect(), color);
    p.end();
    // Set only after the tint, so that the fill above covers the mask in device pixels; from here
    // the image draws at its logical size.
    mask.setDevicePixelRatio(ratio);
    painter.drawImage(bounds.topLeft() + offset, mask);
}

} // namespace

ButtonStyle::ButtonStyle(Color textColor, double horizontalPadding, double verticalPadding, Color fill,
    std::optional<Color> border, double pressedOpacity, std::optional<Shadow> shadow)
    : m_textColor(textColor)
    , m_horizontalPadding(horizontalPadding)
    , m_verticalPadding(verticalPadding)
    , m_fill(fill)
    , m_border(border)
    , m_pressedOpacity(pressedOpacity)
    , m_shadow(shadow)
{
}

QFont ButtonStyle::font()
{
    return ThemeFont::system(15, QFont::DemiBold);
}

QSizeF ButtonStyle::shapeSize(QSizeF labelSize) const
{
    return labelSize + QSizeF(2 * m_horizontalPadding, 2 * m_verticalPadding);
}

QMarginsF ButtonStyle::shadowMargins() const
{
    if (!m_shadow)
        return {};
    // The offset moves room from one side to the other: radius 8 with offset 0, 3 gives left 8,
    // top 5, right 8, bottom 11.
    const double r = m_shadow->radius;
    return QMarginsF(std::max(0.0, r - m_shadow->x), std::max(0.0, r - m_shadow->y), std::max(0.0, r + m_shadow->x),
        std::max(0.0, r + m_shadow->y));
}

void ButtonStyle::paint(
    QPainter& painter, const QRectF& shape, Appearance appearance, bool pressed, const LabelPainter& paintLabel) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied into the opacity the painter already has, so a faded caller stays faded; shadow,
    // fill, border and label all dim when pressed.
    painter.setOpacity(painter.opacity() * (pressed ? m_pressedOpacity : 1.0));

    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    if (m_shadow)
        paintShadow(
            painter, path, m_shadow->color.resolved(appearance), m_shadow->radius, QPointF(m_shadow->x, m_shadow->y));
    painter.fillPath(path, m_fill.resolved(appearance));
    if (m_border) {
        // A line of width 1 inside the shape: the same rounded rectangle inset by half the width.
        QPen pen(m_border->resolved(appearance), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }
    if (paintLabel) {
        painter.setFont(font());
        const QRectF labelRect
            = shape.adjusted(m_horizontalPadding, m_verticalPadding, -m_horizontalPadding, -m_verticalPadding);
        paintLabel(painter, labelRect, m_textColor.resolved(appearance));
    }
    painter.restore();
}

} // namespace velmora
