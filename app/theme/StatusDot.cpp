/*
 * Paints a filled circle whose colour follows the signal, plus a ring in one state. The setters
 * store a value and schedule a repaint, and paintEvent reads both fields again, so no drawing is
 * cached. The static colour lookup needs no widget, so other code can match the dot.
 */
#include "app/theme/StatusDot.h"

#include <QPainter>

#include <cmath>

namespace velmora {

StatusDot::StatusDot(FollowSignal signal, double size, QWidget* parent)
    : QWidget(parent)
    , m_signal(signal)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setSignal(FollowSignal signal)
{
    if (m_signal == signal)
        return;
    m_signal = signal;
    update();
}

void StatusDot::setDotSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    // The size feeds sizeHint, so the layout has to ask again; a new signal needs only a repaint.
    updateGeometry();
    update();
}

const Color& StatusDot::color(FollowSignal signal)
{
    switch (signal) {
    case FollowSignal::Paused:
        return Color::sFaint();
    case FollowSignal::Preparing:
    case FollowSignal::OffScript:
    case FollowSignal::Recovering:
        return Color::sAmberBright();
    case FollowSignal::Following:
        return Color::sGreen();
    case FollowSignal::Failed:
        return Color::sRec();
    }
    // A value that matches no case above is shown as faint.
    return Color::sFaint();
}

QSize StatusDot::sizeHint() const
{
    // The ring is stroked on the dot's outline, so half its width lies outside the dot.
    const int side = int(std::ceil(m_size + ringWidth));
    // For a size of 10 and a ring of 3 the side is 13, which leaves 1.5 around the dot.
    return QSize(side, side);
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = color(m_signal).resolved(*this);
    const QRectF dot(QPointF(width() / 2.0 - m_size / 2, height() / 2.0 - m_size / 2), QSizeF(m_size, m_size));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(dot);
    if (m_signal == FollowSignal::Following) {
        QColor ring = fill;
        ring.setAlphaF(ring.alphaF() * 0.35f);
        painter.setPen(QPen(ring, ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot);
    }
}

} // namespace velmora
