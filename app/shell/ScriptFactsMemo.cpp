#include "app/shell/ScriptFactsMemo.h"

#include "PrompterCore/language/LanguageDetector.h"

#include <QSet>

namespace velmora {

qsizetype ScriptFactsMemo::wordCount(const Script& script)
{
    Entry& kept = entry(script);
    if (!kept.wordCount)
        kept.wordCount = script.wordCount();
    return *kept.wordCount;
}

QString ScriptFactsMemo::locale(const Script& script)
{
    QString identifier;
    if (script.languageOverride) {
        identifier = *script.languageOverride;
    } else {
        Entry& kept = entry(script);
        if (!kept.detectedLocale)
            kept.detectedLocale = LanguageDetector::locale(script.body);
        identifier = *kept.detectedLocale;
    }
    return identifier.replace(QLatin1Char('_'), QLatin1Char('-'));
}

void ScriptFactsMemo::forget(const QUuid& id)
{
    m_entries.remove(id);
}

void ScriptFactsMemo::keepOnly(const QList<Script>& scripts)
{
    QSet<QUuid> ids;
    ids.reserve(scripts.size());
    for (const Script& script : scripts)
        ids.insert(script.id);
    m_entries.removeIf([&](const auto& item) { return !ids.contains(item.key()); });
}

ScriptFactsMemo::Entry& ScriptFactsMemo::entry(const Script& script)
{
    Entry& kept = m_entries[script.id];
    // Equal bodies usually share their text, which makes the comparison immediate; an equal copy
    // (a reloaded list) is compared once and then shared too. A new entry starts empty, which
    // is all an empty body needs.
    if (kept.body != script.body)
        kept = Entry { script.body, std::nullopt, std::nullopt };
    else
        kept.body = script.body;
    return kept;
}

} // namespace velmora
