#pragma once

#include "PrompterCore/documents/Script.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// What the script list and the editor's status bar show of every script on every redraw, worked
// out once per text: the number of words of the body and the language detected in it. One entry
// per script id holds the body it was worked out for, so an edit of one script costs the work for
// that script alone, and each value is worked out only when first asked for.
//
// Main thread only.
class ScriptFactsMemo {
public:
    // As Script::wordCount().
    qsizetype wordCount(const Script& script);
    // The script's locale identifier in BCP-47 form ("sv-SE"): its language override when set,
    // else the language detected in its body.
    QString locale(const Script& script);

    // Drops what is kept for `id`.
    void forget(const QUuid& id);
    // Drops what is kept for every script not in `scripts`.
    void keepOnly(const QList<Script>& scripts);

    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        QString body;
        std::optional<qsizetype> wordCount;
        std::optional<QString> detectedLocale;
    };

    // The entry of `script`, emptied first when it was made for another body.
    Entry& entry(const Script& script);

    QHash<QUuid, Entry> m_entries;
};

} // namespace velmora
