/*
 * Owns the script library in memory and ties it to the stores, the studios, the floating panel,
 * the rig and the remote listener. An edit changes m_scripts at once and reaches the store through
 * persist(), which delays the write; when the write is done, the studio and the panel of that
 * script take over the new text. Remote and key commands go to m_activePrompter, which belongs
 * either to the model itself or to a studio. Coroutines hold the model through a QPointer and test
 * it after a wait before they touch its members.
 */
#include "app/shell/AppModel.h"

#include "app/import/ScriptImporter.h"
#include "app/prompter/ChangeAndNotify.h"
#include "app/prompter/HardwareKeyMonitor.h"
#include "app/prompter/PrompterModel.h"
#include "app/shell/OverlayDisplay.h"
#include "app/shell/RigDisplay.h"
#include "app/shell/ScriptStudio.h"
#include "app/shell/ScriptSync.h"

#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/remote/RemoteListener.h"
#include "PrompterCore/stores/ScriptStore.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"
#include "platform/screens/ScreenSource.h"

#include <QHostAddress>

#include <algorithm>

namespace velmora {

namespace {

// Stops a prompter that nobody shows any more and then releases it.
// Stops the old prompter; then starts its replacement when the old one was running and the
// replacement is still there.
QCoro::Task<> handOver(std::unique_ptr<PrompterModel> old, bool wasRunning, QPointer<PrompterModel> replacement)
{
    // The parameter owns the old prompter during the wait, so it outlives its own stop(). The
    // replacement is only watched, because another edit or a closed panel can drop it meanwhile.
    co_await old->stop();
    old.reset();
    if (wasRunning && replacement)
        co_await replacement->start();
}

// Lets a deleted script's studio end its work and then releases it.
QCoro::Task<> shutDownAndRelease(std::unique_ptr<ScriptStudio> studio)
{
    // The coroutine owns the studio, which is destroyed when this wait is over and the coroutine
    // ends.
    co_await studio->shutdown();
}

// The title and the two timestamps are left out, so a renamed script still counts as the same
// text.
bool sameText(const Script& a, const Script& b)
{
    return a.body == b.body && a.languageOverride == b.languageOverride;
}

} // namespace

AppModel::UserAlert AppModel::UserAlert::make(QString title, QString message)
{
    return UserAlert { QUuid::createUuid(), std::move(title), std::move(message), {}, {} };
}

AppModel::UserAlert AppModel::UserAlert::question(
    QString title, QString message, QString acceptLabel, QString refuseLabel)
{
    // The id links the alert on screen to its entry in m_questions, where answerAlert() looks for
    // it.
    return UserAlert { QUuid::createUuid(), std::move(title), std::move(message), std::move(acceptLabel),
        std::move(refuseLabel) };
}

AppModel::AppModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    connect(&m_services.store, &FileStore::writeFailed, this, &AppModel::storeWriteFailed);
    // The store tells of a file that exists but cannot be read. One that could not be decoded and
    // was moved aside counts as read (the sample takes its place) and is only logged by the store.
    connect(&m_services.store, &FileStore::readFailed, this, &AppModel::storeReadFailed);
    connect(&m_services.store, &FileStore::movedAside, this, &AppModel::fileMovedAside);
    connect(&m_services.paceProfile, &FileStore::movedAside, this, &AppModel::fileMovedAside);
    // Each change is counted in an event of its own, and none reaches a model that is gone.
    connect(
        &m_services.screens, &ScreenSource::screensChanged, this,
        [this] {
            ++m_screenGeneration;
            emit screenGenerationChanged();
        },
        Qt::QueuedConnection);
}

AppModel::~AppModel() = default;

// --- Observed state --------------------------------------------------------------------------

void AppModel::setScripts(const QList<Script>& scripts)
{
    // An equal list ends here and sends no signal.
    if (m_scripts == scripts)
        return;
    m_scripts = scripts;
    m_facts.keepOnly(m_scripts);
    emit scriptsChanged();
}

void AppModel::setSelectedID(const QUuid& id)
{
    changeAndNotify(this, m_selectedID, id, &AppModel::selectedIDChanged);
}

