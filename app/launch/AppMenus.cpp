/*
 * Builds both menus once, in the constructor, and ties each item to a callback in the stored
 * actions. Whether an optional item exists is settled at that time, while the callback itself is
 * looked up when the item is triggered. The menus belong to the menu bar, but the connections have
 * this object as context and end with it, so it must live as long as the items should work.
 */
#include "app/launch/AppMenus.h"

#include "app/settings/SupportLinks.h"

#include <QMenu>
#include <QMenuBar>

namespace velmora {

AppMenus::AppMenus(QMenuBar& bar, Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
    , m_file(bar.addMenu(tr("Arkiv")))
    , m_help(bar.addMenu(tr("Hjälp")))
{
    // The `actions` argument has been moved from by now, so the conditions below must read the
    // member.
    const Actions& a = m_actions;
    if (a.openTalks) {
        QAction* talks = m_file->addAction(tr("Föredrag …"), this, [this] { m_actions.openTalks(); });
        talks->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
        m_file->addSeparator();
    }
    QAction* settings
        = m_file->addAction(tr("Inställningar …"), this, [this] { m_actions.openSettings(std::nullopt); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    if (a.hasAccount)
        m_file->addAction(tr("Corvane-konto …"), this, [this] { m_actions.openSettings(SettingsTab::Account); });
    m_file->addSeparator();
    QAction* quit = m_file->addAction(tr("Avsluta Velmora"), this, [this] { m_actions.quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    // The URL is copied into the slot, because the argument is gone by the time the item is
    // triggered.
    const auto link = [this](const QString& text, QUrl url) {
        m_help->addAction(text, this, [this, url] { m_actions.openUrl(url); });
    };
    // This item and the next ask SupportLinks for the address at each click; those made through
    // `link` fix it while the menu is built.
    m_help->addAction(tr("Velmora support"), this, [this] { m_actions.openUrl(SupportLinks::support()); });
    m_help->addAction(tr("Integritetspolicy"), this, [this] { m_actions.openUrl(SupportLinks::privacy()); });
    if (a.distribution == Distribution::AppStore)
        link(tr("Användarvillkor"), SupportLinks::terms());
    m_help->addSeparator();
    link(tr("Mejla support"), SupportLinks::mail());
    m_help->addSeparator();
    // Both conditions count: a direct build without an updater gets no item, and neither does a
    // store build that was given the callback.
    if (a.distribution == Distribution::Direct && a.checkForUpdates)
        m_help->addAction(tr("Sök efter uppdateringar …"), this, [this] { m_actions.checkForUpdates(); });
    m_help->addAction(tr("Om Velmora"), this, [this] { m_actions.openSettings(SettingsTab::About); });
}

} // namespace velmora
