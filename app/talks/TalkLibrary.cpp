/*
 * Keeps the list of talks in memory and mirrors it to the store. Edits change the list and signal
 * at once, then go through persist(), which delays the write so that a burst of changes is saved
 * once; flush() writes what is still waiting. Imports do their blocking work on a worker thread
 * and join the same path through add(). Coroutines here can outlive the library, so they check
 * that it still exists before touching members after a wait.
 */
#include "app/talks/TalkLibrary.h"
#include "app/talks/TalkFileImport.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"

#include "platform/concurrency/Detach.h"
#include "platform/settings/Settings.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace velmora {

QString TalkLibrary::newTalkTemplate()
{
    return QStringLiteral("# Nytt föredrag\nUndertitel\n???\nHej och välkommen!\n\n---\n\n# Första punkten\n"
                          "- Något viktigt\n- Något mer\n???\n- stödord att prata kring");
}

// remove() deletes the setting under this same key, so a change of the format would leave earlier
// entries behind.
QString TalkLibrary::publishingTargetKey(const QUuid& talkId)
{
    return QStringLiteral("velmora.target.") + talkId.toString(QUuid::WithoutBraces).toUpper();
}

TalkLibrary::TalkLibrary(TalkStore& store, Settings& settings, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
    , m_clock(clock)
{
}

TalkLibrary::~TalkLibrary() = default;

QCoro::Task<> TalkLibrary::load()
{
    if (m_loaded)
        co_return;
    // Set before the first suspension, so a second call made during the load returns at once
    // instead of merging twice.
    m_loaded = true;
    const QPointer<TalkLibrary> self(this);
    const QList<Talk> stored = co_await m_store.load();
    if (!self)
        co_return;

    // Talks may have been added while the store was read. Those in memory win over stored ones of
    // the same id and go last: stored A, B with B', C in memory gives A, B', C.
    QSet<QUuid> present;
    for (const Talk& talk : m_talks)
        present.insert(talk.id);
    QList<Talk> merged;
    for (const Talk& talk : stored) {
        if (!present.contains(talk.id))
            merged.append(talk);
    }
    merged.append(m_talks);
    setTalks(std::move(merged));
    // A selection made during the load is kept.
    if (!m_selectedID && !m_talks.isEmpty())
        setSelectedID(m_talks.first().id);
}

qsizetype TalkLibrary::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_talks.size(); ++i) {
        if (m_talks[i].id == id)
            return i;
    }
    return -1;
}

std::optional<Talk> TalkLibrary::talk(const QUuid& id) const
{
    const qsizetype at = indexOf(id);
    return at < 0 ? std::nullopt : std::optional<Talk>(m_talks[at]);
}

void TalkLibrary::setTalks(QList<Talk> talks)
{
    if (talks == m_talks)
        return;
    m_talks = std::move(talks);
    emit talksChanged();
}

