#pragma once

#include <QList>
#include <QObject>
#include <QRect>

namespace velmora {

class StudioModel;

// Keeps a studio told where the prompter's floating panels are on the desktop, so its screen
// recordings paint them black: X11 cannot keep a window out of another program's capture. It
// watches the panels being shown, moved, resized and hidden, application-wide. Lives as a child
// of its studio.
class PanelAreaTracker final : public QObject {
    Q_OBJECT

public:
    explicit PanelAreaTracker(StudioModel& studio);
    ~PanelAreaTracker() override;

    // The visible panels' frames in desktop pixels.
    static QList<QRect> panelAreas();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    StudioModel& m_studio;
};

} // namespace velmora