void AppModel::setActiveAlert(const std::optional<UserAlert>& alert)
{
    const std::optional<UserAlert> leaving = m_activeAlert;
    m_activeAlert = alert;
    emit activeAlertChanged();
    // Only an emptied screen leads on to the steps below. An alert that replaces a question leaves
    // it in m_questions, so the question comes back once that alert is dismissed.
    if (alert)
        return;
    // A question dismissed without an answer is a no.
    if (leaving && leaving->isQuestion())
        answerAlert(leaving->id, false);
    showWaitingQuestion();
}

void AppModel::answerAlert(const QUuid& id, bool accepted)
{
    const auto found
        = std::find_if(m_questions.begin(), m_questions.end(), [&](const Question& q) { return q.alert.id == id; });
    // An unknown id is normal: refuseUnanswered() runs for each question, also for one that was
    // answered long before.
    if (found == m_questions.end())
        return;
    const std::function<void(bool)> reply = std::move(found->reply);
    // Removed before the alert is cleared. setActiveAlert() takes a question that leaves the
    // screen for a refusal and calls this method again with false; that inner call then finds
    // nothing, and the reply runs once, with the real answer.
    m_questions.erase(found);
    if (m_activeAlert && m_activeAlert->id == id)
        setActiveAlert(std::nullopt);
    // Called last, from a local copy, so whatever the callback does to the questions cannot
    // disturb this method.
    reply(accepted);
}

void AppModel::showWaitingQuestion()
{
    // Questions come up in the order they arrived, and only when no other alert is showing.
    if (!m_activeAlert && !m_questions.isEmpty())
        setActiveAlert(m_questions.first().alert);
}

void AppModel::setOverlayVisible(bool visible)
{
    changeAndNotify(this, m_overlayVisible, visible, &AppModel::overlayVisibleChanged);
}

void AppModel::setLearnedPace(const QString& key, int wpm)
{
    const auto found = m_learnedPaces.constFind(key);
    if (found != m_learnedPaces.cend() && *found == wpm)
        return;
    m_learnedPaces.insert(key, wpm);
    emit learnedPacesChanged();
}

// --- Derived ---------------------------------------------------------------------------------

std::optional<Script> AppModel::selectedScript() const
{
    if (m_selectedID.isNull())
        return std::nullopt;
    const qsizetype at = indexOf(m_selectedID);
    return at < 0 ? std::nullopt : std::optional<Script>(m_scripts.at(at));
}

void AppModel::setSelectedScript(const std::optional<Script>& script)
{
    if (!script)
        return;
    // An edit of a script that is no longer in the library is ignored, so a late one cannot bring
    // a deleted script back.
    const qsizetype at = indexOf(script->id);
    if (at < 0)
        return;
    if (m_scripts.at(at) != *script) {
        m_scripts[at] = *script;
        emit scriptsChanged();
    }
    // Reached even when nothing differs, which moves the save deadline all the same.
    persist(*script);
}

bool AppModel::riggVisible() const
{
    return m_services.rig.isShown();
}

bool AppModel::prompterSurfaceActive() const
{
    // One visible surface is enough. The key monitor and routeCommand() both depend on this
    // answer.
    return m_overlayVisible || riggVisible() || m_visibleStudio;
}

// A script whose write failed keeps its entry in m_pendingSaves, so it defers the quit as well and
// gets another try in flushPendingPersists().
bool AppModel::needsOrderlyTermination() const
{
    // A running prompter of the floating panel holds the pace it measured until it stops.
    return !m_pendingSaves.isEmpty() || (m_prompter && m_prompter->running())
        || std::any_of(m_studios.cbegin(), m_studios.cend(), [](const auto& s) { return s.second->isRecording(); });
}

int AppModel::recordingCount() const
{
    return int(
        std::count_if(m_studios.cbegin(), m_studios.cend(), [](const auto& s) { return s.second->isRecording(); }));
}

// --- Orderly quit ----------------------------------------------------------------------------

