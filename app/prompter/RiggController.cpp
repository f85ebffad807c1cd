/*
 * Puts a mirrored copy of a running prompter into a frameless full-screen window on another
 * display and takes it down again. show() builds the window and sets m_panel, m_view and
 * m_screenId; hide() clears all three. Both show() and replaceSource() get their view from
 * makeView(), which gives the rig a prompter of its own on the source's script and appearance.
 * When the displays change, the rig's display is looked up by its id, and the rig closes if it is
 * gone.
 */
#include "app/prompter/RiggController.h"

#include "app/prompter/RiggPrompterView.h"

#include "platform/screens/ScreenSource.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace velmora {

namespace {

// A window that could be the application's main window: a visible normal window that takes
// input and focus (not the floating panel, not the rig, not a dialog or menu).
bool canBeMain(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible() || window->windowType() != Qt::Window)
        return false;
    const Qt::WindowFlags flags = window->windowFlags();
    return !(flags & Qt::WindowTransparentForInput) && !(flags & Qt::WindowDoesNotAcceptFocus);
}

const QWidget* mainWindow()
{
    if (const QWidget* active = QApplication::activeWindow(); canBeMain(active))
        return active;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (canBeMain(window))
            return window;
    }
    return nullptr;
}

} // namespace

RiggController::RiggController(ScreenSource& screens, PrompterModel::Environment environment, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_environment(std::move(environment))
{
    // Queued, so the rig is closed from the event loop and not in the middle of the screen
    // source's signal.
    connect(&screens, &ScreenSource::screensChanged, this, &RiggController::handleScreenChange, Qt::QueuedConnection);
}

RiggController::~RiggController()
{
    // The panel has no parent widget, so the controller deletes it; its views go with it as
    // children.
    delete m_panel;
}

QList<ScreenInfo> RiggController::availableScreens() const
{
    std::optional<ScreenInfo> taken;
    if (const QWidget* main = mainWindow())
        taken = m_screens.screenHolding(main->geometry());
    if (!taken)
        taken = m_screens.mainScreen();
    QList<ScreenInfo> result;
    for (const ScreenInfo& screen : m_screens.screens()) {
        if (!taken || !(screen == *taken))
            result << screen;
    }
    return result;
}

void RiggController::show(const ScreenInfo& screen, PrompterModel* source)
{
    // Runs before the null check, so a call without a source still closes the rig shown before.
    hide();
    if (!source)
        return;
    m_screenId = screen.id;
    auto* panel = new QWidget(
        nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("riggPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setWindowTitle(QStringLiteral("Velmora"));
    QPalette black = panel->palette();
    black.setColor(QPalette::Window, Qt::black);
    panel->setPalette(black);
    panel->setAutoFillBackground(true);
    auto* fill = new QVBoxLayout(panel);
    fill->setContentsMargins(0, 0, 0, 0);
    RiggPrompterView* view = makeView(source, panel);

    // Full screen covers the display the window is on, so the geometry has to place it there
    // first.
    panel->setGeometry(screen.geometry);
    panel->setWindowState(Qt::WindowFullScreen);
    panel->show();
    m_panel = panel;
    m_view = view;
}

void RiggController::replaceSource(PrompterModel* source)
{
    if (!m_panel || !source)
        return;
    RiggPrompterView* view = makeView(source, m_panel);
    delete m_view;
    m_view = view;
    // A child added to a window already on screen is not visible at once; showing it also starts
    // its frames.
    view->show();
}

// Dereferences `source`, so callers check it for null first. The view owns the rig's model, and
// the panel owns the view.
RiggPrompterView* RiggController::makeView(PrompterModel* source, QWidget* panel)
{
    // The rig's prompter shows the source's appearance itself: a change shows on the rig at once.
    auto riggModel = std::make_unique<PrompterModel>(source->script(), m_environment, source->sharedAppearance());
    riggModel->setMirrored(true);
    auto* view = new RiggPrompterView(source, std::move(riggModel), m_environment.clock, panel);
    view->setObjectName(QStringLiteral("riggView"));
    panel->layout()->addWidget(view);
    return view;
}

void RiggController::hide()
{
    if (m_panel) {
        // Deletion waits for the event loop, hence the hide() before it, which takes the window
        // off the screen now.
        m_panel->hide();
        m_panel->deleteLater();
    }
    m_panel = nullptr;
    m_view = nullptr;
    m_screenId.reset();
}

void RiggController::handleScreenChange()
{
    // A rig on a display without an id cannot be looked up, so it stays open.
    if (!m_panel || !m_screenId)
        return;
    if (!m_screens.screenWithId(*m_screenId))
        hide();
}

} // namespace velmora
