/*
 * Draws an amber ring when the widget has focus and its window carries Qt's keyboard-focus mark;
 * focus alone isn't enough. Painter state is restored afterwards, so callers can continue drawing.
 */
#include "app/theme/FocusRing.h"

#include "app/theme/Color.h"

#include <QPainter>
#include <QWidget>

namespace velmora {

bool FocusRing::shows(const QWidget& widget)
{
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FocusRing::paint(QPainter& painter, const QWidget& widget, const QRectF& rect, double radius)
{
    if (!shows(widget))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Color::sAmber().opacity(0.6).resolved(widget), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

} // namespace velmora