QCoro::Task<> AppModel::prepareForTermination()
{
    const QPointer<AppModel> self(this);
    // Edits go to the store before the takes are waited for, since finishing a recording can take
    // much longer.
    co_await flushPendingPersists();
    if (!self)
        co_return;
    // The studios as they are now; one made during the quit is not part of it.
    QList<QPointer<ScriptStudio>> recording;
    for (const auto& [id, studio] : m_studios)
        if (studio->isRecording())
            recording.append(studio.get());
    for (const QPointer<ScriptStudio>& studio : recording) {
        // It may have stopped, or been dropped, while an earlier one was waited for.
        if (!self || !studio || !studio->isRecording())
            continue;
        co_await studio->stopAndAwaitFinalize(finalizeTimeout);
        // The studio's prompter is stopped only when its take has ended, and only if the studio
        // survived that wait.
        if (studio)
            co_await studio->prompter().stop();
    }
    if (!self)
        co_return;
    // Edits made while the takes were finishing.
    co_await self->flushPendingPersists();
    if (!self)
        co_return;
    self->hideRigg();
    // The own prompter is stopped here rather than in the background, so that the pace it
    // learned is written before the application ends.
    if (self->m_prompter && self->m_prompter->running())
        co_await self->m_prompter->stop();
    if (!self)
        co_return;
    // hideOverlay() passes the own prompter to a background task, so it has to come after the
    // awaited stop above.
    self->hideOverlay();
    if (self->m_remoteListener)
        self->m_remoteListener->stop();
}

QCoro::Task<> AppModel::flushPendingPersists()
{
    const QPointer<AppModel> self(this);
    // The services are copied into locals because the code after a wait can run without the model.
    // They therefore have to outlive it.
    ScriptStore& store = m_services.store;
    ScriptSync* const sync = m_services.sync;
    // Taken whole: a waiting save finds its entry gone and ends without writing.
    const QHash<QUuid, PendingSave> pending = std::exchange(m_pendingSaves, {});
    // The loop runs over the local copy, so an edit made during a wait can add to m_pendingSaves
    // without harm to the iterator. Such an edit is not written by this call, which is why the
    // quit flushes a second time.
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!self)
            co_return;
        const qsizetype at = self->indexOf(it.key());
        // Deleted meanwhile.
        if (at < 0)
            continue;
        // Taken from the library and not from the entry, so edits made while earlier scripts were
        // being written are included.
        const Script current = self->m_scripts.at(at);
        co_await store.upsert(current);
        if (sync)
            co_await sync->scriptChanged(current);
    }
}

// --- The script library --------------------------------------------------------------------

QCoro::Task<> AppModel::loadScripts()
{
    const QPointer<AppModel> self(this);
    ScriptStore& store = m_services.store;
    const QList<Script> loaded = co_await store.load();
    if (!self)
        co_return;
    self->setScripts(loaded);
    // A selection made while the file was loading is kept.
    if (self->m_selectedID.isNull() && !self->m_scripts.isEmpty())
        self->setSelectedID(self->m_scripts.first().id);
    co_await self->loadLearnedPaces();
    if (self)
        self->startRemoteListener();
}

QCoro::Task<> AppModel::loadLearnedPaces()
{
    const QPointer<AppModel> self(this);
    PaceProfile& profile = m_services.paceProfile;
    // A copy, because the library can change during the waits below.
    const QList<Script> scripts = m_scripts;
    for (const Script& script : scripts) {
        const QString identifier = self->locale(script);
        const QString key = PaceProfile::languageKey(identifier);
        // Scripts that share a language share one entry. With three scripts of one language and a
        // stored pace of 140, the first asks the profile and the other two stop here.
        if (self->m_learnedPaces.contains(key))
            continue;
        // Without a pace nothing is stored, so the next script of the language asks again.
        const std::optional<int> pace = co_await profile.wpm(identifier);
        if (!self)
            co_return;
        if (pace)
            self->setLearnedPace(key, *pace);
    }
}

void AppModel::newScript()
{
    addScript(tr("Nytt manus"), QString());
}

