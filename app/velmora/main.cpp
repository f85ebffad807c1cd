// The velmora program: one running instance per user and data folder. A later start hands its
// "velmora:" URLs to the running instance and exits.
#include "app/ai/AISettingsView.h"
#include "app/ai/ConnectionApprovalBox.h"
#include "app/ai/PendingAIActionCard.h"
#include "app/ai/RenderTools.h"
#include "app/ai/VelmoraAI.h"
#include "app/launch/StudioFaces.h"
#include "app/launch/SystemStudios.h"
#include "app/launch/VelmoraApplication.h"
#include "app/platform/CorvaneKeychainVault.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/publishing/CorvanePublishTools.h"
#include "app/publishing/CorvaneSettingsView.h"
#include "app/publishing/StagePublishing.h"
#include "app/publishing/VelmoraPublishing.h"
#include "app/settings/FolderReveal.h"
#include "app/shell/InstanceChannel.h"
#include "app/shell/LaunchFlags.h"
#include "app/talks/TalkLibrary.h"
#include "app/talks/TalkStageContainer.h"

#include "platform/keychain/KeychainSecretStore.h"
#include "platform/paths/AppPaths.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace {

// Qt ends the process when no platform plugin can start; say why in words first.
bool hasGraphicalSession()
{
    const auto set = [](const char* name) { return !qEnvironmentVariableIsEmpty(name); };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// The folder of the installed program: make install puts the desktop entry beside it.
QString installedBundle()
{
    const QString folder = QCoreApplication::applicationDirPath();
    return QFileInfo::exists(folder + QStringLiteral("/velmora.desktop")) ? folder : QString();
}

// Publishing to Corvane over the application's services: the network, the stored sign-in in the
// desktop's secret store, the film maker of the talk films, and the publishing object itself.
struct PublishingServices {
    PublishingServices(AppServices& services, TalkFilmMaker& films)
        : session(network, services.clock())
        , vault(QString::fromLatin1(VelmoraPublishing::vaultService),
              QString::fromLatin1(VelmoraPublishing::vaultAccount))
        , publishing(VelmoraPublishing::Services {
              services.settings(),
              services.clock(),
              services.clock(),
              CorvaneConfiguration::production(),
              session,
              vault,
              gate,
              CorvaneAccount::desktopBrowser(),
              [&films](TalkFilmMaker::Take take, Talk talk) { return films.render(take, talk); },
          })
    {
    }

    QNetworkAccessManager network;
    CorvaneNetworkSession session;
    CorvaneKeychainVault vault;
    // The one gate of the process through which every token renewal passes.
    CorvaneTokenRefreshGate gate;
    VelmoraPublishing publishing;
    // The same publishing as the talk stages ask for it.
    StagePublishing stage { publishing };
};

// The AI link together with the publishing its tools use and the one film maker of talk takes
// (shared by the talk stages, publishing and the link's take and film tools), so that all go with
// the link's place in the application: after the windows, before the services.
struct LinkedAreas final : AssistantLink {
    void startIfEnabled() override { link->startIfEnabled(); }
    QCoro::Task<> handleConnectRequest(QUrl url) override { return link->handleConnectRequest(std::move(url)); }

    std::unique_ptr<TalkFilmMaker> films;
    std::unique_ptr<PublishingServices> publishing;
    // The link's publishing tools; they go after the link that calls them.
    std::unique_ptr<CorvanePublishTools> publishTools;
    std::unique_ptr<VelmoraAI> link;
};

} // namespace

