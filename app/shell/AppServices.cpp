/*
 * Builds and wires the services of one data folder. create() takes the folder's instance lock
 * before it constructs anything and passes a failed lock on to the caller. The constructor then
 * sets up the stores, settings and speech, next the overlay and the rig, and last the model that
 * refers to them. Prompters the model asks for come back through makePrompter(), so they share one
 * clock, settings object and pace profile.
 */
#include "app/shell/AppServices.h"

#include "app/shell/SpeechWiring.h"

#include "app/prompter/PrompterModel.h"
#include "app/shell/OverlayPanel.h"
#include "app/shell/RigDisplay.h"
#include "app/shell/ScriptStudio.h"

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
    if (!lock)
        return lock.forward<std::unique_ptr<AppServices>>();
    return std::unique_ptr<AppServices>(new AppServices(std::move(setup), std::move(lock).value()));
}

AppServices::AppServices(Setup setup, std::unique_ptr<InstanceLock> lock)
    : m_lock(std::move(lock))
    , m_dataDir(setup.dataDir)
    , m_settings(makeSettings(setup.settingsFile))
    , m_scriptStore(QDir(m_dataDir).filePath(QLatin1String(ScriptStore::fileName)), m_clock)
    , m_paceProfile(QDir(m_dataDir).filePath(QLatin1String(PaceProfile::fileName)))
    , m_speech(setup.speech.makeSession ? std::move(setup.speech) : SpeechWiring::services(m_clock))
{
    Q_ASSERT(setup.makeOverlay && setup.makeRig && setup.makeStudio);
    // The makers receive this object while it is still being constructed: neither of them may use
    // the model yet, and the overlay's maker runs before there is a rig.
    m_overlay = setup.makeOverlay(*this);
    m_rig = setup.makeRig(*this);
    // Filled by position, so the order must follow AppModel::Services. The nullptr leaves script
    // sync out; the fields after the importer keep their defaults.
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
    });
}

AppServices::~AppServices() = default;

std::unique_ptr<PrompterModel> AppServices::makePrompter(const Script& script)
{
    return std::make_unique<PrompterModel>(
        script, PrompterModel::Environment { m_speech, *m_settings, m_clock, m_paceProfile });
}

} // namespace velmora
