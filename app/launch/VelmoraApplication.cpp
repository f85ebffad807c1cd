/*
 * Builds the services first and then the updater, windows, menus, tray and signal sources on top
 * of them, and tears them down in an order that keeps the services alive longest. After create(),
 * start() shows the main window and begins startUp(), a coroutine that loads the scripts and
 * honours the overlay flags. Requests to quit meet in requestQuit(), where the delegate decides
 * between ending now, ending later through terminationReady, or staying. Both endings run
 * finish(), which acts once and stops the event loop.
 */
#include "app/launch/VelmoraApplication.h"

#include "app/launch/AppMenus.h"
#include "app/launch/TerminationSignals.h"
#include "app/launch/TrayMenu.h"
#include "app/prompter/PrompterModel.h"
#include "app/settings/AppIcon.h"
#include "app/updater/UpdateInstallation.h"

#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"
#include "platform/paths/AppPaths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSessionManager>
#include <QSystemTrayIcon>

namespace velmora {

Result<std::unique_ptr<VelmoraApplication>, InstanceLockFailure> VelmoraApplication::create(Options options)
{
    // A failure here is passed on in this function's own result type, before any window or tray
    // icon exists.
    auto services = AppServices::create(options.services);
    if (!services)
        return services.forward<std::unique_ptr<VelmoraApplication>>();
    return std::unique_ptr<VelmoraApplication>(new VelmoraApplication(std::move(options), std::move(services).value()));
}

// The initialisers rely on the declaration order in the class: the flags are parsed from the
// stored options, and the assistant, the delegate and the channel read the services.
VelmoraApplication::VelmoraApplication(Options options, std::unique_ptr<AppServices> services)
    : m_options(std::move(options))
    , m_flags(LaunchFlags::parse(m_options.arguments))
    , m_services(std::move(services))
    , m_assistant(m_options.makeAssistant ? m_options.makeAssistant(*m_services) : nullptr)
    , m_delegate(AppDelegate::Services {
          m_services->clock(),
          &m_services->talkCatalog(),
          m_assistant.get(),
          m_options.finishSignIn,
          [this](std::function<bool()> isBusy) {
              // Looked up when the delegate calls, not when it is made: the constructor body may
              // still fill this function in from the updater.
              if (m_options.startUpdater)
                  m_options.startUpdater(std::move(isBusy));
          },
      })
    , m_channel(InstanceChannel::socketPath(m_services->dataDir()), m_services->clock())
{
    QGuiApplication::setWindowIcon(AppIcon::icon());
    AppModel& model = m_services->model();

    // This block has to come before the settings window and the menus, which copy `updatesPane`
    // and `checkForUpdates` further down. A given updater replaces whatever the options held in
    // these three functions.
    if (m_options.updater) {
        ApplicationUpdater::Setup setup = *m_options.updater;
        setup.distribution = m_services->distribution();
        m_updater = std::make_unique<ApplicationUpdater>(
            std::move(setup), m_services->settings(), m_services->clock(), [this] { requestQuit(); });
        ApplicationUpdater* updater = m_updater.get();
        m_options.startUpdater = [updater](std::function<bool()> isBusy) { updater->start(std::move(isBusy)); };
        m_options.checkForUpdates = [updater] { updater->checkForUpdates(); };
        m_options.updatesPane = [updater](QWidget* parent) { return updater->makePane(parent); };
    }

    MainWindow::Options windowOptions;
    windowOptions.arguments = m_options.arguments;
    windowOptions.faces = m_options.faces;
    // The model is captured by reference; it belongs to the services, which the destructor lets
    // outlive the main window.
    windowOptions.importFile = [&model](const QUrl& url) { detach(model.importText(url), &model); };
    m_mainWindow = std::make_unique<MainWindow>(model, std::move(windowOptions));
    m_mainWindow->setWindowTitle(QStringLiteral("Velmora"));
    m_mainWindow->setMinimumSize(980, 600);
    m_mainWindow->resize(1280, 820);

    SettingsWindow::Setup settings;
    settings.distribution = m_services->distribution();
    settings.about = m_options.about;
    settings.recordingsFolder = [] { return AppPaths::videosDir(); };
    settings.account = m_options.accountPane;
    settings.ai = m_options.aiPane;
    settings.updates = m_options.updatesPane;
    m_settingsWindow = std::make_unique<SettingsWindow>(m_services->settings(), std::move(settings));

    // The settings window got copies of the pane makers, so the options still tell here whether an
    // account pane was given.
    m_menus = new AppMenus(*m_mainWindow->menuBar(),
        AppMenus::Actions {
            m_services->distribution(),
            [this](std::optional<SettingsTab> tab) { openSettings(tab); },
            [this] { requestQuit(); },
            [this] { openTalks(); },
            bool(m_options.accountPane),
            m_options.checkForUpdates,
            [](const QUrl& url) { QDesktopServices::openUrl(url); },
        },
        this);

    // Closing windows does not quit while the tray icon stays; without a tray the last window
    // closed asks for the orderly quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_trayMenu = new TrayMenu(
        model, [this] { requestQuit(); }, this);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(AppIcon::icon(), this);
        m_tray->setToolTip(QStringLiteral("Velmora"));
        m_tray->setContextMenu(m_trayMenu->menu());
    } else {
        connect(qApp, &QGuiApplication::lastWindowClosed, this, &VelmoraApplication::requestQuit);
    }

    m_signals = new TerminationSignals(this);
    connect(m_signals, &TerminationSignals::received, this, [this](int number) {
        qCInfo(lcApp) << "signal" << number << "asks to quit";
        requestQuit();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { requestQuit(); });
    // Completes a quit that requestQuit() left waiting on a Later reply.
    connect(&m_delegate, &AppDelegate::terminationReady, this, &VelmoraApplication::finish);
    connect(&m_channel, &InstanceChannel::activated, this, &VelmoraApplication::activate);
}