QCoro::Task<> AppModel::importText(QUrl url)
{
    const QPointer<AppModel> self(this);
    // Read now, because the URL is moved into the importer further down.
    const QString fileName = url.fileName();
    if (!m_services.importer) {
        // Goes through the same path as a failed read, so the user gets the alert about an
        // unsupported format.
        importFinished(fileName,
            Result<ImportedText, ImportFailure>::failure(ImportFailure::Unsupported, QStringLiteral("no importer")));
        co_return;
    }
    const Result<ImportedText, ImportFailure> read = co_await m_services.importer->read(std::move(url));
    if (self)
        self->importFinished(fileName, read);
}

void AppModel::importFinished(const QString& fileName, const Result<ImportedText, ImportFailure>& read)
{
    if (read) {
        addScript(read->title, read->body);
        return;
    }
    qCWarning(lcApp) << "import of" << fileName << "failed:" << read.failure().detail;
    // Only an inaccessible file has a message of its own; the other kinds of failure share the one
    // about the format or an empty file.
    const QString message = read.failure().kind == ImportFailure::Inaccessible
        ? tr("Kunde inte läsa ”%1” — filen är inte åtkomlig.").arg(fileName)
        : tr("Kunde inte importera ”%1” — formatet stöds inte eller filen är tom.").arg(fileName);
    setActiveAlert(UserAlert::make(tr("Import misslyckades"), message));
}

void AppModel::addScript(const QString& title, const QString& body)
{
    const QDateTime now = m_services.clock.now();
    const Script script { QUuid::createUuid(), title, body, std::nullopt, now, now };
    // The list changes and is announced before the selection, so whoever reacts to the new
    // selection finds the script in place.
    m_scripts.prepend(script);
    emit scriptsChanged();
    setSelectedID(script.id);
    persist(script);
}

void AppModel::deleteScript(const Script& script)
{
    // Copied first, as the argument may refer to an element of m_scripts, which the removal below
    // destroys.
    const QUuid id = script.id;
    const auto found = m_studios.find(id);
    // Checked before anything is touched: a refused deletion leaves the script, its studio and its
    // pending save as they were.
    if (found != m_studios.end() && found->second->isRecording()) {
        setActiveAlert(
            UserAlert::make(tr("Tagning pågår"), tr("Stoppa inspelningen i Studio innan du raderar manuset.")));
        return;
    }
    if (found != m_studios.end()) {
        std::unique_ptr<ScriptStudio> studio = std::move(found->second);
        m_studios.erase(found);
        // The panel and the rig let go of the studio's prompter while it still exists; the studio
        // goes to a background task right after.
        if (m_activePrompter && m_activePrompter == &studio->prompter()) {
            hideOverlayPanel();
            hideRigg();
            m_activePrompter = nullptr;
        }
        // Cleared at once, or the studio would count as an active surface while it shuts down.
        if (m_visibleStudio == studio.get())
            m_visibleStudio = nullptr;
        detach(shutDownAndRelease(std::move(studio)), this);
    }
    if (m_prompter && m_prompter->script().id == id) {
        // The own prompter may be the source of the rig too, so the rig is hidden before
        // hideOverlay() drops the prompter.
        if (m_activePrompter == m_prompter.get()) {
            m_activePrompter = nullptr;
            hideRigg();
        }
        hideOverlay();
    }
    if (m_scripts.removeIf([&](const Script& s) { return s.id == id; }) > 0)
        emit scriptsChanged();
    // The selection moves to the first script left, or to the null id when the library is empty.
    if (m_selectedID == id)
        setSelectedID(m_scripts.isEmpty() ? QUuid() : m_scripts.first().id);
    // A save still waiting for its deadline finds no entry and ends, so it does not write the
    // deleted script back.
    m_pendingSaves.remove(id);
    m_facts.forget(id);
    detach(deleteFromStore(id), this);
}

QCoro::Task<> AppModel::deleteFromStore(QUuid id)
{
    const QPointer<AppModel> self(this);
    ScriptStore& store = m_services.store;
    ScriptSync* const sync = m_services.sync;
    co_await store.remove(id);
    if (!self)
        co_return;
    // The store writes its whole list, so a removal that succeeded also saved the edits whose own
    // writes had failed.
    if (store.lastWriteError().isEmpty())
        self->forgetFailedSaves();
    if (sync)
        co_await sync->scriptDeleted(id);
}

