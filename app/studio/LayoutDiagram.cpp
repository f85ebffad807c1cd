/*
 * Computes the blocks of each scene layout as plain rectangles, then paints them in list order, so
 * later blocks cover earlier ones. Keeping blocks() free of painting lets the geometry be used
 * without a painter.
 */
#include "app/studio/LayoutDiagram.h"

#include "app/theme/Color.h"

#include <QPainter>

namespace velmora {

QList<LayoutDiagram::Block> LayoutDiagram::blocks(SceneLayout layout, QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const double W = w - 12;
    const double H = h - 12;
    switch (layout) {
    case SceneLayout::cameraOnly:
        return { { QRectF(6, 6, W, H), true } };
    case SceneLayout::thirds:
        // At a width of 132, W is 120: the camera spans 6 to 44 and the screen 48 to 126, leaving
        // a gap of 4.
        return { { QRectF(6, 6, W / 3 - 2, H), true }, { QRectF(W / 3 + 8, 6, 2 * W / 3 - 2, H), false } };
    case SceneLayout::pip:
        return { { QRectF(6, 6, W, H), false }, { QRectF(w - 24, h - 20, 16, 12), true } };
    }
    return {};
}

void LayoutDiagram::paint(QPainter& painter, SceneLayout layout, const QRectF& area, Appearance appearance)
{
    const QColor camera = Color::sAmber().opacity(0.55).resolved(appearance);
    const QColor screen = QColor::fromRgbF(1, 1, 1, 0.14f);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // blocks() counts from its own top left corner, so the origin moves to the area; restore()
    // undoes it.
    painter.translate(area.topLeft());
    for (const Block& block : blocks(layout, area.size())) {
        painter.setBrush(block.camera ? camera : screen);
        painter.drawRoundedRect(block.rect, 3, 3);
    }
    painter.restore();
}

} // namespace velmora