VelmoraApplication::~VelmoraApplication()
{
    // The windows read the model: they go before the services, and the assistant link, which
    // works on the services, goes with the windows.
    m_talksWindow.reset();
    m_settingsWindow.reset();
    m_mainWindow.reset();
    m_assistant.reset();
    // The updater may have made the settings window's updates pane, so it goes after that window,
    // yet before the services whose settings and clock it was given.
    m_updater.reset();
}

void VelmoraApplication::start()
{
    if (!m_options.bundlePath.isEmpty())
        UpdateInstallation::removeLeftovers(m_options.bundlePath);
    if (m_options.listenForLaterStarts) {
        // A failed listen is only logged; this instance starts all the same.
        if (const Result<void> listening = m_channel.listen(); !listening)
            qCWarning(lcApp).noquote() << "later starts cannot reach this instance:" << listening.detail();
    }
    m_mainWindow->show();
    if (m_flags.talks)
        openTalks();
    if (m_tray)
        m_tray->show();
    m_delegate.didFinishLaunching();
    // A QCoro task runs at once up to its first suspension, so the delegate has its model before
    // openUrls() below, even if the scripts are still loading.
    detach(startUp(), this);
    m_delegate.openUrls(m_flags.urls);
}

QCoro::Task<> VelmoraApplication::startUp()
{
    // The application may be destroyed during a wait, so `self` is checked after each co_await
    // before a member is touched.
    const QPointer<VelmoraApplication> self(this);
    AppModel& model = m_services->model();
    Clock& clock = m_services->clock();
    m_delegate.setAppModel(&model);
    co_await model.loadScripts();
    if (!self)
        co_return;
    // The key monitor runs since the services were made.
    if (m_flags.overlay) {
        model.showOverlayForEditor(PrompterWindowLayout::CameraStrip);
        // Autoplay counts only together with the overlay flag.
        if (m_flags.autoplay) {
            co_await clock.sleep(seconds(1));
            if (!self)
                co_return;
            // Asked for after the pause, since the prompter may have been closed during that
            // second.
            if (PrompterModel* prompter = model.prompter())
                prompter->togglePlay();
        }
    }
    // With overlay and autoplay this comes at least a second after the scripts are loaded.
    emit self->started();
}

void VelmoraApplication::requestQuit()
{
    // Once finish() has run, further requests do nothing. While a Later reply is still pending,
    // each request asks the delegate again.
    if (m_finished)
        return;
    switch (m_delegate.shouldTerminate()) {
    case TerminateReply::Now:
        finish();
        break;
    case TerminateReply::Later:
        qCInfo(lcApp) << "quitting once the pending work is written";
        break;
    case TerminateReply::Cancel:
        break;
    }
}

void VelmoraApplication::activate(const QList<QUrl>& urls)
{
    m_mainWindow->show();
    // Only the minimised bit is cleared, so a maximised or full-screen window comes back in that
    // state.
    m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    m_delegate.openUrls(urls);
}

void VelmoraApplication::openSettings(std::optional<SettingsTab> tab)
{
    // open() takes no tab, so the choice reaches the window through the stored setting and must be
    // written before it.
    if (tab)
        StoredSettingsTab::write(m_services->settings(), *tab);
    m_settingsWindow->open();
}

void VelmoraApplication::openTalks()
{
    // The launch flag and the options matter only when the window is first made; later calls bring
    // the same window forward.
    if (!m_talksWindow) {
        TalkWindow::Options options;
        options.tab = m_flags.talkRecord ? TalkTab::Record : TalkTab::Slides;
        options.stage = m_options.talkStage;
        options.decorate = m_options.decorateTalks;
        m_talksWindow
            = std::make_unique<TalkWindow>(m_services->talkLibrary(), m_services->clock(), std::move(options));
    }
    m_talksWindow->show();
    m_talksWindow->setWindowState(m_talksWindow->windowState() & ~Qt::WindowMinimized);
    m_talksWindow->raise();
    m_talksWindow->activateWindow();
}

void VelmoraApplication::finish()
{
    if (m_finished)
        return;
    // Set before the loop is told to end, so that a request arriving while it winds down returns
    // early.
    m_finished = true;
    if (m_tray)
        m_tray->hide();
    QCoreApplication::exit(0);
}

} // namespace velmora
