/*
 * Composes a slide and a camera widget inside the largest 16:9 rectangle that fits the view. The
 * slide is painted by paintEvent(), while the camera content, the drag handle and the rounded
 * frame are child widgets placed by arrange(). Both work from pictureRect() and frame(), so they
 * agree on the geometry. arrange() runs on construction, on resize and whenever the layout or the
 * rounded frame changes. Drags on the handle are only reported to the owner's callback; the circle
 * moves when the owner answers with a new camera layout.
 */
#include "app/talks/TalkComposedView.h"

#include "app/talks/SlidePalette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace velmora {

namespace {

constexpr double pictureAspect = 16.0 / 9.0;

// Over the picture's corners: paints what lies outside the rounded picture in the window's colour
// and the picture's edge, above the camera content, and lets every click through.
class RoundedFrameOverlay final : public QWidget {
public:
    RoundedFrameOverlay(TalkComposedView& view, double radius, QColor stroke)
        : QWidget(&view)
        , m_view(view)
        , m_radius(radius)
        , m_stroke(stroke)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setFrame(double radius, QColor stroke)
    {
        m_radius = radius;
        m_stroke = stroke;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF picture = m_view.pictureRect();
        QPainterPath rounded;
        rounded.addRoundedRect(picture, m_radius, m_radius);
        QPainterPath outside;
        outside.addRect(picture);
        // Subtracting the rounded shape from the full rectangle leaves just the four corner
        // pieces, so the picture itself is not painted over.
        painter.fillPath(outside.subtracted(rounded), palette().window());
        painter.setPen(QPen(m_stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel of inset puts a line of width 1, which is centred on its path, wholly
        // inside the picture.
        painter.drawRoundedRect(picture.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }

private:
    TalkComposedView& m_view;
    double m_radius;
    QColor m_stroke;
};

} // namespace

TalkComposedView::TalkComposedView(
    SlideCanvas canvas, CameraLayout layout, CameraContent camera, CircleDrag onCircleDrag, QWidget* parent)
    : QWidget(parent)
    , m_canvas(std::move(canvas))
    , m_layout(layout)
    , m_camera(std::move(camera))
    , m_onCircleDrag(std::move(onCircleDrag))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // This already calls the camera callback, so the callback must cope with running before the
    // owner has a pointer to this view.
    arrange();
}

void TalkComposedView::setCanvas(SlideCanvas canvas)
{
    if (canvas.slide() == m_canvas.slide() && canvas.theme() == m_canvas.theme()
        && canvas.assets() == m_canvas.assets())
        return;
    // The rectangles depend on the layout and the widget's size, not on the canvas, so a repaint
    // is enough.
    m_canvas = std::move(canvas);
    update();
}

void TalkComposedView::setCameraLayout(const CameraLayout& layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    arrange();
    update();
}

void TalkComposedView::setRoundedFrame(double radius, QColor stroke)
{
    // A negative radius counts as 0, which means square corners. The overlay is created at the
    // first positive radius and afterwards only hidden or shown. It is needed because the clip in
    // paintEvent() does not reach the camera content, which is a child widget.
    m_cornerRadius = std::max(0.0, radius);
    m_stroke = stroke;
    if (m_cornerRadius > 0 && !m_overlay)
        m_overlay = new RoundedFrameOverlay(*this, m_cornerRadius, m_stroke);
    if (m_overlay) {
        static_cast<RoundedFrameOverlay*>(m_overlay)->setFrame(m_cornerRadius, m_stroke);
        m_overlay->setVisible(m_cornerRadius > 0);
    }
    arrange();
    update();
}

QRectF TalkComposedView::pictureRect(const QRectF& space)
{
    if (space.width() <= 0 || space.height() <= 0)
        return QRectF(space.topLeft(), QSizeF(0, 0));
    // Full width is tried first, and full height is taken when that is too tall. A space of 400 x
    // 300 gives 400 x 225 at y = 37.5; a space of 400 x 180 would need a height of 225, so it
    // gives 320 x 180 at x = 40.
    QSizeF size(space.width(), space.width() / pictureAspect);
    if (size.height() > space.height())
        size = QSizeF(space.height() * pictureAspect, space.height());
    return QRectF(space.x() + (space.width() - size.width()) / 2, space.y() + (space.height() - size.height()) / 2,
        size.width(), size.height());
}

QRectF TalkComposedView::pictureRect() const
{
    return pictureRect(QRectF(rect()));
}

CameraLayout::Frame TalkComposedView::frameFor(const CameraLayout& layout, QSizeF picture)
{
    // The layout works in whole pixels, so the picture's size is rounded first: 220 x 123.75 is
    // passed as 220 x 124.
    return layout.frame(QSize(qRound(picture.width()), qRound(picture.height())), pictureAspect);
}

CameraLayout::Frame TalkComposedView::frame() const
{
    return frameFor(m_layout, pictureRect().size());
}

QWidget* TalkComposedView::cameraWidget() const
{
    // isVisibleTo() asks whether the widget would show if this view did, so the answer is right
    // before the window appears. Content hidden by a layout without a camera is reported as null.
    return m_cameraWidget && m_cameraWidget->isVisibleTo(this) ? m_cameraWidget.data() : nullptr;
}

QWidget* TalkComposedView::handle() const
{
    return m_handle && m_handle->isVisibleTo(this) ? m_handle : nullptr;
}

int TalkComposedView::heightForWidth(int width) const
{
    return qRound(width / pictureAspect);
}

QSize TalkComposedView::sizeHint() const
{
    return QSize(320, 180);
}

void TalkComposedView::arrange()
{
    const QRectF picture = pictureRect();
    const CameraLayout::Frame f = frame();
    // paintEvent() rounds the corner in the same way. The two must match, or the slide and the
    // camera would drift a pixel apart, as when y is 37.5 and becomes 38.
    const QPoint origin(qRound(picture.x()), qRound(picture.y()));

    if (f.camera && m_camera) {
        // The callback runs on every pass and may return the same widget or another one. Replaced
        // content is deleted only while it is still this view's child, and through deleteLater(),
        // so an event it is handling can finish.
        QWidget* content = m_camera(*f.camera, f.cameraIsCircle);
        if (content != m_cameraWidget) {
            if (m_cameraWidget && m_cameraWidget->parent() == this)
                m_cameraWidget->deleteLater();
            m_cameraWidget = content;
        }
        if (m_cameraWidget) {
            if (m_cameraWidget->parent() != this)
                m_cameraWidget->setParent(this);
            m_cameraWidget->setGeometry(f.camera->translated(origin));
            m_cameraWidget->show();
        }
    } else if (m_cameraWidget) {
        m_cameraWidget->hide();
    }

    // There is a handle only for a circular camera and only when the owner takes drags. It is
    // created once, on first need, and hidden afterwards when not wanted.
    const bool wantsHandle = f.camera && f.cameraIsCircle && m_onCircleDrag;
    if (wantsHandle && !m_handle) {
        m_handle = new QWidget(this);
        m_handle->setObjectName(QStringLiteral("circleHandle"));
        m_handle->setCursor(Qt::OpenHandCursor);
        m_handle->setToolTip(tr("Dra för att flytta dig"));
        m_handle->installEventFilter(this);
    }
    if (m_handle) {
        if (wantsHandle) {
            const QRect square = f.camera->translated(origin);
            m_handle->setGeometry(square);
            // The mask is in the handle's own coordinates. It cuts the square down to the circle,
            // so a press in a corner goes to whatever lies beneath.
            m_handle->setMask(QRegion(QRect(QPoint(0, 0), square.size()), QRegion::Ellipse));
            m_handle->show();
            m_handle->raise();
        } else {
            m_handle->hide();
            // A drag cannot go on without its handle; forgetting the press keeps a later move from
            // continuing it.
            m_pressAt.reset();
            m_dragging = false;
        }
    }
    if (m_overlay) {
        m_overlay->setGeometry(rect());
        // Raised last, the overlay covers the camera content and the handle. It lets mouse events
        // through, so the handle still receives its presses.
        m_overlay->raise();
    }
}

void TalkComposedView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void TalkComposedView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF picture = pictureRect();
    if (picture.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_cornerRadius > 0) {
        QPainterPath rounded;
        rounded.addRoundedRect(picture, m_cornerRadius, m_cornerRadius);
        painter.setClipPath(rounded);
    } else {
        painter.setClipRect(picture);
    }
    // The background fills the whole picture first, because the slide may cover only part of it or
    // be absent from the layout.
    painter.fillRect(picture, SlidePalette::of(m_canvas.theme()).background);
    const CameraLayout::Frame f = frame();
    if (f.slide)
        m_canvas.paint(painter, QRectF(f.slide->translated(qRound(picture.x()), qRound(picture.y()))));
}

bool TalkComposedView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_handle || !m_onCircleDrag)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Positions are kept in this view's coordinates, since the handle itself moves during a
        // drag and its own coordinates would shift with it.
        m_pressAt = m_handle->mapTo(this, mouse->position());
        m_dragging = false;
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_pressAt)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF at = m_handle->mapTo(this, mouse->position());
        const QPointF moved = at - *m_pressAt;
        // Small movements are swallowed until the pointer is dragThreshold away from the press.
        // Once dragging has begun the distance no longer matters, so the circle can be brought
        // back to where it started.
        if (!m_dragging && std::hypot(moved.x(), moved.y()) < dragThreshold)
            return true;
        m_dragging = true;
        const QRectF picture = pictureRect();
        // The handler may change the layout and so move the handle: copy it first.
        const CircleDrag report = m_onCircleDrag;
        // The position is relative to the picture's corner and comes with the picture's size, so
        // the handler can scale it. It is not limited to the picture: a pointer dragged off to the
        // left gives a negative x.
        report(at - picture.topLeft(), picture.size());
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressAt.reset();
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

} // namespace velmora
