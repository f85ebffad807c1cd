#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QString>

class QPainter;

namespace velmora {

// A short text on a capsule, set into a corner of a take's frame: the durations and subtitle
// badges of the filmstrip cells and the gallery's cards.
struct TakeBadge {
    QString text;
    QFont font;
    QColor ink;
    QColor fill;
    // Room between the text and the capsule's edge.
    QMarginsF padding;
    // Letter spacing in pixels.
    double letterSpacing = 0;

    // The capsule's size.
    QSizeF size() const;
    // Where the capsule lies in `bounds`, `inset` from both edges of `corner`.
    QRectF placed(const QRectF& bounds, Qt::Corner corner, double inset) const;
    // Paints it there; returns where.
    QRectF paint(QPainter& painter, const QRectF& bounds, Qt::Corner corner, double inset) const;
};

} // namespace velmora