double AppModel::wpm(const Script& script) const
{
    // Paces are kept per language and not per script; a language without one gets the default.
    const auto found = m_learnedPaces.constFind(PaceProfile::languageKey(locale(script)));
    return found == m_learnedPaces.cend() ? defaultWPM : double(*found);
}

qsizetype AppModel::wordCount(const Script& script) const
{
    return m_facts.wordCount(script);
}

double AppModel::readingTime(const Script& script) const
{
    const double pace = wpm(script);
    // Words divided by words per minute, in seconds: 300 words at a pace of 150 give 2 minutes, or
    // 120. A pace of zero gives 0 instead of a division by zero.
    return pace > 0 ? double(wordCount(script)) / pace * 60.0 : 0;
}

QString AppModel::locale(const Script& script) const
{
    return m_facts.locale(script);
}

// --- Saving ----------------------------------------------------------------------------------

void AppModel::persist(const Script& script)
{
    PendingSave& pending = m_pendingSaves[script.id];
    pending.script = script;
    // Each edit gets a number of its own, by which saveFinished() can tell whether the text it
    // wrote is still the latest.
    pending.generation = ++m_lastGeneration;
    pending.due = m_services.clock.elapsed() + saveDelay;
    // One task waits per script: a later edit moves its deadline instead of starting another.
    if (pending.waiter == 0) {
        // The generation doubles as the task's identity. Numbers are not reused, so if the entry
        // is removed and made again by a later edit, the old task sees a foreign waiter and ends.
        pending.waiter = pending.generation;
        detach(awaitAndSave(script.id, pending.waiter), this);
    }
}

QCoro::Task<> AppModel::awaitAndSave(QUuid id, quint64 waiter)
{
    const QPointer<AppModel> self(this);
    Clock& clock = m_services.clock;
    ScriptStore& store = m_services.store;
    ScriptSync* const sync = m_services.sync;
    Clock::Duration wait = saveDelay;
    for (;;) {
        co_await clock.sleep(wait);
        if (!self)
            co_return;
        const auto pending = self->m_pendingSaves.constFind(id);
        // Deleted, written by the quit, or waited for by another task.
        if (pending == self->m_pendingSaves.cend() || pending->waiter != waiter)
            co_return;
        // The deadline may have moved during the sleep. With a delay of 400 ms and edits at 0 and
        // 300 ms, the deadline is 700; the task wakes at 400, sleeps the remaining 300 and then
        // writes.
        wait = pending->due - clock.elapsed();
        if (wait <= Clock::Duration::zero())
            break;
    }
    PendingSave& pending = self->m_pendingSaves[id];
    // Zero before the write starts, so an edit made while it runs gets a new waiting task. This
    // one has left its loop and would not look at the deadline again.
    pending.waiter = 0;
    pending.writing = true;
    // Copies, because the reference into the hash must not be used after a wait: edits, deletions
    // and the quit all change the hash.
    const Script saved = pending.script;
    const quint64 generation = pending.generation;
    co_await store.upsert(saved);
    if (!self)
        co_return;
    // The store writes its whole list, so a write that succeeded saved every edit before it; one
    // that failed keeps the edit in the store's memory for the next write. Asking after the write
    // is therefore enough, whichever write of the store ran last.
    const bool written = store.lastWriteError().isEmpty();
    if (sync)
        co_await sync->scriptChanged(saved);
    if (self)
        self->saveFinished(saved, generation, written);
}

void AppModel::saveFinished(const Script& saved, quint64 generation, bool written)
{
    const auto pending = m_pendingSaves.find(saved.id);
    // An edit made while this write ran has a generation of its own and a save still to come.
    const bool current = pending != m_pendingSaves.end() && pending->generation == generation;
    if (pending != m_pendingSaves.end())
        pending->writing = false;
    // This can remove entries and leave the iterator invalid, so `current` had to be worked out
    // before it.
    if (written)
        forgetFailedSaves();
    // If generation 5 is written while edit 6 arrives, 5 stops here and the save of 6 updates the
    // surfaces, which spares them a change to a text already outdated.
    if (!current)
        return;
    rebaseStudioIfNeeded(saved);
    refreshEditorOverlayIfNeeded(saved);
}

