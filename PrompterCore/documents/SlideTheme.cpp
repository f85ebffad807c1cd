/*
 * Holds the stored text for each slide theme in one table, built on the first call and shared by
 * reference with later callers.
 */
#include "PrompterCore/documents/SlideTheme.h"

namespace velmora {

const NamedCases<SlideTheme, 4>& CaseNames<SlideTheme>::cases()
{
    static const NamedCases<SlideTheme, 4> table("SlideTheme",
        { {
            { SlideTheme::Warm, "warm", nullptr },
            { SlideTheme::Dark, "dark", nullptr },
            { SlideTheme::Light, "light", nullptr },
            { SlideTheme::Nature, "nature", nullptr },
        } });
    return table;
}

} // namespace velmora
