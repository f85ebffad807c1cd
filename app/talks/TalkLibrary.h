#pragma once

#include "PrompterCore/documents/Talk.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/TaskSlot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>
#include <utility>

namespace velmora {

class Settings;
class TalkStore;

// The application's one observable list of every talk, between the talk store and everything
// that shows or changes talks: the talks window with its editor and stage, and the AI tools.
// Holds the talks newest first, the selected talk, the last import error, a revision count per
// talk and, for edits made through commit(), up to 50 undo steps per talk.
//
// Every change is written to the store 0.4 s after it was made, on the injected clock; a newer
// change of the same talk replaces a save still waiting. flush() writes the waiting saves at
// once: the orderly quit awaits it before anything else.
//
// Main thread only. Observed properties notify only on a real change. Nothing of it is stored:
// the talks come from the store again on the next start.
class TalkLibrary final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Talk> talks READ talks NOTIFY talksChanged)
    Q_PROPERTY(std::optional<QUuid> selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(std::optional<QString> importError READ importError WRITE setImportError NOTIFY importErrorChanged)
    Q_PROPERTY(Revisions revisions READ revisions NOTIFY revisionsChanged)

public:
    using Revisions = QHash<QUuid, int>;

    // How long a change waits before it is saved.
    static constexpr Clock::Duration saveDelay = seconds(0.4);
    // Undo steps kept per talk.
    static constexpr int undoLimit = 50;
    // The text of newTalk(): a title slide and a bullets slide.
    static QString newTalkTemplate();
    // The user-defaults key under which publishing remembers where `talkId` was published last.
    static QString publishingTargetKey(const QUuid& talkId);

    // An empty library over `store`; load() fills it. `settings` are the user defaults whose
    // publishing target of a talk goes with the talk; `clock` times the delayed saves.
    TalkLibrary(TalkStore& store, Settings& settings, Clock& clock, QObject* parent = nullptr);
    ~TalkLibrary() override;

    // The store, for the assets folder of a talk (TalkStore::imagePath()).
    TalkStore& store() const { return m_store; }

    // The first call reads the store and puts its talks before any made meanwhile (a talk the
    // store holds too is not repeated), then selects the first talk when none is selected. Later
    // calls, also while the first still reads, return at once.
    QCoro::Task<> load();

    const QList<Talk>& talks() const { return m_talks; }
    // The first talk with `id`.
    std::optional<Talk> talk(const QUuid& id) const;

    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void setSelectedID(std::optional<QUuid> id);
    // The first talk whose id is selectedID().
    std::optional<Talk> selectedTalk() const;
    // The editor's edit: replaces the first talk with `talk`'s id and saves it, also when it is
    // unchanged; no undo step. A talk whose id is not in the list is ignored.
    void setSelectedTalk(const Talk& talk);

    // Replaces the talk with an undo step; a talk not in the list is added, one equal to the
    // stored talk changes nothing. Returns `talk`.
    Talk commit(const Talk& talk);
    // True when the talk's last commit is what the list holds, so it can be undone.
    bool canUndo(const QUuid& talkId) const;
    // Undoes up to `steps` commits of the talk, stopping where the talk was changed otherwise;
    // returns how many were undone.
    int undo(const QUuid& talkId, int steps);

    // Inserts `talk` first, selects it and saves it.
    void add(const Talk& talk);
    // Adds a talk made from newTalkTemplate().
    void newTalk();
    // Makes a talk of the file at `path` and adds it: a PDF (by its extension, in any case)
    // becomes one picture slide per page, rendered off the main thread into the talk's assets
    // folder; any other file is read as talk text, titled by its first heading or else the file
    // name. On failure importError() says why and nothing is added; a PDF whose pages were only
    // partly written is added with the pages that were, and importError() says so. A successful
    // import leaves an earlier importError() as it is.
    QCoro::Task<std::optional<Talk>> importFile(QString path);
    // Removes every talk with `talk`'s id, drops its waiting save, forgets its publishing target
    // and deletes it from the store. Its assets folder, revision and undo steps stay.
    void remove(const Talk& talk);

    // Per talk, the changes made since the start (only grows; a removal does not count). The AI
    // tools give it as the talk's revision.
    const Revisions& revisions() const { return m_revisions; }
    int revision(const QUuid& talkId) const { return m_revisions.value(talkId); }

    // The message of the last failed import; a successful import leaves it.
    std::optional<QString> importError() const { return m_importError; }
    void setImportError(std::optional<QString> error);

    // True while a change waits for its delayed save.
    bool hasPendingSaves() const { return !m_pendingSaves.isEmpty(); }
    // Writes every waiting save at once, and completes when they and every store call made
    // before are done.
    QCoro::Task<> flush();

signals:
    void talksChanged();
    void selectedIDChanged();
    void importErrorChanged();
    void revisionsChanged();

private:
    qsizetype indexOf(const QUuid& id) const;
    void setTalks(QList<Talk> talks);
    // Counts a revision and (re)starts the talk's delayed save.
    void persist(const Talk& talk);
    QCoro::Task<> saveLater(QUuid id, TaskSlot::Ticket ticket);

    TalkStore& m_store;
    Settings& m_settings;
    Clock& m_clock;
    QList<Talk> m_talks;
    std::optional<QUuid> m_selectedID;
    std::optional<QString> m_importError;
    Revisions m_revisions;
    QHash<QUuid, QList<std::pair<Talk, Talk>>> m_history;
    bool m_loaded = false;
    // The version of each talk that waits for its save, and the slot of that save.
    QHash<QUuid, Talk> m_pendingSaves;
    std::map<QUuid, TaskSlot> m_saveSlots;
};

} // namespace velmora
