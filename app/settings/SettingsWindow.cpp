/*
 * Puts the offered panes into tabs and keeps the selected one in the settings. m_tabs runs
 * parallel to the tab widget: the pane at index i there is m_tabs[i], and lookups in both
 * directions rest on that. A change of tab by the user is stored through currentChanged, while
 * showStored() goes the other way and must not write, which m_restoring sees to.
 */
#include "app/settings/SettingsWindow.h"

#include "app/settings/GeneralSettingsPane.h"

#include "platform/settings/Settings.h"

#include <QIcon>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora {

SettingsWindow::SettingsWindow(Settings& settings, Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_settings(settings)
    , m_reveal(this)
    , m_tabWidget(new QTabWidget(this))
{
    setWindowTitle(tr("Inställningar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabWidget);
    m_tabWidget->setDocumentMode(true);
    setMinimumWidth(600);

    addPane(SettingsTab::General, new GeneralSettingsPane(std::move(setup.recordingsFolder), m_reveal, this),
        QStringLiteral("preferences-system"));
    if (setup.account)
        addPane(SettingsTab::Account, setup.account(this), QStringLiteral("user-identity"));
    if (setup.ai)
        addPane(SettingsTab::AI, setup.ai(this), QStringLiteral("applications-science"));
    if (setup.distribution == Distribution::Direct && setup.updates)
        addPane(SettingsTab::Updates, setup.updates(this), QStringLiteral("system-software-update"));
    addPane(
        SettingsTab::About, new AboutSettingsPane(setup.about, setup.distribution, this), QStringLiteral("help-about"));

    // Connected after the panes are added, because QTabWidget makes the first one current by
    // itself, and that is no choice to be stored.
    connect(m_tabWidget, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_restoring && index >= 0 && index < m_tabs.size())
            StoredSettingsTab::write(m_settings, m_tabs.at(index));
    });
    showStored();
}

SettingsTab SettingsWindow::currentTab() const
{
    const int index = m_tabWidget->currentIndex();
    return index >= 0 && index < m_tabs.size() ? m_tabs.at(index) : SettingsTab::General;
}

void SettingsWindow::setCurrentTab(SettingsTab tab)
{
    const qsizetype index = m_tabs.indexOf(tab);
    if (index < 0)
        return;
    // Stored here and not left to the signal, which does not come when the tab is already current.
    // If the stored pane is not offered and General is shown in its place, choosing General must
    // still replace the stored value.
    StoredSettingsTab::write(m_settings, tab);
    m_tabWidget->setCurrentIndex(int(index));
}

void SettingsWindow::open()
{
    // Read again at each opening, as the stored pane may have been changed from outside since the
    // last time.
    showStored();
    show();
    raise();
    activateWindow();
}

QWidget* SettingsWindow::pane(SettingsTab tab) const
{
    const qsizetype index = m_tabs.indexOf(tab);
    if (index < 0)
        return nullptr;
    // The tab's own page is the scroll area from addPane(), so the pane has to be taken out of it.
    auto* scroll = qobject_cast<QScrollArea*>(m_tabWidget->widget(int(index)));
    return scroll ? scroll->widget() : nullptr;
}

void SettingsWindow::addPane(SettingsTab tab, QWidget* pane, const QString& iconName)
{
    auto* scroll = new QScrollArea(m_tabWidget);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The scroll area takes ownership of the pane, whatever parent it was made with.
    scroll->setWidget(pane);
    m_tabWidget->addTab(scroll, QIcon::fromTheme(iconName), label(tab));
    // Must follow each addTab() in the same order, or indexes would point to the wrong pane.
    m_tabs.append(tab);
}

void SettingsWindow::showStored()
{
    const qsizetype index = m_tabs.indexOf(StoredSettingsTab::read(m_settings));
    // The stored pane stays stored even when this build does not offer it.
    m_restoring = true;
    // currentChanged is handled within this call, so the flag needs to be set only around it. With
    // Updates stored and not offered, the index is -1 and the first tab is shown; without the flag
    // that would overwrite the stored pane with General.
    m_tabWidget->setCurrentIndex(index < 0 ? 0 : int(index));
    m_restoring = false;
}

} // namespace velmora
