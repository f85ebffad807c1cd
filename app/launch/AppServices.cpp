/*
 * Builds the application's services in order of dependence and ties them to one model. create()
 * takes the lock and clears old temporaries before the constructor makes the stores. The
 * constructor then puts defaults where the setup left a part empty, makes the displays, and last
 * the model that refers to them. The factories handed out capture this object or its services, so
 * it must outlive the prompters and studios made through them.
 */
#include "app/launch/AppServices.h"

#include "app/shell/SpeechWiring.h"

#include "app/prompter/PrompterModel.h"
#include "app/shell/CaptureFreeStudio.h"
#include "app/shell/OverlayControllerDisplay.h"
#include "app/shell/RiggControllerDisplay.h"
#include "app/shell/ScriptStudio.h"

#include "PrompterCore/remote/RemoteListener.h"
#include "platform/files/SafeFile.h"
#include "platform/host/ComputerName.h"

#include <QDir>

namespace velmora {

namespace {

std::unique_ptr<Settings> makeSettings(const QString& file)
{
    return file.isEmpty() ? std::make_unique<Settings>() : std::make_unique<Settings>(file);
}

} // namespace

Result<std::unique_ptr<AppServices>, InstanceLockFailure> AppServices::create(Setup setup)
{
    auto lock = InstanceLock::acquire(setup.dataDir);
    // On this path no temporaries are removed, since they may belong to a save that the lock's
    // holder is making right now.
    if (!lock)
        return lock.forward<std::unique_ptr<AppServices>>();
    // Saves of a killed instance may have left their temporaries; no other instance can be saving
    // here while the lock is held.
    SafeFile::removeStaleTemporaries(setup.dataDir,
        { QLatin1String(ScriptStore::fileName), QLatin1String(TalkStore::fileName),
            QLatin1String(PaceProfile::fileName) });
    return std::unique_ptr<AppServices>(new AppServices(std::move(setup), std::move(lock).value()));
}

// Members are initialised in the order of their declarations in the header, not of this list.
// m_clock has no entry here, yet it must exist before the stores and the talk library that take
// it, and m_talkStore before m_talkLibrary before m_talkCatalog. Moving a declaration can hand a
// constructor a member that is not built yet. For speech, makeSession alone decides: without it
// the rest of setup.speech is ignored.
AppServices::AppServices(Setup setup, std::unique_ptr<InstanceLock> lock)
    : m_lock(std::move(lock))
    , m_dataDir(setup.dataDir)
    , m_distribution(setup.distribution)
    , m_settings(makeSettings(setup.settingsFile))
    , m_scriptStore(QDir(m_dataDir).filePath(QLatin1String(ScriptStore::fileName)), m_clock)
    , m_paceProfile(QDir(m_dataDir).filePath(QLatin1String(PaceProfile::fileName)))
    , m_talkStore(QDir(m_dataDir).filePath(QLatin1String(TalkStore::fileName)), m_clock)
    , m_talkLibrary(m_talkStore, *m_settings, m_clock)
    , m_talkCatalog(m_talkLibrary)
    , m_speech(setup.speech.makeSession ? std::move(setup.speech) : SpeechWiring::services(m_clock))
{
    // The default is stored in the setup itself, so the model's studio factory below can take over
    // one callable in either case.
    if (!setup.makeStudio)
        setup.makeStudio = [](const Script& script, AppServices& services) -> std::unique_ptr<ScriptStudio> {
            return std::make_unique<CaptureFreeStudio>(
                script, [&services](const Script& s) { return services.makePrompter(s); });
        };
    // A factory from the setup runs while m_model is still null, so it may use the services but
    // must not call model().
    m_overlay = setup.makeOverlay ? setup.makeOverlay(*this)
                                  : std::make_unique<OverlayControllerDisplay>(m_screens, *m_settings, m_clock);
    m_rig = setup.makeRig ? setup.makeRig(*this)
                          : std::make_unique<RiggControllerDisplay>(m_screens, prompterEnvironment());
    // The values are matched to AppModel::Services by position, so their order must follow its
    // fields.
    m_model = std::make_unique<AppModel>(AppModel::Services {
        m_clock,
        m_scriptStore,
        m_paceProfile,
        *m_overlay,
        *m_rig,
        m_screens,
        [this](const Script& script) { return makePrompter(script); },
        [this, makeStudio = std::move(setup.makeStudio)](const Script& script) { return makeStudio(script, *this); },
        nullptr,
        &m_importer,
        setup.distribution,
        [this] { return std::make_unique<RemoteListener>(m_clock); },
        &ComputerName::current,
    });
    // This needs the finished model, so it comes after everything else is built.
    m_model->startKeyMonitor(m_keyMonitor);
}

// Defined here because the header only forward-declares the display types, and unique_ptr needs
// them complete to delete them.
AppServices::~AppServices() = default;

std::unique_ptr<PrompterModel> AppServices::makePrompter(const Script& script)
{
    return std::make_unique<PrompterModel>(script, prompterEnvironment());
}

PrompterModel::Environment AppServices::prompterEnvironment()
{
    return PrompterModel::Environment { m_speech, *m_settings, m_clock, m_paceProfile };
}

} // namespace velmora
