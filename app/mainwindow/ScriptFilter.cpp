/*
 * Searches titles and bodies and remembers each result by script id, together with the texts it
 * was based on. A result is reused only while the search and both texts are equal to the
 * remembered ones.
 */
#include "app/mainwindow/ScriptFilter.h"

namespace velmora {

bool ScriptFilter::matches(const Script& script, const QString& search)
{
    return search.isEmpty() || script.title.contains(search, Qt::CaseInsensitive)
        || script.body.contains(search, Qt::CaseInsensitive);
}

QList<Script> ScriptFilter::filtered(const QList<Script>& scripts, const QString& search)
{
    if (search.isEmpty()) {
        m_verdicts.clear();
        m_search.clear();
        return scripts;
    }
    if (search != m_search) {
        m_verdicts.clear();
        m_search = search;
    }
    // The table is built anew on each pass and then replaces the old one, so scripts no longer in
    // the list drop out.
    QHash<QUuid, Verdict> kept;
    kept.reserve(scripts.size());
    QList<Script> shown;
    for (const Script& script : scripts) {
        const auto known = m_verdicts.constFind(script.id);
        // Unchanged texts share their data with the kept copies, which makes the comparison cheap.
        const bool match = known != m_verdicts.cend() && known->title == script.title && known->body == script.body
            ? known->matches
            : matches(script, search);
        kept.insert(script.id, Verdict { script.title, script.body, match });
        if (match)
            shown.append(script);
    }
    m_verdicts = std::move(kept);
    return shown;
}

} // namespace velmora
