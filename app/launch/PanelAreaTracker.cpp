/*
 * Watches the events of the whole application and, when a floating panel changes, hands the studio
 * a complete new list of panel areas. The list is rebuilt from the top-level widgets each time, so
 * a hidden or closed panel drops out without any bookkeeping.
 */
#include "app/launch/PanelAreaTracker.h"

#include "app/prompter/OverlayPanel.h"
#include "app/studio/StudioModel.h"

#include <QApplication>
#include <QEvent>

#include <cmath>

namespace velmora {

PanelAreaTracker::PanelAreaTracker(StudioModel& studio)
    : QObject(&studio)
    , m_studio(studio)
{
    qApp->installEventFilter(this);
    // Panels that are already visible send no event now, so the studio is told of them once at the
    // start.
    m_studio.setPrivateScreenAreas(panelAreas());
}

PanelAreaTracker::~PanelAreaTracker()
{
    qApp->removeEventFilter(this);
}

QList<QRect> PanelAreaTracker::panelAreas()
{
    QList<QRect> areas;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* panel = qobject_cast<const OverlayPanel*>(widget);
        if (!panel || !panel->isVisible())
            continue;
        // The capture counts device pixels.
        const QRect frame = panel->frameGeometry();
        // The origin is rounded down and the size up: at a ratio of 1.5, an x of 101 becomes 151
        // and a width of 201 becomes 302.
        const double ratio = panel->devicePixelRatioF();
        areas << QRect(int(std::floor(frame.x() * ratio)), int(std::floor(frame.y() * ratio)),
            int(std::ceil(frame.width() * ratio)), int(std::ceil(frame.height() * ratio)));
    }
    return areas;
}

bool PanelAreaTracker::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (qobject_cast<OverlayPanel*>(watched))
            m_studio.setPrivateScreenAreas(panelAreas());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velmora