void TalkLibrary::setSelectedID(std::optional<QUuid> id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

std::optional<Talk> TalkLibrary::selectedTalk() const
{
    return m_selectedID ? talk(*m_selectedID) : std::nullopt;
}

// Replaces the talk of the same id, selected or not, and records no undo step. An unknown id is
// ignored; an equal talk is still persisted.
void TalkLibrary::setSelectedTalk(const Talk& talk)
{
    const qsizetype at = indexOf(talk.id);
    if (at < 0)
        return;
    if (m_talks[at] != talk) {
        m_talks[at] = talk;
        emit talksChanged();
    }
    persist(talk);
}

Talk TalkLibrary::commit(const Talk& talk)
{
    const qsizetype at = indexOf(talk.id);
    if (at < 0) {
        add(talk);
        return talk;
    }
    if (m_talks[at] == talk)
        return talk;
    auto& steps = m_history[talk.id];
    // Both sides of the change are kept, so undo can tell whether the talk is still as this commit
    // left it.
    steps.append({ m_talks[at], talk });
    if (steps.size() > undoLimit)
        steps.remove(0, steps.size() - undoLimit);
    m_talks[at] = talk;
    emit talksChanged();
    persist(talk);
    return talk;
}

// A change made outside commit() breaks the match with the last step, and undo is then refused
// rather than overwriting that change.
bool TalkLibrary::canUndo(const QUuid& talkId) const
{
    const qsizetype at = indexOf(talkId);
    const auto steps = m_history.constFind(talkId);
    return at >= 0 && steps != m_history.cend() && !steps->isEmpty() && steps->last().second == m_talks[at];
}

int TalkLibrary::undo(const QUuid& talkId, int steps)
{
    const qsizetype at = indexOf(talkId);
    if (at < 0)
        return 0;
    QList<std::pair<Talk, Talk>> history = m_history.value(talkId);
    Talk current = m_talks[at];
    int undone = 0;
    // Each step must end in the state just reached. With steps A to B and B to C and the talk at
    // C, asking for 5 steps gives back A and returns 2.
    while (undone < steps && !history.isEmpty() && history.last().second == current) {
        current = history.takeLast().first;
        ++undone;
    }
    if (history.isEmpty())
        m_history.remove(talkId);
    else
        m_history.insert(talkId, history);
    // However many steps were taken back, there is one signal and one save.
    if (undone > 0) {
        m_talks[at] = current;
        emit talksChanged();
        persist(current);
    }
    return undone;
}

void TalkLibrary::add(const Talk& talk)
{
    m_talks.prepend(talk);
    // Signalled before the selection moves, so listeners to the selection already find the talk in
    // the list.
    emit talksChanged();
    setSelectedID(talk.id);
    persist(talk);
}

void TalkLibrary::newTalk()
{
    add(TalkMarkdown::parse(newTalkTemplate(), std::nullopt, m_clock));
}

QCoro::Task<std::optional<Talk>> TalkLibrary::importFile(QString path)
{
    const QPointer<TalkLibrary> self(this);
    const QString title = QFileInfo(path).completeBaseName();
    // The worker captures the store and not the library, which may be destroyed while the pages
    // render.
    const TalkStore& store = m_store;
    if (TalkFileImport::isPdf(path)) {
        // Chosen before rendering because the page pictures are written to this id's assets
        // folder; the talk made below must carry the same id.
        const QUuid id = QUuid::createUuid();
        auto render = [path, id, &store] { return TalkFileImport::renderPdf(path, id, store); };
        const auto pages = co_await QtConcurrent::run(std::move(render));
        if (!self)
            co_return std::nullopt;
        if (!pages) {
            setImportError(pages.failure().userText);
            co_return std::nullopt;
        }
        Talk talk;
        talk.id = id;
        talk.title = title;
        talk.slides = pages.value().slides;
        talk.camera = CameraLayout::defaultCircle();
        talk.theme = SlideTheme::Warm;
        talk.createdAt = m_clock.now();
        talk.updatedAt = m_clock.now();
        // A warning means some pages are missing, but the talk is still added with the rest.
        if (pages.value().warning)
            setImportError(pages.value().warning);
        add(talk);
        co_return talk;
    }

    auto read = [path] { return TalkFileImport::readText(path); };
    const auto text = co_await QtConcurrent::run(std::move(read));
    if (!self)
        co_return std::nullopt;
    if (!text) {
        setImportError(text.failure().userText);
        co_return std::nullopt;
    }
    Talk talk = TalkMarkdown::parse(text.value(), std::nullopt, m_clock);
    if (talk.title.isEmpty())
        talk.title = title;
    add(talk);
    co_return talk;
}

void TalkLibrary::remove(const Talk& talk)
{
    // Copied first, since `talk` may refer to an element of m_talks that the removal destroys.
    const QUuid id = talk.id;
    if (m_talks.removeIf([&](const Talk& t) { return t.id == id; }) > 0)
        emit talksChanged();
    if (m_selectedID == id)
        setSelectedID(m_talks.isEmpty() ? std::nullopt : std::optional<QUuid>(m_talks.first().id));
    // The delayed save is dropped before the store is asked to remove the talk; otherwise it could
    // write the talk back afterwards.
    m_saveSlots.erase(id);
    m_pendingSaves.remove(id);
    m_settings.remove(publishingTargetKey(id));
    detach(m_store.remove(id), this);
}

void TalkLibrary::setImportError(std::optional<QString> error)
{
    if (error == m_importError)
        return;
    m_importError = std::move(error);
    emit importErrorChanged();
}

// Keeps only the newest version per talk and takes a new ticket, which supersedes the save already
// waiting. Two edits within saveDelay thus give one write, of the second.
void TalkLibrary::persist(const Talk& talk)
{
    ++m_revisions[talk.id];
    emit revisionsChanged();
    m_pendingSaves.insert(talk.id, talk);
    detach(saveLater(talk.id, m_saveSlots[talk.id].begin()), this);
}

QCoro::Task<> TalkLibrary::saveLater(QUuid id, TaskSlot::Ticket ticket)
{
    co_await m_clock.sleep(saveDelay);
    // Superseded by a newer change, dropped with the talk, written by flush() or the library
    // is gone.
    if (!ticket)
        co_return;
    m_saveSlots.erase(id);
    // Taken out of the map so that flush() does not write it again.
    const Talk talk = m_pendingSaves.take(id);
    co_await m_store.upsert(talk);
}

// The waiting talks are moved out before the first suspension, so a change made during the writes
// gets its own entry and delayed save.
QCoro::Task<> TalkLibrary::flush()
{
    const QList<Talk> waiting = m_pendingSaves.values();
    m_pendingSaves.clear();
    for (auto& [id, slot] : m_saveSlots)
        slot.cancel();
    // Destroying the slots ends the delayed saves.
    m_saveSlots.clear();
    // The library may be gone before the writes are; the store outlives it.
    TalkStore& store = m_store;
    for (const Talk& talk : waiting)
        co_await store.upsert(talk);
    co_await store.drain();
}

} // namespace velmora
