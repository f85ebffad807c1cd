#include "app/talks/CameraPlaceholder.h"

#include "app/theme/ThemeIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

CameraPlaceholder::CameraPlaceholder(bool circle, QWidget* parent)
    : QWidget(parent)
    , m_circle(circle)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CameraPlaceholder::setCircle(bool circle)
{
    if (m_circle == circle)
        return;
    m_circle = circle;
    update();
}

QColor CameraPlaceholder::fill()
{
    return QColor::fromRgbF(0.28f, 0.28f, 0.28f);
}

QColor CameraPlaceholder::figure()
{
    return QColor::fromRgbF(1, 1, 1, 0.55f);
}

// A circle frame of 100 by 100 gives an 80 by 80 area at (10, 16). A rectangle of 160 by 90 gives
// 124 by 54 at (18, 30).
QRectF CameraPlaceholder::figureRect(const QRectF& frame, bool circle)
{
    const double inset = circle ? 10 : 18;
    const double down = circle ? 6 : 12;
    return frame.adjusted(inset, inset, -inset, -inset).translated(0, down);
}

void CameraPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    if (m_circle) {
        QPainterPath round;
        round.addEllipse(frame);
        painter.setClipPath(round);
    } else {
        painter.setClipRect(frame);
    }
    painter.fillRect(frame, fill());
    const QRectF figureArea = figureRect(frame, m_circle);
    // The insets use up a small frame: a circle 20 wide or less, or a rectangle 36 or less, leaves
    // no area and shows the grey alone.
    if (figureArea.width() > 0 && figureArea.height() > 0)
        ThemeIcon::paint(painter, QStringLiteral("person.fill"), figureArea, figure());
}

} // namespace velmora
