#pragma once

#include "app/updater/UpdateInstallation.h"
#include "app/updater/VelmoraUpdater.h"

#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

class QNetworkAccessManager;

namespace velmora {

// Installs an offered release in direct builds: download, verify, unpack, check, swap; then
// relaunches through the application's orderly quit. Every outcome becomes the updater's state.
class UpdateInstaller : public QObject {
    Q_OBJECT
public:
    // requestQuit asks the application to end in its orderly way; the relaunch waits for that.
    UpdateInstaller(VelmoraUpdater& updater, QNetworkAccessManager& network, UpdateSetup setup,
        std::function<void()> requestQuit, QObject* parent = nullptr);

    QCoro::Task<> install(VelmoraUpdater::Release release);

    // Starts a shell that waits until process `pid` has ended and then runs the new program,
    // then asks the application to quit. pid is this process unless a test says otherwise.
    void restart(qint64 pid = 0);

private:
    QCoro::Task<UpdateInstallation::Outcome<void>> download(QUrl url, QString path);
    void fail(const Failure<UpdateFailure>& failure);

    VelmoraUpdater& m_updater;
    QNetworkAccessManager& m_network;
    UpdateSetup m_setup;
    std::function<void()> m_requestQuit;
};

} // namespace velmora
