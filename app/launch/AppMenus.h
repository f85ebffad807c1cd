#pragma once

#include "app/settings/SettingsTab.h"

#include "platform/buildinfo/Distribution.h"

#include <QObject>

#include <functional>

class QMenuBar;
class QMenu;

namespace velmora {

// The menus of the main window. "Arkiv": the talks window, the settings, the course-platform
// account, the quit; "Hjälp": the support links, the update check and the about pane. An item
// whose area this build lacks (no action given) is left out; the store terms appear in store
// builds only, the update check in direct builds only.
class AppMenus : public QObject {
    Q_OBJECT
public:
    struct Actions {
        Distribution distribution = Distribution::Direct;
        // Opens the settings window on `tab`, or on the stored pane without one.
        std::function<void(std::optional<SettingsTab> tab)> openSettings;
        // Asks for the orderly quit.
        std::function<void()> quit;
        // Opens the talks window or brings it forward; none without a talks window.
        std::function<void()> openTalks;
        // The account pane exists.
        bool hasAccount = false;
        // Checks for an update on the user's request and shows the outcome; none without an
        // updater.
        std::function<void()> checkForUpdates;
        // Opens a link in the desktop's handler.
        std::function<void(const QUrl&)> openUrl;
    };

    AppMenus(QMenuBar& bar, Actions actions, QObject* parent = nullptr);

    QMenu* fileMenu() const { return m_file; }
    QMenu* helpMenu() const { return m_help; }

private:
    Actions m_actions;
    QMenu* m_file;
    QMenu* m_help;
};

} // namespace velmora
