/*
 * Gives each tab its fixed raw name and a translatable label, in a table built on first use.
 */
#include "app/talks/TalkTab.h"

namespace velmora {

const NamedCases<TalkTab, 2>& CaseNames<TalkTab>::cases()
{
    static const NamedCases<TalkTab, 2> table("TalkTab",
        { {
            { TalkTab::Slides, "slides", QT_TRANSLATE_NOOP("TalkTab", "Slides") },
            { TalkTab::Record, "record", QT_TRANSLATE_NOOP("TalkTab", "Spela in") },
        } });
    return table;
}

} // namespace velmora