void AppModel::forgetFailedSaves()
{
    m_pendingSaves.removeIf([](const auto& item) { return item.value().failed(); });
}

// --- Prompter surfaces -----------------------------------------------------------------------

ScriptStudio& AppModel::studio(const Script& script)
{
    const auto found = m_studios.find(script.id);
    if (found != m_studios.end()) {
        // The rebase is left to the event loop, so the caller gets the studio as it stands and no
        // surface changes during this call. Several queued requests do no harm, since
        // rebaseStudioIfNeeded() asks again whether one is needed.
        if (found->second->needsRebase(script))
            QMetaObject::invokeMethod(
                this, [this, script] { rebaseStudioIfNeeded(script); }, Qt::QueuedConnection);
        return *found->second;
    }
    std::unique_ptr<ScriptStudio> made = m_services.makeStudio(script);
    // The reference stays valid after the move below, which passes on ownership but leaves the
    // studio where it is.
    ScriptStudio& studio = *made;
    m_studios.emplace(script.id, std::move(made));
    return studio;
}

void AppModel::rebaseStudioIfNeeded(const Script& script)
{
    const auto found = m_studios.find(script.id);
    if (found == m_studios.end() || !found->second->needsRebase(script))
        return;
    ScriptStudio& studio = *found->second;
    // After the rebase this pointer is only compared, never followed.
    PrompterModel* const old = &studio.prompter();
    // Asked before the rebase, which may release the old prompter.
    const bool oldWasActive = m_activePrompter == old;
    studio.rebase(script);
    PrompterModel& fresh = studio.prompter();
    // The studio kept its prompter, so the panel and the rig already have the right one.
    if (&fresh == old)
        return;
    if (oldWasActive)
        m_activePrompter = &fresh;
    // The panel is pointed at the new prompter only if it is open, shows a prompter the model does
    // not own, and this studio is the visible one.
    if (m_overlayVisible && !m_ownsOverlayModel && m_visibleStudio == &studio) {
        const QPointer<AppModel> self(this);
        m_services.overlay.show(fresh, m_services.overlay.currentLayout(), [self] {
            if (self)
                self->hideOverlayPanel();
        });
    }
    if (m_services.rig.isShown() && m_activePrompter == &fresh)
        m_services.rig.replaceSource(fresh);
}

void AppModel::refreshEditorOverlayIfNeeded(const Script& script)
{
    // Concerns only a panel that shows the model's own prompter for this script; studios are
    // handled by rebaseStudioIfNeeded().
    if (!m_overlayVisible || !m_ownsOverlayModel || !m_prompter || m_prompter->script().id != script.id)
        return;
    // A new title alone keeps the running prompter.
    if (sameText(m_prompter->script(), script))
        return;
    std::unique_ptr<PrompterModel> old = std::move(m_prompter);
    std::unique_ptr<PrompterModel> fresh = m_services.makePrompter(script);
    // Mode, pace, appearance and mirroring are carried over, so the user's settings survive the
    // exchange of the text.
    fresh->setMode(old->mode());
    fresh->setWpm(old->wpm());
    fresh->copyAppearance(*old);
    fresh->setMirrored(old->mirrored());
    const bool wasRunning = old->running();
    // The old prompter lives on in `old` until the panel and the rig have been given the new one.
    m_prompter = std::move(fresh);
    m_activePrompter = m_prompter.get();
    emit prompterChanged();
    showOwnPrompter(m_services.overlay.currentLayout());
    if (m_services.rig.isShown())
        m_services.rig.replaceSource(*m_prompter);
    // The new prompter starts at the top of the text, after the old one has stopped.
    detach(handOver(std::move(old), wasRunning, QPointer<PrompterModel>(m_prompter.get())), this);
}

