#pragma once

#include "app/import/ImportFailure.h"
#include "app/prompter/PrompterModel.h"
#include "app/prompter/PrompterWindowLayout.h"
#include "app/shell/ScriptFactsMemo.h"
#include "app/shell/ScriptStudio.h"

#include "PrompterCore/documents/Script.h"
#include "PrompterCore/remote/RemoteCommand.h"
#include "platform/buildinfo/Distribution.h"
#include "platform/clock/Clock.h"
#include "platform/foundation/Result.h"
#include "platform/screens/ScreenInfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QHostAddress;

namespace velmora {

class HardwareKeyMonitor;
class OverlayDisplay;
class PaceProfile;
class RemoteListener;
class RigDisplay;
class ScreenSource;
class ScriptImporter;
class ScriptStore;
class ScriptSync;
struct ImportedText;

// The one model behind the main window: every script and the selection, the debounced save of
// each edited script, the learned pace of each script language, the floating prompter panel and
// the rig display, and one recording studio per script.
//
// Main thread only. Observed properties notify only on a real change, except `prompter` and
// `activeAlert`, which notify on every write. Every timed wait runs on the injected Clock. The
// model constructs no service of its own: it gets them all, or factories for them, in Services.
// Construction reads no file; loadScripts() is the first read.
//
// Failures the user must see become the one alert in `activeAlert`: a refused delete, a save
// that could not be written (the edit stays in memory and is written again with the next edit
// and by the orderly quit), a script file that exists but cannot be read, and a file that could
// not be imported. The alert also asks the user whether a device may drive the prompter over the
// network (answerAlert()).
//
// Keys, the clicker and remote commands drive the one active prompter, and only while the
// floating panel, the rig or a studio is visible; the remote listener runs in direct builds only.
class AppModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<velmora::Script> scripts READ scripts WRITE setScripts NOTIFY scriptsChanged)
    Q_PROPERTY(QUuid selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY overlayVisibleChanged)
    Q_PROPERTY(velmora::PrompterModel* prompter READ prompter NOTIFY prompterChanged)
    Q_PROPERTY(velmora::AppModel::PaceMap learnedPaces READ learnedPaces NOTIFY learnedPacesChanged)
    Q_PROPERTY(std::optional<velmora::AppModel::UserAlert> activeAlert READ activeAlert WRITE setActiveAlert NOTIFY
            activeAlertChanged)
    Q_PROPERTY(int screenGeneration READ screenGeneration NOTIFY screenGenerationChanged)

