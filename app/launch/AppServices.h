#pragma once

#include "app/import/ScriptImporter.h"
#include "app/launch/TalkLibraryCatalog.h"
#include "app/prompter/HardwareKeyMonitor.h"
#include "app/shell/AppModel.h"
#include "app/shell/InstanceLock.h"
#include "app/talks/TalkLibrary.h"
#include "app/talks/TalkPublishing.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/speech/ListeningSession.h"
#include "PrompterCore/stores/ScriptStore.h"
#include "PrompterCore/stores/TalkStore.h"
#include "platform/buildinfo/Distribution.h"
#include "platform/clock/SystemClock.h"
#include "platform/foundation/Result.h"
#include "platform/paths/AppPaths.h"
#include "platform/screens/QtScreenSource.h"
#include "platform/settings/Settings.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace velmora {

class OverlayDisplay;
class RigDisplay;
class ScriptStudio;

// The composition root: the one object that main() makes. It owns the long-lived services (the
// clock, the user defaults, one store per file of the data folder, the talk library, the key
// monitor, the displays, the script importer, the floating panel and the rig) and the application
// model built on them;
// it lets the key monitor drive the model's active prompter. Nothing below it reaches a global;
// everything gets what it uses from here, by reference or as a factory.
//
// It first takes the data folder's instance lock, before any store can read the folder: a second
// start on the same folder gets a failure instead of a second model. Holding it, it removes the
// temporaries that saves of a killed instance left beside the files of the folder.
class AppServices {
public:
    // What the caller decides, and the parts built by other areas of the application.
    struct Setup {
        // The data folder of "scripts.json", "talks.json", "pace.json" and the lock; the user's by
        // default.
        QString dataDir = AppPaths::dataDir();
        // User defaults kept in an INI file of their own; empty for the user's defaults.
        QString settingsFile;
        // Permission to listen and speech sessions, for every prompter; empty for the real ones
        // (PocketSphinx on the installed models, the default microphone, this root's clock).
        SpeechServices speech;
        // The floating prompter panel and the rig display; empty for the real ones.
        std::function<std::unique_ptr<OverlayDisplay>(AppServices&)> makeOverlay;
        std::function<std::unique_ptr<RigDisplay>(AppServices&)> makeRig;
        // The channel of the build, which decides whether the remote listener runs.
        Distribution distribution = currentDistribution();
        // The studio of a script; by default one that holds the script's prompter and never
        // records.
        std::function<std::unique_ptr<ScriptStudio>(const Script&, AppServices&)> makeStudio;
    };

    // Takes the data folder's lock and builds every service and the model; reads no file. Fails
    // as AlreadyRunning while another instance holds the folder, or Unavailable when the folder
    // cannot be made.
    static Result<std::unique_ptr<AppServices>, InstanceLockFailure> create(Setup setup);

    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    const QString& dataDir() const { return m_dataDir; }
    Distribution distribution() const { return m_distribution; }
    Clock& clock() { return m_clock; }
    Settings& settings() { return *m_settings; }
    ScriptStore& scriptStore() { return m_scriptStore; }
    PaceProfile& paceProfile() { return m_paceProfile; }
    TalkLibrary& talkLibrary() { return m_talkLibrary; }
    // The talk library as the launch and the quit use it.
    TalkCatalog& talkCatalog() { return m_talkCatalog; }
    const SpeechServices& speech() const { return m_speech; }
    HardwareKeyMonitor& keyMonitor() { return m_keyMonitor; }
    ScreenSource& screens() { return m_screens; }
    AppModel& model() { return *m_model; }

    // The course platform publishing that the talk stages offer; none until the publishing area
    // registers its one instance (which must outlive the stages it is shown on).
    TalkPublishing* talkPublishing() const { return m_talkPublishing; }
    void registerTalkPublishing(TalkPublishing* publishing) { m_talkPublishing = publishing; }

    // A stopped prompter for `script` on these services.
    std::unique_ptr<PrompterModel> makePrompter(const Script& script);
    // What every prompter of the application is made with.
    PrompterModel::Environment prompterEnvironment();

private:
    AppServices(Setup setup, std::unique_ptr<InstanceLock> lock);

    // First, so that it is released last.
    std::unique_ptr<InstanceLock> m_lock;
    QString m_dataDir;
    Distribution m_distribution;
    SystemClock m_clock;
    std::unique_ptr<Settings> m_settings;
    ScriptStore m_scriptStore;
    PaceProfile m_paceProfile;
    TalkStore m_talkStore;
    TalkLibrary m_talkLibrary;
    TalkLibraryCatalog m_talkCatalog;
    SpeechServices m_speech;
    HardwareKeyMonitor m_keyMonitor;
    QtScreenSource m_screens;
    ScriptImporter m_importer;
    std::unique_ptr<OverlayDisplay> m_overlay;
    std::unique_ptr<RigDisplay> m_rig;
    QPointer<TalkPublishing> m_talkPublishing;
    // Last, so that it goes before everything it uses.
    std::unique_ptr<AppModel> m_model;
};

} // namespace velmora
