#include "app/studio/CameraPreview.h"

#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velmora {

CameraPreview::CameraPreview(QWidget* parent)
    : QWidget(parent)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->view = this;
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CameraPreview::~CameraPreview()
{
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->view = nullptr;
}

CaptureBackEnd::FrameSink CameraPreview::frameSink()
{
    return [mailbox = m_mailbox](const QImage& frame) {
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->view)
            return;
        // Replaces a frame not shown yet; one delivery is posted at a time.
        mailbox->frame = frame;
        if (mailbox->posted)
            return;
        mailbox->posted = true;
        QMetaObject::invokeMethod(
            mailbox->view,
            [mailbox] {
                CameraPreview* view = nullptr;
                {
                    std::lock_guard inner(mailbox->mutex);
                    view = mailbox->view;
                }
                if (view)
                    view->takeFrame();
            },
            Qt::QueuedConnection);
    };
}

void CameraPreview::takeFrame()
{
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_frame = std::exchange(m_mailbox->frame, QImage());
        m_mailbox->posted = false;
    }
    update();
    emit frameShown();
}

void CameraPreview::setMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

void CameraPreview::setCornerRadius(double radius)
{
    radius = std::max(0.0, radius);
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    // Rounded, the corners outside the clip show what lies beneath: the view no longer paints
    // every pixel of its rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, radius <= 0);
    update();
}

void CameraPreview::setFills(bool fills)
{
    if (m_fills == fills)
        return;
    m_fills = fills;
    update();
}

void CameraPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_cornerRadius > 0) {
        // Widget masks are aliased: clip with a path instead, so the edge is smooth.
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        painter.setClipPath(shape);
    }
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // Fitted whole into the view or filling it, centred.
    const QSize fitted = m_frame.size().scaled(size(), m_fills ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mirrored) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, m_frame);
}

} // namespace velmora
