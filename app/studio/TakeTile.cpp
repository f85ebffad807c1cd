/*
 * Tells a click from a drag with one piece of state, the point of the last left press. A press
 * sets it, a move beyond the drag distance uses it up and starts a drag, and a release that still
 * finds it inside the tile reveals the movie.
 */
#include "app/studio/TakeTile.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

namespace velmora {

TakeTile::TakeTile(const Take& take, TakeReveal reveal, QWidget* parent)
    : QWidget(parent)
    , m_take(take)
    , m_reveal(std::move(reveal))
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(take.url.isLocalFile() ? take.url.toLocalFile() : take.url.toString());
}

QMimeData* TakeTile::mimeData(const Take& take)
{
    auto* data = new QMimeData;
    data->setUrls({ take.url });
    return data;
}

void TakeTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressedAt = event->position().toPoint();
    event->accept();
}

void TakeTile::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    if ((event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Forgotten before the drag runs: exec() blocks until the drop, and a release arriving
    // afterwards must not count as a click.
    m_pressedAt.reset();
    auto* drag = new QDrag(this);
    // The drag takes ownership of the MIME data.
    drag->setMimeData(mimeData(m_take));
    // The tile's own picture follows the pointer, at most 160 wide and never enlarged.
    drag->setPixmap(grab().scaledToWidth(qMin(width(), 160), Qt::SmoothTransformation));
    emit dragStarted();
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

void TakeTile::mouseReleaseEvent(QMouseEvent* event)
{
    const bool clicked
        = m_pressedAt && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressedAt.reset();
    if (clicked && m_reveal)
        m_reveal(m_take.url);
    event->accept();
}

} // namespace velmora
