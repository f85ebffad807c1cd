/*
 * Draws the scene layouts as a two-column grid of labelled tiles and reports clicks on them.
 * layouts() sets the order, and tileRect() derives every position from it, so painting and hit
 * testing agree. A click only emits chosen(); the highlight moves when setSelection() is called.
 */
#include "app/studio/LayoutTiles.h"

#include "app/studio/LayoutDiagram.h"
#include "app/theme/Appearance.h"
#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora {

LayoutTiles::LayoutTiles(SceneLayout selection, QWidget* parent)
    : QWidget(parent)
    , m_selection(selection)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QList<SceneLayout> LayoutTiles::layouts()
{
    // The order here is the grid order, left to right and then down. A layout left out would have
    // index -1 in tileRect().
    return { SceneLayout::cameraOnly, SceneLayout::thirds, SceneLayout::pip };
}

QString LayoutTiles::label(SceneLayout layout)
{
    switch (layout) {
    case SceneLayout::cameraOnly:
        return QStringLiteral("Bara kamera");
    case SceneLayout::thirds:
        return QStringLiteral("⅓ + skärm");
    case SceneLayout::pip:
        return QStringLiteral("Hörn-PiP");
    }
    return {};
}

void LayoutTiles::setSelection(SceneLayout layout)
{
    if (layout == m_selection)
        return;
    // Only repaints and emits nothing, so an owner may call it in answer to chosen() without a
    // loop.
    m_selection = layout;
    update();
}

void LayoutTiles::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    setCursor(locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

QFont LayoutTiles::labelFont()
{
    return ThemeFont::system(9, QFont::Medium, ThemeFont::Design::Monospaced);
}

double LayoutTiles::tileHeight() const
{
    // The font height is rounded up so that the label's line fits whole.
    return diagramHeight + labelGap + std::ceil(QFontMetricsF(labelFont()).height());
}

QRectF LayoutTiles::tileRect(SceneLayout layout, double width) const
{
    const int index = int(layouts().indexOf(layout));
    // Two columns share what one gap leaves. Index 2 falls in row 1, column 0, so the third tile
    // starts the second row.
    const double column = (width - spacing) / 2;
    const int row = index / 2;
    return QRectF((index % 2) * (column + spacing), row * (tileHeight() + spacing), column, tileHeight());
}

QRectF LayoutTiles::tileRect(SceneLayout layout) const
{
    return tileRect(layout, width());
}

QRectF LayoutTiles::diagramRect(SceneLayout layout) const
{
    const QRectF tile = tileRect(layout);
    return QRectF(tile.topLeft(), QSizeF(tile.width(), diagramHeight));
}

int LayoutTiles::heightForWidth(int) const
{
    // Rounds up to whole rows: 3 layouts give (3 + 1) / 2 = 2. The width plays no part, as a
    // tile's height is fixed by the diagram and the font.
    const int rows = int((layouts().size() + 1) / 2);
    return int(std::ceil(rows * tileHeight() + (rows - 1) * spacing));
}

QSize LayoutTiles::sizeHint() const
{
    return QSize(264, heightForWidth(264));
}

QSize LayoutTiles::minimumSizeHint() const
{
    // Room for two columns 10 wide and the gap between them.
    return QSize(2 * 10 + int(spacing), heightForWidth(0));
}

void LayoutTiles::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dims everything painted below, the diagrams included, while the tiles are locked.
    painter.setOpacity(m_locked ? 0.5 : 1.0);
    for (SceneLayout layout : layouts()) {
        const bool selected = layout == m_selection;
        const QRectF tile = tileRect(layout);
        const QRectF diagram = diagramRect(layout);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Color::sScene().resolved(*this));
        painter.drawRoundedRect(diagram, 8, 8);
        LayoutDiagram::paint(painter, layout, diagram, appearanceOf(*this));
        // The frame lies inside the diagram's edge.
        const double line = selected ? 2 : 1;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen((selected ? Color::sAmber() : Color::sHairline()).resolved(*this), line));
        // A pen is centred on its path, so the path moves in by half the line. The selected line
        // of 2 gives an inset of 1 and a radius of 7, the line of 1 gives 0.5 and 7.5.
        const QRectF inner = diagram.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.drawRoundedRect(inner, 8 - line / 2, 8 - line / 2);
        painter.setFont(labelFont());
        painter.setPen((selected ? Color::sAmberMeta() : Color::sMeta()).resolved(*this));
        const QRectF labelRect(
            tile.left(), diagram.bottom() + labelGap, tile.width(), tile.bottom() - diagram.bottom() - labelGap);
        painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
            QFontMetricsF(labelFont()).elidedText(label(layout), Qt::ElideRight, tile.width()));
    }
}

void LayoutTiles::mouseReleaseEvent(QMouseEvent* event)
{
    // Locked tiles stay visible but ignore clicks; the widget itself is not disabled.
    if (event->button() != Qt::LeftButton || m_locked)
        return;
    for (SceneLayout layout : layouts()) {
        // The whole tile counts, label included; a release in a gap or the empty last cell chooses
        // nothing.
        if (tileRect(layout).contains(event->position())) {
            emit chosen(layout);
            return;
        }
    }
}

} // namespace velmora
