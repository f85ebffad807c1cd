/*
 * Supplies the one table that ties each prompter font weight to its stored raw value and
 * translatable label, built on the first call and then shared by reference. Changing a raw value
 * would orphan settings already stored.
 */
#include "app/prompter/PrompterFontWeight.h"

namespace velmora {

const NamedCases<PrompterFontWeight, 4>& CaseNames<PrompterFontWeight>::cases()
{
    static const NamedCases<PrompterFontWeight, 4> table("PrompterFontWeight",
        { {
            { PrompterFontWeight::Regular, "regular", QT_TRANSLATE_NOOP("PrompterFontWeight", "Normal") },
            { PrompterFontWeight::Medium, "medium", QT_TRANSLATE_NOOP("PrompterFontWeight", "Medium") },
            { PrompterFontWeight::Semibold, "semibold", QT_TRANSLATE_NOOP("PrompterFontWeight", "Halvfet") },
            { PrompterFontWeight::Bold, "bold", QT_TRANSLATE_NOOP("PrompterFontWeight", "Fet") },
        } });
    return table;
}

} // namespace velmora
