#pragma once

#include "PrompterCore/documents/Script.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace velmora {

// Which scripts the library list shows for a search text. An empty text shows every script;
// any other text, used exactly as typed (one space is a search too), shows the scripts whose
// title or else body contains it, ignoring letter case but not accents and other diacritics
// ("A" finds "a", "a" does not find "ä"). The order of the scripts is kept.
//
// The verdict for each script is kept until its title, its body or the search text changes, so
// an edit of one script searches that script alone.
class ScriptFilter {
public:
    static bool matches(const Script& script, const QString& search);

    QList<Script> filtered(const QList<Script>& scripts, const QString& search);

private:
    struct Verdict {
        QString title;
        QString body;
        bool matches = false;
    };

    QString m_search;
    QHash<QUuid, Verdict> m_verdicts;
};

} // namespace velmora
