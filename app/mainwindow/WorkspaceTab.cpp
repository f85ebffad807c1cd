/*
 * Holds the one table that ties each tab to its raw name and its translatable label, built on the
 * first call and shared by later ones.
 */
#include "app/mainwindow/WorkspaceTab.h"

namespace velmora {

const NamedCases<WorkspaceTab, 3>& CaseNames<WorkspaceTab>::cases()
{
    static const NamedCases<WorkspaceTab, 3> table("WorkspaceTab",
        { {
            { WorkspaceTab::Manus, "manus", QT_TRANSLATE_NOOP("WorkspaceTab", "Manus") },
            { WorkspaceTab::Studio, "studio", QT_TRANSLATE_NOOP("WorkspaceTab", "Studio") },
            { WorkspaceTab::Tagningar, "tagningar", QT_TRANSLATE_NOOP("WorkspaceTab", "Tagningar") },
        } });
    return table;
}

} // namespace velmora
