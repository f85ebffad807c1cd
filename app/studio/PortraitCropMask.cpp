/*
 * Shades what a 9:16 cut drops from a 16:9 picture and outlines what stays. The layout is worked
 * out again from the widget's size at each paint, so there is no stored geometry to keep in step
 * with a resize.
 */
#include "app/studio/PortraitCropMask.h"

#include <QPainter>

namespace velmora {

PortraitCropMask::PortraitCropMask(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

PortraitCropMask::Geometry PortraitCropMask::geometry(QSizeF size)
{
    constexpr double wide = 16.0 / 9.0;
    const double w = size.width();
    const double h = size.height();
    // Below a height of 1 the width stands in for the ratio, which avoids dividing by zero. At
    // 100×0 the picture comes out empty and paintEvent draws nothing.
    const double aspect = h >= 1 ? w / h : w;
    QRectF picture;
    if (aspect > wide) {
        const double pw = h * wide;
        picture = QRectF((w - pw) / 2, 0, pw, h);
    } else {
        const double ph = w / wide;
        picture = QRectF(0, (h - ph) / 2, w, ph);
    }
    // In a 1600×900 picture 506.25 is kept and each band is 546.875 wide.
    const double kept = picture.height() * 9 / 16;
    const double band = (picture.width() - kept) / 2;
    // Each layer is sized and then placed by its centre.
    auto centred = [](QPointF centre, double width, double height) {
        return QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height);
    };
    return Geometry {
        picture,
        centred(QPointF(picture.left() + band / 2, picture.center().y()), band, picture.height()),
        centred(QPointF(picture.right() - band / 2, picture.center().y()), band, picture.height()),
        centred(picture.center(), kept, picture.height()),
    };
}

void PortraitCropMask::paintEvent(QPaintEvent*)
{
    const Geometry g = geometry(QSizeF(size()));
    if (g.picture.isEmpty())
        return;
    QPainter painter(this);
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.62f);
    painter.fillRect(g.leftBand, shade);
    painter.fillRect(g.rightBand, shade);
    // A 1-point border drawn inside the kept part's edge.
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.35f), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-point inset keeps the 1-point pen, which straddles its line, within the kept part.
    painter.drawRect(g.kept.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace velmora
