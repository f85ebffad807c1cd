/*
 * Wraps the view in a frameless top-level window, fades it out and cuts its outline. present()
 * resets the fade, sets the window hints and shows the window; fadeOut() runs the opacity to 0,
 * and on arrival the panel hides, emits fadedOut and deletes itself, so it cannot be presented
 * again after that.
 */
#include "app/prompter/OverlayPanel.h"

#include "app/prompter/Fade.h"
#include "app/prompter/OverlayView.h"

#include "platform/screens/WindowHints.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

namespace velmora {

OverlayPanel::OverlayPanel(OverlayView* content, Clock& clock)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_view(content)
    , m_opacity(new Fade(clock, 1, this))
{
    setObjectName(QStringLiteral("overlayPanel"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(QStringLiteral("Velmora"));
    m_view->setParent(this);
    connect(m_view, &OverlayView::layoutPicked, this, &OverlayPanel::updateShape);
    connect(m_opacity, &Fade::valueChanged, this, [this](double opacity) { setWindowOpacity(opacity); });
    connect(m_opacity, &Fade::arrived, this, [this] {
        // An arrival closes the panel only after fadeOut(). Receivers of fadedOut still get a live
        // panel, since deleteLater() waits for the event loop.
        if (!m_fading)
            return;
        hide();
        emit fadedOut();
        deleteLater();
    });
}

OverlayPanel::~OverlayPanel() = default;

void OverlayPanel::present()
{
    m_fading = false;
    m_opacity->setValue(1);
    setWindowOpacity(1);
    // The window manager's hints go on before the window is first mapped.
    if (!testAttribute(Qt::WA_WState_Created))
        WindowHints::floatOnAllDesktops(*this);
    // Without a compositor the translucent corners cannot blend with the desktop, so a mask cuts
    // them off instead.
    m_shaped = !WindowHints::composited();
    updateShape();
    show();
}

void OverlayPanel::fadeOut()
{
    if (m_fading)
        return;
    m_fading = true;
    m_opacity->animateTo(0, fadeSeconds);
}

void OverlayPanel::mousePressEvent(QMouseEvent* event)
{
    // Presses that no control took move the window.
    if (event->button() == Qt::LeftButton && m_movable && windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlayPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
    updateShape();
}

void OverlayPanel::updateShape()
{
    const bool square = m_view->windowLayout() == PrompterWindowLayout::Fullscreen;
    if (!m_shaped || square) {
        clearMask();
        return;
    }
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), OverlayView::cornerRadius, OverlayView::cornerRadius);
    // The region has whole pixels only, so the corners of a masked panel have hard edges.
    setMask(QRegion(card.toFillPolygon().toPolygon()));
}

} // namespace velmora
