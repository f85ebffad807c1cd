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

ScriptStore::ScriptStore(const QString& filePath, Clock& clock, QObject* parent)
    : FileStore(parent)
    , m_clock(clock)
    , m_scripts(
          filePath, [&clock] { return QList<Script> { Script::sample(clock) }; }, *this)
{
}

ScriptStore::~ScriptStore() = default;

QCoro::Task<QList<Script>> ScriptStore::load()
{
    return m_queue.run([this] { return m_scripts.load().value_or(QList<Script>()); });
}

QCoro::Task<QList<Script>> ScriptStore::upsert(Script script)
{
    return m_queue.run([this, script = std::move(script)] { return upsertNow(script); });
}

QCoro::Task<QList<Script>> ScriptStore::remove(QUuid id)
{
    return m_queue.run([this, id] { return m_scripts.remove(id).value_or(QList<Script>()); });
}

QCoro::Task<bool> ScriptStore::applyRemote(Script script)
{
    return m_queue.run([this, script = std::move(script)] { return applyRemoteNow(script); });
}

QCoro::Task<bool> ScriptStore::applyRemoteDelete(QUuid id)
{
    return m_queue.run([this, id] { return applyRemoteDeleteNow(id); });
}

QList<Script> ScriptStore::upsertNow(Script script)
{
    script.updatedAt = m_clock.now();
    return m_scripts.upsert(script).value_or(QList<Script>());
}

bool ScriptStore::applyRemoteNow(const Script& script)
{
    bool changed = false;
    m_scripts.change([&](QList<Script>& scripts) {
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
    m_scripts.change([&](QList<Script>& scripts) {
        changed = scripts.removeIf([&](const Script& s) { return s.id == id; }) > 0;
        return changed;
    });
    return changed;
}

} // namespace velmora
