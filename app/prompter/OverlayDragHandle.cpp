/*
 * Turns presses and moves of the left button into vertical steps for the panel's height. A press
 * stores the start in m_pressedAt, which tells the other handlers that a drag is possible; moves
 * report differences, and the release clears the state before it signals the end.
 */
#include "app/prompter/OverlayDragHandle.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

namespace velmora {

OverlayDragHandle::OverlayDragHandle(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::SizeVerCursor);
}

void OverlayDragHandle::setFill(double opacity)
{
    if (m_fill == opacity)
        return;
    m_fill = opacity;
    update();
}

void OverlayDragHandle::paintEvent(QPaintEvent*)
{
    if (m_fill <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, float(m_fill)));
    const QRectF capsule(
        width() / 2.0 - capsuleWidth / 2, height() / 2.0 - capsuleHeight / 2, capsuleWidth, capsuleHeight);
    painter.drawRoundedRect(capsule, capsuleHeight / 2, capsuleHeight / 2);
}

void OverlayDragHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedAt = event->globalPosition();
    m_dragging = false;
    m_lastDragY = 0;
}

void OverlayDragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt)
        return;
    const QPointF translation = event->globalPosition() - *m_pressedAt;
    // The distance counts in every direction, so a sideways move can start a drag too.
    if (!m_dragging && QLineF(QPointF(), translation).length() < minimumDistance)
        return;
    m_dragging = true;
    // Translations of 12, 15 and 14 are reported as 12, 3 and -1, so the steps add up to the whole
    // movement, the first 10 points included.
    const double dy = translation.y() - m_lastDragY;
    m_lastDragY = translation.y();
    emit dragged(dy);
}

void OverlayDragHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt)
        return;
    const bool dragged = m_dragging;
    m_pressedAt.reset();
    m_dragging = false;
    m_lastDragY = 0;
    if (dragged)
        emit dragEnded();
}

} // namespace velmora
