#pragma once

#include "app/studio/TakeTile.h"

#include "platform/concurrency/TaskSlot.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace velmora {

class AppModel;
class Clock;
class StudioFilmstrip;
class StudioModel;
class StudioSidebar;
class StudioStage;
class ThumbnailCache;

// The studio screen of one script: the camera stage on the left, the settings column on the
// right and, while the script has takes, the filmstrip below both.
//
// While it is shown, the studio's prompter is the one that keys and remote commands drive. Its
// appearance starts the capture session and then places the prompter: by default in the
// floating panel's camera strip ("Läs vid notchen"), otherwise in the strip on the stage. Its
// disappearance hides the panel and tears the session down, unless a take runs.
class StudioContent final : public QWidget {
    Q_OBJECT
public:
    // How long the floating panel stays after a take stopped by itself.
    static constexpr std::chrono::seconds autoStopPanelDelay { 3 };

    StudioContent(StudioModel& studio, AppModel& app, Clock& clock, ThumbnailCache& thumbnails, TakeReveal reveal,
        QWidget* parent = nullptr);
    ~StudioContent() override;

    StudioModel& studio() const { return m_studio; }
    bool readAtCamera() const { return m_readAtCamera; }
    void setReadAtCamera(bool on);

    StudioStage* stage() const { return m_stage; }
    StudioSidebar* sidebar() const { return m_sidebar; }
    StudioFilmstrip* filmstrip() const { return m_filmstrip; }

signals:
    // The start on appearance has ended (the prompter is placed).
    void started();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void appear();
    void disappear();
    void applyOverlayPreference();
    void openPromptSettings();
    QCoro::Task<> start(TaskSlot::Ticket ticket);
    QCoro::Task<> hidePanelLater(TaskSlot::Ticket ticket);

    StudioModel& m_studio;
    // The studio can go first: a deleted script's studio is released before its screen.
    QPointer<StudioModel> m_studioAlive;
    AppModel& m_app;
    Clock& m_clock;
    bool m_readAtCamera = true;
    bool m_shown = false;
    StudioStage* m_stage;
    StudioSidebar* m_sidebar;
    StudioFilmstrip* m_filmstrip;
    // The start of the current appearance; a disappearance ends it.
    TaskSlot m_start;
    TaskSlot m_autoStopPanel;
    TaskSlot m_screenRefresh;
};

} // namespace velmora
