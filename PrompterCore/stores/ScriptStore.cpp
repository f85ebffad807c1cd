#include "PrompterCore/stores/ScriptStore.h"

#include "platform/paths/AppPaths.h"

#include <algorithm>

namespace velmora {

namespace {

QList<Script> seed()
{
    return { Script::sample() };
}

qsizetype indexOf(const QList<Script>& scripts, const QUuid& id)
{
    const auto it = std::find_if(scripts.cbegin(), scripts.cend(), [&](const Script& s) { return s.id == id; });
    return it == scripts.cend() ? -1 : qsizetype(it - scripts.cbegin());
}

QString fileInDirectory(const QString& directoryName)
{
    const QString folder = AppPaths::dataDir(directoryName);
    // A folder that cannot be made shows up as a write error at the first save.
    AppPaths::ensureDir(folder);
    return folder + QLatin1Char('/') + QLatin1String(ScriptStore::fileName);
}

} // namespace

ScriptStore::ScriptStore(const DirectoryName& directory, Clock& clock)
    : ScriptStore(fileInDirectory(directory.name), clock)
{
}

ScriptStore::ScriptStore(const QString& filePath, Clock& clock)
    : m_clock(clock)
    , m_scripts(filePath, seed)
{
}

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
    return m_queue.run([this, id] { return removeNow(id); });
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
    const auto list = m_scripts.change([&](QList<Script>& scripts) {
        const qsizetype at = indexOf(scripts, script.id);
        if (at >= 0)
            scripts[at] = script;
        else
            scripts.prepend(script);
        return true;
    });
    return list.value_or(QList<Script>());
}

QList<Script> ScriptStore::removeNow(const QUuid& id)
{
    const auto list = m_scripts.change([&](QList<Script>& scripts) {
        scripts.removeIf([&](const Script& s) { return s.id == id; });
        return true;
    });
    return list.value_or(QList<Script>());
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