void AppModel::showOverlayForEditor(PrompterWindowLayout layout)
{
    const std::optional<Script> selected = selectedScript();
    if (!selected)
        return;
    const bool reuse
        = m_prompter && m_prompter->script().id == selected->id && sameText(m_prompter->script(), *selected);
    // The prompter is kept when script and text are the same, so reopening the panel does not
    // reset it; otherwise it is replaced.
    if (!reuse) {
        if (m_prompter)
            dropOwnPrompter();
        m_prompter = m_services.makePrompter(*selected);
        emit prompterChanged();
    }
    m_ownsOverlayModel = true;
    m_activePrompter = m_prompter.get();
    showOwnPrompter(layout);
    setOverlayVisible(true);
}

void AppModel::showOverlay(PrompterModel& prompter, PrompterWindowLayout layout)
{
    if (m_ownsOverlayModel && m_prompter)
        dropOwnPrompter();
    // The caller keeps ownership of `prompter`. With the flag off, hideOverlay() closes the panel
    // without dropping a prompter.
    m_ownsOverlayModel = false;
    m_activePrompter = &prompter;
    const QPointer<AppModel> self(this);
    // Closing this panel only hides it, while showOwnPrompter() passes hideOverlay(), which
    // releases the model's prompter as well.
    m_services.overlay.show(prompter, layout, [self] {
        if (self)
            self->hideOverlayPanel();
    });
    setOverlayVisible(true);
}

void AppModel::hideOverlay()
{
    // The flag stays set after the panel closes; the test of m_prompter keeps a second call from
    // dropping anything again.
    if (m_ownsOverlayModel && m_prompter)
        dropOwnPrompter();
    m_services.overlay.hide();
    setOverlayVisible(false);
}

void AppModel::hideOverlayPanel()
{
    m_services.overlay.hide();
    setOverlayVisible(false);
}

QList<ScreenInfo> AppModel::rigScreens() const
{
    return m_services.rig.availableScreens();
}

void AppModel::showRigg(const ScreenInfo& screen)
{
    // The own prompter has precedence over the active one. With neither, the rig stays as it is.
    PrompterModel* const source = m_prompter ? m_prompter.get() : m_activePrompter.data();
    if (source)
        m_services.rig.show(screen, *source);
}

void AppModel::hideRigg()
{
    m_services.rig.hide();
}

void AppModel::dropOwnPrompter()
{
    // m_prompter is already null when the signal goes out, so listeners never read the prompter
    // that is being dropped. It stops in the background and is released there.
    std::unique_ptr<PrompterModel> old = std::move(m_prompter);
    emit prompterChanged();
    detach(PrompterModel::stopAndRelease(std::move(old)), this);
}

void AppModel::showOwnPrompter(PrompterWindowLayout layout)
{
    const QPointer<AppModel> self(this);
    // Needs m_prompter to be set; both callers assign or check it just before.
    m_services.overlay.show(*m_prompter, layout, [self] {
        if (self)
            self->hideOverlay();
    });
}

// --- Commands --------------------------------------------------------------------------------

void AppModel::startKeyMonitor(HardwareKeyMonitor& monitor)
{
    const QPointer<AppModel> self(this);
    monitor.start([self] { return self && self->prompterSurfaceActive(); });
    // A unique connection, so that starting the same monitor again does not deliver each key press
    // twice.
    connect(&monitor, &HardwareKeyMonitor::commandPressed, this, &AppModel::routeCommand, Qt::UniqueConnection);
}

void AppModel::handleRemoteCommand(RemoteCommand command)
{
    if (!routeCommand(command))
        qCInfo(lcRemote).noquote()
            << QStringLiteral("fjärrkommando %1 ignorerat — ingen prompteryta aktiv").arg(rawValue(command));
}

bool AppModel::routeCommand(RemoteCommand command)
{
    // A surface can be up without an active prompter, for example a visible studio, so both are
    // checked.
    if (!prompterSurfaceActive() || !m_activePrompter)
        return false;
    m_activePrompter->handleRemote(command);
    return true;
}

