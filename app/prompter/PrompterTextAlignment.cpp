/*
 * Supplies the table that ties each alignment to its stored raw name and its translatable label,
 * built on first use and shared by later calls.
 */
#include "app/prompter/PrompterTextAlignment.h"

namespace velmora {

const NamedCases<PrompterTextAlignment, 2>& CaseNames<PrompterTextAlignment>::cases()
{
    static const NamedCases<PrompterTextAlignment, 2> table("PrompterTextAlignment",
        { {
            { PrompterTextAlignment::Leading, "leading", QT_TRANSLATE_NOOP("PrompterTextAlignment", "Vänster") },
            { PrompterTextAlignment::Center, "center", QT_TRANSLATE_NOOP("PrompterTextAlignment", "Centrerad") },
        } });
    return table;
}

} // namespace velmora