int main(int argc, char* argv[])
{
    if (!hasGraphicalSession()) {
        std::fputs("Velmora needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n", stderr);
        return 1;
    }
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication application(argc, argv);
    // The AI link's key lives in the desktop's secret store.
    KeychainSecretStore secrets;
    // What the scripts' studios share; they all go with the application below.
    SystemStudios studios;
    // The studio's screens in the workspace, with the file manager that shows a take's movie.
    FolderReveal reveal;
    StudioFaces studioFaces(studios.media(), reveal);

    VelmoraApplication::Options options;
    options.arguments = QCoreApplication::arguments();
    options.about = AboutInfo { QStringLiteral(VELMORA_VERSION), QStringLiteral(VELMORA_BUILD_NUMBER),
        QStringLiteral(VELMORA_RIGHTS) };
    options.bundlePath = installedBundle();
    options.services.makeStudio = studios.factory();
    options.faces = studioFaces.faces();
    ApplicationUpdater::Setup updates;
    updates.version = QStringLiteral(VELMORA_VERSION);
    updates.bundlePath = options.bundlePath;
    updates.executable = QStringLiteral("velmora");
    options.updater = updates;
    // The link is made with the services; its settings pane goes into the settings window, which is
    // made after it.
    VelmoraAI* link = nullptr;
    // Publishing is made with the services, before the link whose tools will use it; its account
    // pane goes into the settings window's "Konto" tab.
    VelmoraPublishing* publishing = nullptr;
    TalkFilmMaker* filmMaker = nullptr;
    AppServices* stageServices = nullptr;
    options.makeAssistant = [&secrets, &link, &publishing, &filmMaker, &stageServices, &studios](
                                AppServices& services) -> std::unique_ptr<AssistantLink> {
        auto areas = std::make_unique<LinkedAreas>();
        areas->films = std::make_unique<TalkFilmMaker>(
            studios.media(), services.talkLibrary().store(), services.clock(), studios.takeLibrary());
        filmMaker = areas->films.get();
        stageServices = &services;
        areas->publishing = std::make_unique<PublishingServices>(services, *areas->films);
        publishing = &areas->publishing->publishing;
        services.registerTalkPublishing(&areas->publishing->stage);
        areas->link = std::make_unique<VelmoraAI>(VelmoraAI::Setup::current(), services.settings(), secrets,
            services.talkLibrary(), services.paceProfile(), services.clock());
        areas->link->setConnectionApprover(std::make_unique<ConnectionApprovalBox>());
        TalkFilmMaker* films = areas->films.get();
        areas->publishTools = std::make_unique<CorvanePublishTools>(
            *publishing, *areas->link, [films](Talk talk) { return films->takes(talk); });
        areas->link->tools().setPublishing(areas->publishTools.get());
        link = areas->link.get();
        return areas;
    };
    options.aiPane
        = [&link](QWidget* parent) -> QWidget* { return link ? new AISettingsView(*link, parent) : nullptr; };
    options.accountPane = [&publishing](QWidget* parent) -> QWidget* {
        return publishing ? new CorvaneSettingsView(*publishing, parent) : nullptr;
    };
    // An action that waits for the creator's approval shows in the talks window too.
    options.decorateTalks = [&link](QWidget& content) {
        if (link)
            new PendingAIActionCard(*link, content);
    };
    // A talk's stage in the talks window: a studio of its own, the one film maker, and the file
    // manager for a finished film. Both are there before any window opens.
    options.talkStage = [&studios, &reveal, &stageServices, &filmMaker](
                            const QUuid& talkId, const QString& assets, QWidget* parent) -> QWidget* {
        if (!stageServices || !filmMaker)
            return new QWidget(parent);
        const auto revealFilm = [&reveal](const QString& film) {
            if (QFileInfo(film).isFile())
                reveal.reveal(film);
        };
        return new TalkStageContainer(stageServices->talkLibrary(), talkId, assets,
            studios.stageServices(*stageServices, *filmMaker, revealFilm), parent);
    };

    auto made = VelmoraApplication::create(std::move(options));
    if (!made) {
        if (made.failure().kind != InstanceLockFailure::AlreadyRunning) {
            std::fprintf(stderr, "Velmora cannot use its data folder: %s\n", qPrintable(made.failure().detail));
            return 1;
        }
        const LaunchFlags flags = LaunchFlags::parse(QCoreApplication::arguments());
        const auto handed = InstanceChannel::handOver(InstanceChannel::socketPath(AppPaths::dataDir()), flags.urls);
        if (!handed) {
            std::fprintf(
                stderr, "Velmora is already running, but it could not be reached: %s\n", qPrintable(handed.detail()));
            return 1;
        }
        return 0;
    }
    VelmoraApplication& velmora = *made.value();
    if (link && filmMaker)
        RenderTools::install(link->tools(), filmMaker);
    velmora.start();
    return application.exec();
}
