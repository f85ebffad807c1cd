#pragma once

#include "app/updater/VelmoraUpdater.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"
#include "support/RecordingUpdatePresenter.h"
#include "support/TempDir.h"
#include "support/UpdateServerStub.h"

#include <QNetworkAccessManager>

#include <memory>
#include <optional>

namespace velmora::test {

// An updater of version 1.4.2 on virtual time, asking a local server, telling a recording
// presenter, with an installation that records the releases it is given and a restart that
// counts.
class UpdaterBench {
public:
    // A server that is not usable (plain http to another host) sends nothing.
    VelmoraUpdater& make(Distribution distribution, bool usableServer = true)
    {
        updater = std::make_unique<VelmoraUpdater>(distribution, "1.4.2",
            VelmoraUpdater::Services { settings, clock, network, presenter },
            UpdateServer(usableServer ? server.base() : QUrl("http://updates.example/"), true));
        updater->setInstallation({
            [this](VelmoraUpdater::Release release) -> QCoro::Task<> {
                installed.append(release);
                updater->setState(installOutcome.value_or(VelmoraUpdater::State::readyToRestart(release.version)));
                co_return;
            },
            [this] { ++restarts; },
        });
        return *updater;
    }

    TempDir dir;
    Settings settings { dir.file("settings.ini") };
    VirtualClock clock;
    QNetworkAccessManager network;
    RecordingUpdatePresenter presenter;
    UpdateServerStub server;
    std::unique_ptr<VelmoraUpdater> updater;
    // How an installation ends; ready to restart with the release's version when not given.
    std::optional<VelmoraUpdater::State> installOutcome;
    QList<VelmoraUpdater::Release> installed;
    int restarts = 0;
};

} // namespace velmora::test
