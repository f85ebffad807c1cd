/*
 * Fills the tray icon's menu from the application model, from scratch on each rebuild. Changes of
 * the model and of the followed prompter arrive queued, and the menu's opening arrives directly;
 * both end in rebuild(). It first moves the running-state connection to the prompter active now,
 * then picks the items by whether the overlay is visible.
 */
#include "app/launch/TrayMenu.h"

#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterWindowLayout.h"
#include "app/shell/AppModel.h"

namespace velmora {

TrayMenu::TrayMenu(AppModel& app, std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_quit(std::move(quit))
{
    // Rebuilt in an event of its own: an item's own action may be what changed the model.
    connect(&m_app, &AppModel::overlayVisibleChanged, this, &TrayMenu::rebuild, Qt::QueuedConnection);
    connect(&m_app, &AppModel::selectedIDChanged, this, &TrayMenu::rebuild, Qt::QueuedConnection);
    connect(&m_app, &AppModel::scriptsChanged, this, &TrayMenu::rebuild, Qt::QueuedConnection);
    connect(&m_app, &AppModel::prompterChanged, this, &TrayMenu::rebuild, Qt::QueuedConnection);
    // The active prompter is not observed: it is looked at whenever the menu opens.
    connect(&m_menu, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    rebuild();
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::rebuild()
{
    followPrompter();
    m_menu.clear();
    if (m_app.overlayVisible()) {
        m_menu.addAction(tr("Dölj prompter"), this, [this] { m_app.hideOverlay(); });
        PrompterModel* const active = m_app.activePrompter();
        // The label is fixed when the menu is built, but the click asks for the active prompter
        // again, as the one seen here may be gone by then.
        m_menu.addAction(active && active->running() ? tr("Pausa") : tr("Starta"), this, [this] {
            if (PrompterModel* prompter = m_app.activePrompter())
                prompter->togglePlay();
        });
    } else {
        const bool selected = m_app.selectedScript().has_value();
        const auto open = [&](const QString& text, PrompterWindowLayout layout) {
            // `layout` is captured by value because the action outlives this call.
            QAction* action = m_menu.addAction(text, this, [this, layout] { m_app.showOverlayForEditor(layout); });
            action->setEnabled(selected);
        };
        open(tr("Visa prompter vid kameran"), PrompterWindowLayout::CameraStrip);
        open(tr("Öppna stor läsyta"), PrompterWindowLayout::Large);
        open(tr("Öppna i helskärm"), PrompterWindowLayout::Fullscreen);
    }
    m_menu.addSeparator();
    m_menu.addAction(tr("Avsluta Velmora"), this, [this] { m_quit(); });
}

void TrayMenu::followPrompter()
{
    PrompterModel* const active = m_app.activePrompter();
    // Nothing to move while the same prompter, or none, is active; a destroyed one reads as null
    // through the QPointer.
    if (active == m_followed)
        return;
    // A prompter that is no longer the active one must not cause rebuilds.
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = active;
    if (active)
        connect(active, &PrompterModel::runningChanged, this, &TrayMenu::rebuild, Qt::QueuedConnection);
}

} // namespace velmora
