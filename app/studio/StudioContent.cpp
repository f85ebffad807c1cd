/*
 * Lays out the studio screen and ties the capture session and the floating panel to whether the
 * screen is shown. Show and hide events lead to appear and disappear, with m_shown keeping the two
 * in strict alternation. Appearing registers the studio with the app model and starts it, and the
 * prompter is placed only once that start has ended. The coroutines that wait hold tickets from
 * slots that disappear cancels, so a late continuation changes nothing.
 */
#include "app/studio/StudioContent.h"

#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterSettingsSheet.h"
#include "app/prompter/PrompterWindowLayout.h"
#include "app/shell/AppModel.h"
#include "app/studio/StudioFilmstrip.h"
#include "app/studio/StudioModel.h"
#include "app/studio/StudioSidebar.h"
#include "app/studio/StudioStage.h"
#include "app/theme/Color.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The one-point rule between the stage and the settings column.
class VerticalHairline final : public QWidget {
public:
    VerticalHairline() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Color::sHairline().resolved(*this)); }
};

} // namespace

// The sidebar is built from m_readAtCamera, which works because that member is declared before
// m_sidebar and so already has its default value.
StudioContent::StudioContent(
    StudioModel& studio, AppModel& app, Clock& clock, ThumbnailCache& thumbnails, TakeReveal reveal, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_studioAlive(&studio)
    , m_app(app)
    , m_clock(clock)
    , m_stage(new StudioStage(studio, clock))
    , m_sidebar(new StudioSidebar(studio, m_readAtCamera))
    , m_filmstrip(new StudioFilmstrip(studio, thumbnails, std::move(reveal)))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(m_stage, 1);
    top->addWidget(new VerticalHairline);
    top->addWidget(m_sidebar);
    column->addLayout(top, 1);
    column->addWidget(m_filmstrip);
    // The strip takes no room while there are no takes; the takesChanged connection below keeps
    // this up to date.
    m_filmstrip->setVisible(!studio.takes().isEmpty());
    m_stage->setStripShown(!m_readAtCamera);

    connect(
        &studio, &StudioModel::takesChanged, this, [this] { m_filmstrip->setVisible(!m_studio.takes().isEmpty()); });
    connect(m_sidebar, &StudioSidebar::readAtCameraToggled, this, &StudioContent::setReadAtCamera);
    connect(m_sidebar, &StudioSidebar::promptSettingsRequested, this, &StudioContent::openPromptSettings);
    connect(&studio, &StudioModel::sceneLayoutChanged, this, [this] {
        if (m_studio.sceneLayout() != SceneLayout::cameraOnly)
            detach(m_studio.refreshScreenSources(), this);
    });
    // A take that stopped by itself takes the floating panel away a little later; the reading
    // preference stays as it is.
    connect(
        &studio, &StudioModel::autoStopped, this, [this] { detach(hidePanelLater(m_autoStopPanel.begin()), this); });
}

StudioContent::~StudioContent()
{
    // Going away counts as disappearing: the workspace deletes a screen that may still be shown.
    if (m_shown)
        disappear();
}

void StudioContent::setReadAtCamera(bool on)
{
    if (on == m_readAtCamera)
        return;
    m_readAtCamera = on;
    m_sidebar->setReadAtCamera(on);
    m_stage->setStripShown(!on);
    // While hidden, only the preference is stored; start applies it after the next appearance.
    if (m_shown)
        applyOverlayPreference();
}

void StudioContent::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restored window, and must not
    // start the session a second time.
    if (!event->spontaneous() && !m_shown)
        appear();
}

void StudioContent::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is still the studio's; only a real hide is a disappearance.
    if (!event->spontaneous() && m_shown)
        disappear();
}

void StudioContent::appear()
{
    m_shown = true;
    m_app.setVisibleStudio(&m_studio);
    m_app.setActivePrompter(&m_studio.prompter());
    detach(start(m_start.begin()), this);
}

void StudioContent::disappear()
{
    m_shown = false;
    // Cancelling voids the ticket start holds, so it ends after its wait without placing the
    // prompter.
    m_start.cancel();
    m_autoStopPanel.cancel();
    // Another studio may have registered itself by now; its entry must not be cleared.
    if (m_app.visibleStudio() == &m_studio)
        m_app.setVisibleStudio(nullptr);
    // m_studio is a reference and cannot tell that its object is gone, so the QPointer is asked
    // before the first call on it. During a take both the panel and the session are left running.
    if (m_studioAlive && !m_studio.isRecording()) {
        m_app.hideOverlayPanel();
        m_studio.teardown();
    }
}

QCoro::Task<> StudioContent::start(TaskSlot::Ticket ticket)
{
    QPointer<StudioContent> self(this);
    QCoro::Task<> starting = m_studio.start();
    co_await std::move(starting);
    // The screen may have gone, or been hidden, while the camera was set up: then the panel
    // must not come up over whatever is shown now.
    if (!self || !ticket || !m_studioAlive)
        co_return;
    applyOverlayPreference();
    emit started();
}

// The ticket fails when the screen has disappeared during the delay, so a panel put up afterwards
// is not taken away by this old wait.
QCoro::Task<> StudioContent::hidePanelLater(TaskSlot::Ticket ticket)
{
    QPointer<StudioContent> self(this);
    QCoro::Task<> waiting = m_clock.sleep(std::chrono::duration_cast<Clock::Duration>(autoStopPanelDelay));
    co_await std::move(waiting);
    if (!self || !ticket)
        co_return;
    m_app.hideOverlayPanel();
}

void StudioContent::applyOverlayPreference()
{
    if (m_readAtCamera) {
        m_app.showOverlay(m_studio.prompter(), PrompterWindowLayout::CameraStrip);
        return;
    }
    m_app.hideOverlayPanel();
    // The inset override is cleared once the panel no longer shows the prompter, so the strip on
    // the stage uses the prompter's own setting.
    m_studio.prompter().setFocusInsetOverride(std::nullopt);
}

void StudioContent::openPromptSettings()
{
    auto* sheet = new PrompterSettingsSheet(&m_studio.prompter(), this);
    // Nothing here keeps the sheet, so it has to delete itself when closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void StudioContent::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Color::sScene().resolved(*this));
}

} // namespace velmora