public:
    // Whole words per minute by language key ("sv").
    using PaceMap = QMap<QString, int>;

    // The main window's one alert. Every alert is new, also one with the texts of the last.
    struct UserAlert {
        QUuid id;
        QString title;
        QString message;
        // A question has two buttons, with these texts, and is answered with answerAlert(); a
        // plain alert (both empty) has one button that dismisses it.
        QString acceptLabel;
        QString refuseLabel;

        // A fresh alert with these texts.
        static UserAlert make(QString title, QString message);
        // A fresh question.
        static UserAlert question(QString title, QString message, QString acceptLabel, QString refuseLabel);
        bool isQuestion() const { return !acceptLabel.isEmpty(); }
        friend bool operator==(const UserAlert&, const UserAlert&) = default;
    };

    using PrompterFactory = std::function<std::unique_ptr<PrompterModel>(const Script&)>;
    using StudioFactory = std::function<std::unique_ptr<ScriptStudio>(const Script&)>;
    using RemoteListenerFactory = std::function<std::unique_ptr<RemoteListener>()>;

    // Everything the model works with. The references must outlive the model.
    struct Services {
        Clock& clock;
        // "scripts.json": the scripts, newest first.
        ScriptStore& store;
        // "pace.json": the learned paces.
        PaceProfile& paceProfile;
        OverlayDisplay& overlay;
        RigDisplay& rig;
        // The displays, whose every change raises screenGeneration.
        ScreenSource& screens;
        // A stopped prompter for a script, with the stored appearance, mode and pace.
        PrompterFactory makePrompter;
        // The studio of a script.
        StudioFactory makeStudio;
        // Optional: told of every saved and deleted script.
        ScriptSync* sync = nullptr;
        // Reads imported files; without it every import fails.
        ScriptImporter* importer = nullptr;
        // The channel of this build: the remote listener runs in direct builds only.
        Distribution distribution = Distribution::AppStore;
        // The remote listener, made on its first start; none in a store build.
        RemoteListenerFactory makeRemoteListener;
        // The computer's name, which the remote service is advertised under; "Velmora" when it
        // gives none.
        std::function<QString()> computerName;
    };

    // The pause after the last edit of a script before it is written.
    static constexpr Clock::Duration saveDelay = std::chrono::milliseconds(1500);
    // The pace of a language with no learned pace.
    static constexpr double defaultWPM = 140;

    explicit AppModel(Services services, QObject* parent = nullptr);
    // Pending saves, studios and prompters are released without waiting; the orderly way to end
    // is the quit, which writes them first.
    ~AppModel() override;

    // --- Observed state ----------------------------------------------------------------------
    // Every script in the store's order, newest first.
    const QList<Script>& scripts() const { return m_scripts; }
    // Replaces the whole list (scripts compare by every field).
    void setScripts(const QList<Script>& scripts);
    // The selected script's id; null when none is selected.
    QUuid selectedID() const { return m_selectedID; }
    void setSelectedID(const QUuid& id);
    // The floating prompter panel is on screen.
    bool overlayVisible() const { return m_overlayVisible; }
    // The model's own prompter for the floating panel, built for the selected script; none while
    // the panel shows a studio's prompter and after hideOverlay().
    PrompterModel* prompter() const { return m_prompter.get(); }
    // Learned paces of the script languages, filled by loadScripts(); only ever grows.
    const PaceMap& learnedPaces() const { return m_learnedPaces; }
    // The alert the main window shows; the window sets none when it is dismissed. A question
    // dismissed that way counts as answered no; one that a plain alert covers waits behind it.
    const std::optional<UserAlert>& activeAlert() const { return m_activeAlert; }
    void setActiveAlert(const std::optional<UserAlert>& alert);
    // Answers the question `id` and takes it off screen; nothing for an alert that is no question
    // waiting for its answer.
    void answerAlert(const QUuid& id, bool accepted);
    // Raised by one for every change of the screen configuration, each in its own event.
    int screenGeneration() const { return m_screenGeneration; }

    // --- Not observed --------------------------------------------------------------------------
    // The prompter that keys and remote commands drive; set by this model and by the studio
    // screen.
    PrompterModel* activePrompter() const { return m_activePrompter.data(); }
    void setActivePrompter(PrompterModel* prompter) { m_activePrompter = prompter; }
    // The studio the main window shows at the moment; set and cleared by the studio screen.
    ScriptStudio* visibleStudio() const { return m_visibleStudio.data(); }
    void setVisibleStudio(ScriptStudio* studio) { m_visibleStudio = studio; }

    // --- Derived, worked out on every read --------------------------------------------------------
    // The script whose id is selectedID, or none.
    std::optional<Script> selectedScript() const;
    // An edit of the selected script: replaces the script with `script`'s id and schedules its
    // save (also when nothing changed). None, or an id not in the list, does nothing.
    void setSelectedScript(const std::optional<Script>& script);
    // The rig display is shown. Not observed of its own: a view that shows it also follows
    // screenGenerationChanged, since the rig closes itself when its display goes away.
    bool riggVisible() const;
    // The floating panel, the rig or a studio is visible; keys and remote commands act only then.
    bool prompterSurfaceActive() const;
    // A save is pending (or failed and waits for the next try), a studio records, or the floating
    // panel's own prompter runs (its measured pace is written when it stops).
    bool needsOrderlyTermination() const;
    // The number of studios recording at this moment.
    int recordingCount() const;

    // --- Orderly quit ----------------------------------------------------------------------------
    // How long a quit waits for one recording studio to finish its take.
    static constexpr Clock::Duration finalizeTimeout = seconds(8);
    // The work of an orderly quit: writes every pending save at once, then stops each recording
    // studio in turn (waiting up to finalizeTimeout for its take) and stops its prompter, then
    // writes again what was edited meanwhile, and closes the rig, stops the own prompter (which
    // writes its learned pace), closes the floating panel and the remote listener. The saves go first, so that a caller
    // that gives up on slow studios has lost no edit. Never fails; the model stays usable afterwards.
    QCoro::Task<> prepareForTermination();

    // --- The script library --------------------------------------------------------------------
    // Loads the list from the store, selects the first script when none is selected, and looks
    // up the learned pace of each script language. An existing selection stays.
    QCoro::Task<> loadScripts();
    // Adds an empty script "Nytt manus" first in the list, selects it and schedules its save.
    void newScript();
    // Makes the file at `url` a new script, read and converted off the main thread: first in the
    // list, selected, its save scheduled. A file that cannot be read raises the alert "Import
    // misslyckades" and adds nothing. Imports asked for one after another finish in that order.
    QCoro::Task<> importText(QUrl url);
    // Removes a script with its studio, its panel and its pending save, and deletes it from the
    // store; refused with an alert while its studio records.
    void deleteScript(const Script& script);
    // The learned pace of the script's language, or defaultWPM.
    double wpm(const Script& script) const;
    // The number of words of the script's body, worked out once per text.
    qsizetype wordCount(const Script& script) const;
    // The reading time in seconds at wpm(script).
    double readingTime(const Script& script) const;
    // The script's locale identifier in BCP-47 form: its override, else detected once per text.
    QString locale(const Script& script) const;

    // --- Prompter surfaces ---------------------------------------------------------------------
    // The script's studio, made on first use. A studio that is out of date for `script` is
    // returned as it is and rebased in a later event.
    ScriptStudio& studio(const Script& script);
    // Shows the model's own prompter of the selected script in the floating panel; it is reused
    // while the script's body and language are unchanged. Nothing without a selected script.
    void showOverlayForEditor(PrompterWindowLayout layout);
    // Shows a studio's prompter in the floating panel; a shown or kept own prompter is stopped.
    void showOverlay(PrompterModel& prompter, PrompterWindowLayout layout);
    // Hides the floating panel, and stops and drops the own prompter it showed.
    void hideOverlay();
    // Hides the floating panel only.
    void hideOverlayPanel();
    // The displays a rig may go to: every one but the main window's.
    QList<ScreenInfo> rigScreens() const;
    // Mirrors the own prompter, else the active prompter, on `screen`; nothing without either.
    void showRigg(const ScreenInfo& screen);
    void hideRigg();

    // --- Commands ------------------------------------------------------------------------------
    // Lets keys and the clicker drive the active prompter while a prompter surface is visible;
    // later calls change nothing.
    void startKeyMonitor(HardwareKeyMonitor& monitor);
    // The remote listener's command: to the active prompter while a prompter surface is visible,
    // else logged and dropped.
    void handleRemoteCommand(RemoteCommand command);

