#pragma once

#include "app/updater/UpdateInstaller.h"
#include "app/updater/UpdateMessageBoxes.h"
#include "app/updater/VelmoraUpdater.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>

class QWidget;

namespace velmora {

// The self-updater as the running application has it: the updater on the build's server with
// message boxes for its alerts, its installation of the installed program, and what the
// application hooks it to (the start after launch, the menu command, the settings pane).
class ApplicationUpdater : public QObject {
    Q_OBJECT
public:
    struct Setup {
        Distribution distribution = Distribution::AppStore;
        QString version;
        // The installed program's folder and its executable inside; an empty folder (a build
        // tree) cannot install.
        QString bundlePath;
        QString executable;
        UpdateServer server = UpdateServer::builtIn();
    };

    // requestQuit asks the application for its orderly quit, which the relaunch waits for.
    ApplicationUpdater(
        Setup setup, Settings& settings, Clock& clock, std::function<void()> requestQuit, QObject* parent = nullptr);

    VelmoraUpdater& updater() { return m_updater; }

    // After launch: the busy test (a studio records), then the background checks.
    void start(std::function<bool()> isBusy);
    // The menu command: a check on request, then its outcome in an alert.
    void checkForUpdates();
    // The settings window's updates pane.
    QWidget* makePane(QWidget* parent);

private:
    QNetworkAccessManager m_network;
    UpdateMessageBoxes m_presenter;
    VelmoraUpdater m_updater;
    UpdateInstaller m_installer;
};

} // namespace velmora