void AppModel::startRemoteListener()
{
    if (m_services.distribution != Distribution::Direct || !m_services.makeRemoteListener)
        return;
    // A second main window finds it listening: one service stays advertised, and its peers stay
    // connected.
    if (m_remoteListener && m_remoteListener->isListening())
        return;
    // The listener is made once and kept when it stops. Setting it up again on each start would
    // connect the signal twice and run each command twice.
    if (!m_remoteListener) {
        m_remoteListener = m_services.makeRemoteListener();
        const QPointer<AppModel> self(this);
        // When the model is gone the peer is refused at once instead of being left without an
        // answer.
        m_remoteListener->setApprovalHandler([self](const QHostAddress& peer, RemoteListener::ApprovalReply reply) {
            if (self)
                self->askApproval(peer, std::move(reply));
            else
                reply(false);
        });
        connect(m_remoteListener.get(), &RemoteListener::commandReceived, this, &AppModel::handleRemoteCommand);
    }
    QString name = m_services.computerName ? m_services.computerName() : QString();
    if (name.isEmpty())
        name = QStringLiteral("Velmora");
    // The application works without the listener: no alert, no retry until the next load.
    if (const Result<void> started = m_remoteListener->start(name); !started)
        qCCritical(lcRemote).noquote()
            << QStringLiteral("fjärrlyssnaren kunde inte starta: %1").arg(started.failure().text());
}

void AppModel::askApproval(const QHostAddress& peer, std::function<void(bool)> reply)
{
    const UserAlert alert = UserAlert::question(tr("Fjärrstyrning"),
        tr("Enheten på adressen %1 vill styra promptern. Får den det?").arg(peer.toString()), tr("Tillåt"), tr("Neka"));
    // Queued first and then shown if the screen is free; behind another alert the question waits
    // for its turn.
    m_questions.append(Question { alert, std::move(reply) });
    showWaitingQuestion();
    // The time runs from the request and not from the display, so a question held up behind
    // another alert can be refused before anyone has seen it.
    detach(refuseUnanswered(alert.id, m_remoteListener->unapprovedConnectionTimeout()), this);
}

QCoro::Task<> AppModel::refuseUnanswered(QUuid id, Clock::Duration timeout)
{
    const QPointer<AppModel> self(this);
    Clock& clock = m_services.clock;
    co_await clock.sleep(timeout);
    // Nothing cancels this task when the user answers; the id is gone from m_questions by then and
    // the call does nothing.
    if (self)
        self->answerAlert(id, false);
}

// --- Alerts ----------------------------------------------------------------------------------

void AppModel::storeWriteFailed(const QString& reason)
{
    qCWarning(lcApp) << "the scripts could not be saved:" << reason;
    raiseAlert(UserAlert::make(tr("Manusen kunde inte sparas"),
        tr("Velmora behåller ändringarna och försöker igen vid nästa ändring.\n\nOrsak: %1").arg(reason)));
}

void AppModel::storeReadFailed(const QString& reason)
{
    qCWarning(lcApp) << "the scripts could not be read:" << reason;
    raiseAlert(UserAlert::make(tr("Manusen kunde inte läsas"),
        tr("Filen lämnas orörd, och inga ändringar sparas förrän den går att läsa.\n\nOrsak: %1").arg(reason)));
}

void AppModel::fileMovedAside(const QString& file, const QString& copy)
{
    qCWarning(lcApp) << file << "could not be read and was moved aside to" << copy;
    raiseAlert(UserAlert::make(tr("En fil kunde inte läsas"),
        tr("%1 gick inte att läsa och har flyttats undan. Velmora började om med en ny fil; den gamla finns kvar "
           "som %2.")
            .arg(file, copy)));
}

// Compares the texts, since each alert is made with a new id and two equal ones would never match
// by it.
void AppModel::raiseAlert(const UserAlert& alert)
{
    // A failing disk fails every write; the alert already on screen says it all.
    if (m_activeAlert && m_activeAlert->title == alert.title && m_activeAlert->message == alert.message)
        return;
    setActiveAlert(alert);
}

qsizetype AppModel::indexOf(const QUuid& id) const
{
    // Gives -1 for an id that is not in the library, which callers treat as deleted or never
    // added.
    const auto it = std::find_if(m_scripts.cbegin(), m_scripts.cend(), [&](const Script& s) { return s.id == id; });
    return it == m_scripts.cend() ? -1 : qsizetype(it - m_scripts.cbegin());
}

} // namespace velmora
