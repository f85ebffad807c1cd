#pragma once

#include "app/settings/AboutSettingsPane.h"
#include "app/settings/FolderReveal.h"
#include "app/settings/SettingsTab.h"

#include "platform/buildinfo/Distribution.h"

#include <QList>
#include <QWidget>

#include <functional>

class QTabWidget;

namespace velmora {

class Settings;

// The settings window: a tab per pane, in the order of SettingsTab. The general and about panes
// are its own; the account, AI and updates panes come from their areas as factories, and a pane
// whose factory is missing is not offered. The updates pane exists in direct builds only.
//
// The selected pane is kept under StoredSettingsTab::key; open() shows the stored pane, so a menu
// item that stores a pane and then opens the window shows that pane. A stored pane that this
// window does not offer shows the first pane and stays stored.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(QWidget* parent)>;

    struct Setup {
        Distribution distribution = Distribution::Direct;
        AboutInfo about;
        // The folder the recordings go to, asked whenever the general pane is shown.
        std::function<QString()> recordingsFolder;
        PaneFactory account;
        PaneFactory ai;
        PaneFactory updates;
    };

    SettingsWindow(Settings& settings, Setup setup, QWidget* parent = nullptr);

    // The panes offered, in their order.
    QList<SettingsTab> tabs() const { return m_tabs; }
    // The pane on screen.
    SettingsTab currentTab() const;
    // Shows `tab` and stores it; nothing for a pane not offered.
    void setCurrentTab(SettingsTab tab);
    // Shows the window, on the stored pane, and brings it forward.
    void open();

    QTabWidget* tabWidget() const { return m_tabWidget; }
    QWidget* pane(SettingsTab tab) const;

private:
    void addPane(SettingsTab tab, QWidget* pane, const QString& iconName);
    void showStored();

    Settings& m_settings;
    FolderReveal m_reveal;
    QTabWidget* m_tabWidget;
    QList<SettingsTab> m_tabs;
    bool m_restoring = false;
};

} // namespace velmora