signals:
    void scriptsChanged();
    void selectedIDChanged();
    void overlayVisibleChanged();
    void prompterChanged();
    void learnedPacesChanged();
    void activeAlertChanged();
    void screenGenerationChanged();

private:
    // The debounced save of one script. `generation` names the last edit; a save that finishes
    // clears the entry only while it still carries the generation it wrote.
    struct PendingSave {
        Script script;
        quint64 generation = 0;
        // When the write may begin: saveDelay after the last edit.
        Clock::Duration due {};
        // The task waiting for `due`; 0 while none waits.
        quint64 waiter = 0;
        // A write of this script runs.
        bool writing = false;

        // Neither waiting nor writing: the last write failed and the store holds the edit in
        // memory until a write succeeds.
        bool failed() const { return waiter == 0 && !writing; }
    };

    void setOverlayVisible(bool visible);
    void setLearnedPace(const QString& key, int wpm);

    void addScript(const QString& title, const QString& body);
    void importFinished(const QString& fileName, const Result<ImportedText, ImportFailure>& read);
    void persist(const Script& script);
    QCoro::Task<> awaitAndSave(QUuid id, quint64 waiter);
    void saveFinished(const Script& saved, quint64 generation, bool written);
    void forgetFailedSaves();
    // Writes every pending save now, with the script's current text.
    QCoro::Task<> flushPendingPersists();
    QCoro::Task<> deleteFromStore(QUuid id);
    QCoro::Task<> loadLearnedPaces();

    // Starts the remote listener in a direct build, unless it listens already.
    void startRemoteListener();
    void askApproval(const QHostAddress& peer, std::function<void(bool)> reply);
    QCoro::Task<> refuseUnanswered(QUuid id, Clock::Duration timeout);
    // Shows the first waiting question while no alert is on screen.
    void showWaitingQuestion();
    // Gives the active prompter `command`; false when no surface is visible or none is active.
    bool routeCommand(RemoteCommand command);

    void rebaseStudioIfNeeded(const Script& script);
    void refreshEditorOverlayIfNeeded(const Script& script);
    // Stops the own prompter in a task of its own and drops it.
    void dropOwnPrompter();
    void showOwnPrompter(PrompterWindowLayout layout);

    void storeWriteFailed(const QString& reason);
    void storeReadFailed(const QString& reason);
    // `file` (the scripts or the learned paces) could not be decoded and now lies at `copy`.
    void fileMovedAside(const QString& file, const QString& copy);
    // Shows `alert` unless an alert with its texts is on screen already.
    void raiseAlert(const UserAlert& alert);

    qsizetype indexOf(const QUuid& id) const;

    Services m_services;

    QList<Script> m_scripts;
    QUuid m_selectedID;
    bool m_overlayVisible = false;
    std::unique_ptr<PrompterModel> m_prompter;
    PaceMap m_learnedPaces;
    std::optional<UserAlert> m_activeAlert;
    int m_screenGeneration = 0;

    std::map<QUuid, std::unique_ptr<ScriptStudio>> m_studios;
    QHash<QUuid, PendingSave> m_pendingSaves;
    quint64 m_lastGeneration = 0;
    QPointer<PrompterModel> m_activePrompter;
    QPointer<ScriptStudio> m_visibleStudio;
    bool m_ownsOverlayModel = false;
    mutable ScriptFactsMemo m_facts;

    // A question of the alert waiting for its answer.
    struct Question {
        UserAlert alert;
        std::function<void(bool)> reply;
    };
    // Oldest first; the one on screen stays here until it is answered.
    QList<Question> m_questions;
    // Last, so that it goes first: its questions may still be answered while it goes.
    std::unique_ptr<RemoteListener> m_remoteListener;
};

} // namespace velmora
