#pragma once

#include "app/launch/AppServices.h"
#include "app/talks/TalkStageContainer.h"

#include "platform/media/FfmpegMediaEngine.h"
#include "platform/screens/X11ShareableContent.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class ScriptStudio;

// The studios of the running program: each records on an FFmpeg capture session of its own over
// the computer's cameras and microphones, reads its takes with the shared media engine, offers
// the X server's displays and windows for scene takes and keeps its takes in the library of the
// user's videos folder. What the studios share lives here, so this must outlive every studio the
// factory made.
class SystemStudios final {
public:
    SystemStudios() = default;
    SystemStudios(const SystemStudios&) = delete;
    SystemStudios& operator=(const SystemStudios&) = delete;

    // The studio maker for AppServices::Setup::makeStudio.
    std::function<std::unique_ptr<ScriptStudio>(const Script&, AppServices&)> factory();
    // The media engine the studios read their takes with.
    MediaEngine& media() { return m_media; }
    // The library of take folders in the user's videos folder (an older library folder is renamed
    // on the first call).
    const QString& takeLibrary();
    // What the talk stages are made with: each stage a studio of its own on the computer's
    // devices, the application's one film maker `films`, the file manager through `reveal`, the
    // publishing registered with `services` and the process's screenshot mode.
    TalkStageContainer::Services stageServices(
        AppServices& services, TalkFilmMaker& films, TalkStageSidebar::Reveal reveal);

private:
    std::unique_ptr<ScriptStudio> make(const Script& script, AppServices& services);
    // A studio's environment with a capture session of its own.
    StudioModel::Environment environment(AppServices& services);

    FfmpegMediaEngine m_media;
    X11ShareableContent m_screens;
    // Found on the first studio (an older library folder is renamed then).
    std::optional<QString> m_takeLibrary;
};

} // namespace velmora
