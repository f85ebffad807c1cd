/*
 * Makes studios that record from the computer's devices, and the services that talk stages are
 * built with. Both go through environment(), which creates a new capture engine at each call but
 * shares the media engine, the screens and the take folder. The callables returned here capture
 * this object, so it must outlive them.
 */
#include "app/launch/SystemStudios.h"

#include "app/launch/PanelAreaTracker.h"

#include "app/prompter/PrompterModel.h"
#include "app/studio/StudioModel.h"

#include "PrompterCore/takes/TakeFolders.h"
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/paths/AppPaths.h"

namespace velmora {

std::function<std::unique_ptr<ScriptStudio>(const Script&, AppServices&)> SystemStudios::factory()
{
    return [this](const Script& script, AppServices& services) { return make(script, services); };
}

const QString& SystemStudios::takeLibrary()
{
    // The folder is worked out at the first call and kept, so later studios get the same one.
    if (!m_takeLibrary)
        m_takeLibrary = TakeFolders::libraryFolder(AppPaths::videosDir());
    return *m_takeLibrary;
}

StudioModel::Environment SystemStudios::environment(AppServices& services)
{
    // Only the computer's own devices: the synthetic sources are for tests.
    auto capture = std::make_unique<FfmpegCaptureEngine>(
        std::make_unique<SystemCaptureDevices>(false), FfmpegCaptureEngine::Options {});
    return StudioModel::Environment {
        [&services](const Script& s) { return services.makePrompter(s); },
        std::move(capture),
        m_media,
        services.clock(),
        takeLibrary(),
        m_screens,
    };
}

TalkStageContainer::Services SystemStudios::stageServices(
    AppServices& services, TalkFilmMaker& films, TalkStageSidebar::Reveal reveal)
{
    // The environment is built when the stage asks for it, so each call gets a capture engine of
    // its own. talkPublishing() is read at once instead: an instance registered later is not in
    // these services.
    return TalkStageContainer::Services {
        [this, &services, &films] {
            return TalkStageModel::Environment { environment(services), films };
        },
        TalkStageView::Services { std::move(reveal), services.talkPublishing(), TalkStageView::Screenshot::process() },
    };
}

std::unique_ptr<ScriptStudio> SystemStudios::make(const Script& script, AppServices& services)
{
    // The tracker made below has the studio as its QObject parent and is deleted with it, so no
    // pointer to it is kept.
    auto studio = std::make_unique<StudioModel>(script, environment(services));
    // The prompter's panel never shows in a scene take's screen recording.
    new PanelAreaTracker(*studio);
    return studio;
}

} // namespace velmora
