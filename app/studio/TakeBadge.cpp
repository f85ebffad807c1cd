/*
 * Measures, places and paints one line of text on a filled capsule. The size is the text's metrics
 * plus the padding, placing sets a box of that size into a corner, and painting draws in the
 * placed box and returns it. Measuring and drawing must use the same font, so both get it from one
 * helper.
 */
#include "app/studio/TakeBadge.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace velmora {

namespace {

QFont spaced(const TakeBadge& badge)
{
    QFont font = badge.font;
    if (badge.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, badge.letterSpacing);
    return font;
}

} // namespace

QSizeF TakeBadge::size() const
{
    const QFontMetricsF metrics(spaced(*this));
    // Text sizes are rounded up before the padding is added, so a fraction of a pixel never cuts
    // the text: an advance of 41.2 with 7 on either side gives 42 + 14 = 56.
    return QSizeF(std::ceil(metrics.horizontalAdvance(text)) + padding.left() + padding.right(),
        std::ceil(metrics.height()) + padding.top() + padding.bottom());
}

QRectF TakeBadge::placed(const QRectF& bounds, Qt::Corner corner, double inset) const
{
    const QSizeF s = size();
    const bool right = corner == Qt::TopRightCorner || corner == Qt::BottomRightCorner;
    const bool bottom = corner == Qt::BottomLeftCorner || corner == Qt::BottomRightCorner;
    // QRectF::right() is left plus width, without the one-pixel offset of QRect: bounds from 0 to
    // 300, an inset of 8 and a badge 56 wide give x = 236.
    const double x = right ? bounds.right() - inset - s.width() : bounds.left() + inset;
    const double y = bottom ? bounds.bottom() - inset - s.height() : bounds.top() + inset;
    return QRectF(QPointF(x, y), s);
}

QRectF TakeBadge::paint(QPainter& painter, const QRectF& bounds, Qt::Corner corner, double inset) const
{
    const QRectF where = placed(bounds, corner, inset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Half the height as radius turns both ends into semicircles.
    const double radius = where.height() / 2;
    painter.drawRoundedRect(where, radius, radius);
    painter.setFont(spaced(*this));
    painter.setPen(ink);
    painter.drawText(where.marginsRemoved(padding), Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
    return where;
}

} // namespace velmora
