/*
 * Merges script changes from other devices into the stored list. Both public operations hand their
 * work to m_queue, where the ...Now functions edit m_items inside a change callback that returns
 * whether the list was altered.
 */
#include "PrompterCore/stores/ScriptStore.h"

#include <algorithm>

namespace velmora {

namespace {

qsizetype indexOf(const QList<Script>& scripts, const QUuid& id)
{
    const auto it = std::find_if(scripts.cbegin(), scripts.cend(), [&](const Script& s) { return s.id == id; });
    return it == scripts.cend() ? -1 : qsizetype(it - scripts.cbegin());
}

} // namespace

// The seeding lambda holds `clock` by reference, so the clock must stay alive for as long as that
// lambda can be called.
ScriptStore::ScriptStore(const QString& filePath, Clock& clock, QObject* parent)
    : ArrayFileStore<Script>(
        filePath, clock, [&clock] { return QList<Script> { Script::sample(clock) }; }, &Script::fromJson, parent)
{
}

ScriptStore::~ScriptStore() = default;

QCoro::Task<bool> ScriptStore::applyRemote(Script script)
{
    return m_queue.run([this, script = std::move(script)] { return applyRemoteNow(script); });
}

QCoro::Task<bool> ScriptStore::applyRemoteDelete(QUuid id)
{
    return m_queue.run([this, id] { return applyRemoteDeleteNow(id); });
}

bool ScriptStore::applyRemoteNow(const Script& script)
{
    if (refuseUnstorable(script))
        return false;
    // Carries the answer out of the callback, and stays false when the incoming script loses. With
    // a stored `updatedAt` of 10:05, an incoming 10:05 or 10:03 is dropped and 10:06 replaces the
    // script where it stands.
    bool changed = false;
    m_items.change([&](QList<Script>& scripts) {
        const qsizetype at = indexOf(scripts, script.id);
        if (at < 0)
            scripts.prepend(script);
        else if (script.updatedAt > scripts[at].updatedAt)
            scripts[at] = script;
        else
            return false;
        changed = true;
        return true;
    });
    return changed;
}

bool ScriptStore::applyRemoteDeleteNow(const QUuid& id)
{
    bool changed = false;
    m_items.change([&](QList<Script>& scripts) {
        changed = scripts.removeIf([&](const Script& s) { return s.id == id; }) > 0;
        return changed;
    });
    return changed;
}

} // namespace velmora
