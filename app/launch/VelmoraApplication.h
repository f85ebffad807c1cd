#pragma once

#include "app/launch/AppServices.h"
#include "app/mainwindow/MainWindow.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AssistantLink.h"
#include "app/shell/InstanceChannel.h"
#include "app/shell/LaunchFlags.h"
#include "app/talks/TalkWindow.h"
#include "app/updater/ApplicationUpdater.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace velmora {

class AppMenus;
class TerminationSignals;
class TrayMenu;

// The running application: the composition root with its windows, menus and tray icon, the
// delegate with the orderly quit, and the door for later starts. main() makes one and starts it.
//
// Every way to quit (the menus, the tray, Ctrl+Q, SIGTERM and SIGINT, the session manager, the
// last window closed without a tray) goes through requestQuit(), which asks the delegate and ends
// the event loop when it may.
class VelmoraApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The process arguments, the program's name first.
        QStringList arguments;
        AppServices::Setup services;
        AboutInfo about;
        // The folder of the installed application, whose update leftovers are removed at start;
        // empty when it runs from a build folder.
        QString bundlePath;
        // Listens for later starts; off for a second window of tests.
        bool listenForLaterStarts = true;
        // What other areas add, each left out when not given.
        WorkspaceFaces faces;
        // The AI assistant link, made on the services once they exist.
        std::function<std::unique_ptr<AssistantLink>(AppServices&)> makeAssistant;
        std::function<bool(const QUrl&)> finishSignIn;
        // The self-updater, made on the services when given (its distribution is the services'
        // own); it fills the three seams that follow. Tests leave it out and give the seams.
        std::optional<ApplicationUpdater::Setup> updater;
        std::function<void(std::function<bool()> isBusy)> startUpdater;
        std::function<void()> checkForUpdates;
        // The talks window's stage for a talk, and what covers its content; each left out when
        // not given.
        TalkWindow::StageFactory talkStage;
        std::function<void(QWidget& content)> decorateTalks;
        SettingsWindow::PaneFactory accountPane;
        SettingsWindow::PaneFactory aiPane;
        SettingsWindow::PaneFactory updatesPane;
    };

    // Builds everything on the data folder; fails as AlreadyRunning while another instance holds
    // it.
    static Result<std::unique_ptr<VelmoraApplication>, InstanceLockFailure> create(Options options);
    ~VelmoraApplication() override;

    // Shows the main window, runs the launch work and the start-up, and routes the URLs of the
    // arguments.
    void start();
    // The orderly quit.
    void requestQuit();
    // A later start handed `urls` over: the main window comes forward and the URLs are routed.
    void activate(const QList<QUrl>& urls);

    AppServices& services() { return *m_services; }
    AppDelegate& delegate() { return m_delegate; }
    MainWindow& mainWindow() { return *m_mainWindow; }
    SettingsWindow& settingsWindow() { return *m_settingsWindow; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Opens the settings window on `tab` (stored first), or on the stored pane.
    void openSettings(std::optional<SettingsTab> tab);
    // Shows the one talks window, made on first use, and brings it forward.
    void openTalks();
    // Null until openTalks() made it.
    TalkWindow* talksWindow() const { return m_talksWindow.get(); }

signals:
    // The start-up (the scripts loaded, the launch flags honoured) has finished.
    void started();

private:
    VelmoraApplication(Options options, std::unique_ptr<AppServices> services);

    QCoro::Task<> startUp();
    void finish();

    Options m_options;
    LaunchFlags m_flags;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<AssistantLink> m_assistant;
    std::unique_ptr<ApplicationUpdater> m_updater;
    AppDelegate m_delegate;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<SettingsWindow> m_settingsWindow;
    std::unique_ptr<TalkWindow> m_talksWindow;
    AppMenus* m_menus = nullptr;
    TrayMenu* m_trayMenu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    InstanceChannel m_channel;
    TerminationSignals* m_signals = nullptr;
    bool m_finished = false;
};

} // namespace velmora
