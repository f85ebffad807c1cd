/*
 * Lays out and draws a two-line list row with static functions that keep no state. The row height,
 * the plate rectangle and the painting share one set of metrics, so an item rectangle as tall as
 * the computed height holds both text lines exactly. Callers therefore need to pass the same two
 * fonts for measuring and for painting.
 */
#include "app/theme/ListRowPlate.h"

#include "app/theme/Color.h"

#include <QFontMetrics>
#include <QPainter>

namespace velmora {

namespace {

constexpr int insetVertical = 2;
constexpr int insetHorizontal = 8;
constexpr int paddingHorizontal = 10;
constexpr int paddingVertical = 8;
constexpr int lineGap = 3;
constexpr double radius = 8;

} // namespace

int ListRowPlate::height(const QFont& titleFont, const QFont& metaFont)
{
    // The fixed part is 2 * 2 + 2 * 8 + 3 = 23 pixels, so fonts 16 and 13 pixels high give a row
    // of 52.
    return 2 * insetVertical + 2 * paddingVertical + QFontMetrics(titleFont).height() + lineGap
        + QFontMetrics(metaFont).height();
}

QRect ListRowPlate::plateRect(const QRect& itemRect)
{
    return itemRect.adjusted(insetHorizontal, insetVertical, -insetHorizontal, -insetVertical);
}

void ListRowPlate::paint(QPainter& painter, const QRect& itemRect, Appearance appearance, bool selected,
    const QFont& titleFont, const QString& title, const QFont& metaFont, const QString& meta)
{
    const QRect plate = plateRect(itemRect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::sSelectionFill().resolved(appearance));
        painter.drawRoundedRect(QRectF(plate), radius, radius);
        // A line of width 1 inside the plate.
        painter.setPen(QPen(Color::sSelectionBorder().resolved(appearance), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the whole pen width within the plate, and the radius shrinks
        // by the same half so that the corners stay concentric with the fill.
        painter.drawRoundedRect(QRectF(plate).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }

    const QRect text = plate.adjusted(paddingHorizontal, paddingVertical, -paddingHorizontal, -paddingVertical);
    const QFontMetrics titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(Color::sText().resolved(appearance));
    const QRect titleRect(text.left(), text.top(), text.width(), titleMetrics.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        titleMetrics.elidedText(title, Qt::ElideRight, text.width()));

    const QFontMetrics metaMetrics(metaFont);
    painter.setFont(metaFont);
    painter.setPen((selected ? Color::sSelectionMeta() : Color::sMeta()).resolved(appearance));
    // QRect::bottom() is top + height - 1, hence the + 1: a title at top 10 with height 16 ends at
    // 25, and the meta line starts at 29.
    const QRect metaRect(text.left(), titleRect.bottom() + 1 + lineGap, text.width(), metaMetrics.height());
    painter.drawText(metaRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metaMetrics.elidedText(meta, Qt::ElideRight, text.width()));
    painter.restore();
}

} // namespace velmora
