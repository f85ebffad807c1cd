/*
 * Hosts a preview widget it doesn't own, keeping it at full size and restyling it through apply().
 */
#include "app/talks/LiveCamera.h"

#include "app/studio/CameraPreview.h"

namespace velmora {

LiveCamera::LiveCamera(CameraPreview& view, bool circle, double diameter, QWidget* parent)
    : QWidget(parent)
    , m_view(&view)
    , m_circle(circle)
    , m_diameter(diameter)
{
    view.setParent(this);
    view.setGeometry(rect());
    view.show();
    apply();
}

LiveCamera::~LiveCamera()
{
    // The preview may already be destroyed or have moved to another parent. If it is still a child
    // here, it must be detached now, because QWidget's destructor deletes its children.
    if (m_view && m_view->parent() == this) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

void LiveCamera::setCamera(bool circle, double diameter)
{
    m_circle = circle;
    m_diameter = diameter;
    apply();
}

void LiveCamera::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view && m_view->parent() == this)
        m_view->setGeometry(rect());
}

void LiveCamera::apply()
{
    if (!m_view)
        return;
    m_view->setFills(true);
    m_view->setCornerRadius(m_circle ? m_diameter * 0.5 : 0);
}

} // namespace velmora
