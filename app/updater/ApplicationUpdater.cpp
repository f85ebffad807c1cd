/*
 * Joins the updater, its network access, its message boxes and its installer in one object, and
 * passes the application's calls on to them. The installer holds a reference to the updater, so
 * the updater is built first and outlives it.
 */
#include "app/updater/ApplicationUpdater.h"

#include "app/updater/UpdatesSettingsView.h"

#include "platform/concurrency/Detach.h"

namespace velmora {

ApplicationUpdater::ApplicationUpdater(
    Setup setup, Settings& settings, Clock& clock, std::function<void()> requestQuit, QObject* parent)
    : QObject(parent)
    , m_updater(setup.distribution, setup.version, { settings, clock, m_network, m_presenter }, setup.server)
    , m_installer(
          m_updater, m_network, UpdateSetup::builtIn(setup.bundlePath, setup.executable), std::move(requestQuit))
{
    // The two need each other, so the updater gets its install and restart steps here, once both
    // exist. The callbacks hold this object and must not be called after it is gone.
    m_updater.setInstallation({
        [this](VelmoraUpdater::Release release) { return m_installer.install(std::move(release)); },
        [this] { m_installer.restart(); },
    });
}

void ApplicationUpdater::start(std::function<bool()> isBusy)
{
    m_updater.setBusyTest(std::move(isBusy));
    m_updater.start();
}

void ApplicationUpdater::checkForUpdates()
{
    detach(m_updater.checkAndPresent(), &m_updater);
}

QWidget* ApplicationUpdater::makePane(QWidget* parent)
{
    return new UpdatesSettingsView(m_updater, parent);
}

} // namespace velmora
