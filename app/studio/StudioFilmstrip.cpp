/*
 * Shows the studio's takes as a row of cells in a scroll area and paints the strip behind them.
 * The constructor fills the row once and then has takesChanged call rebuild, which brings cells
 * and layout into line with the current list.
 */
#include "app/studio/StudioFilmstrip.h"

#include "app/studio/StudioModel.h"
#include "app/studio/StudioTakeThumb.h"
#include "app/theme/Color.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

StudioFilmstrip::StudioFilmstrip(StudioModel& studio, ThumbnailCache& cache, TakeReveal reveal, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_cache(cache)
    , m_reveal(std::move(reveal))
    , m_scroll(new QScrollArea(this))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
{
    setFixedHeight(stripHeight);
    // The column holds the scroll area alone; its one-point top margin keeps the cells off the
    // rule that paintEvent draws.
    auto* column = new QVBoxLayout(this);
    // The hairline is painted in the top point.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_rowLayout->setContentsMargins(16, 12, 16, 12);
    m_rowLayout->setSpacing(12);
    m_rowLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setWidget(m_row);
    connect(&studio, &StudioModel::takesChanged, this, &StudioFilmstrip::rebuild);
    rebuild();
}

void StudioFilmstrip::rebuild()
{
    // The present cells are handed in with the new takes, and the function passed along makes a
    // cell for a take that needs one, as a child of m_row.
    const QList<StudioTakeThumb*> cells = TakeTile::follow(m_cells, m_studio.takes(),
        [this](const Take& take) { return new StudioTakeThumb(take, m_cache, m_reveal, m_row); });
    // The cells are first taken out of the layout and then added again in order, since adding
    // alone would leave earlier ones at their old places. Taking a widget out of a layout neither
    // deletes nor hides it.
    for (StudioTakeThumb* cell : cells)
        m_rowLayout->removeWidget(cell);
    for (StudioTakeThumb* cell : cells) {
        m_rowLayout->addWidget(cell);
        // A child created after its parent was shown stays hidden until it is shown itself.
        cell->show();
    }
    m_cells = cells;
}

void StudioFilmstrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Color::sChrome().resolved(*this));
    painter.fillRect(QRect(0, 0, width(), 1), Color::sHairline().resolved(*this));
}

} // namespace velmora
