/*
 * Shows one slide canvas in a widget and asks layouts for a height that matches the canvas's
 * shape. setCanvas() replaces the canvas and schedules a repaint, which draws into the whole
 * widget.
 */
#include "app/talks/SlideView.h"

#include <QPainter>

#include <utility>

namespace velmora {

SlideView::SlideView(SlideCanvas canvas, QWidget* parent)
    : QWidget(parent)
    , m_canvas(std::move(canvas))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SlideView::setCanvas(SlideCanvas canvas)
{
    if (canvas.slide() == m_canvas.slide() && canvas.theme() == m_canvas.theme()
        && canvas.assets() == m_canvas.assets())
        return;
    m_canvas = std::move(canvas);
    update();
}

QSize SlideView::sizeHint() const
{
    return { 480, 270 };
}

QSize SlideView::minimumSizeHint() const
{
    return { 64, 36 };
}

bool SlideView::hasHeightForWidth() const
{
    return true;
}

int SlideView::heightForWidth(int width) const
{
    // The cast makes the calculation floating point, so the result is rounded rather than cut off;
    // a width of 100 at 16:9 gives 56.25 and so 56.
    return qRound(width * double(SlideCanvas::height) / SlideCanvas::width);
}

void SlideView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_canvas.paint(painter, QRectF(rect()));
}

} // namespace velmora
