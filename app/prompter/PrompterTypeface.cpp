/*
 * Supplies the one table that ties each typeface to its stored raw value and its label, built on
 * the first call and shared afterwards.
 */
#include "app/prompter/PrompterTypeface.h"

namespace velmora {

const NamedCases<PrompterTypeface, 4>& CaseNames<PrompterTypeface>::cases()
{
    // Appearance records hold these raw values, so renaming "serif" would make records already
    // stored with it fail to decode.
    static const NamedCases<PrompterTypeface, 4> table("PrompterTypeface",
        { {
            { PrompterTypeface::Rounded, "rounded", QT_TRANSLATE_NOOP("PrompterTypeface", "Rundad") },
            { PrompterTypeface::System, "system", QT_TRANSLATE_NOOP("PrompterTypeface", "Klassisk") },
            { PrompterTypeface::Serif, "serif", QT_TRANSLATE_NOOP("PrompterTypeface", "Serif") },
            { PrompterTypeface::Monospaced, "monospaced", QT_TRANSLATE_NOOP("PrompterTypeface", "Fast bredd") },
        } });
    return table;
}

} // namespace velmora
