/*
 * Keeps the one table that ties each subtitle language to its wire text, built on the first call
 * and shared afterwards.
 */
#include "app/platform/CorvaneSubtitleLanguage.h"

namespace velmora {

const NamedCases<CorvaneSubtitleLanguage, 2>& CaseNames<CorvaneSubtitleLanguage>::cases()
{
    static const NamedCases<CorvaneSubtitleLanguage, 2> table("CorvaneSubtitleLanguage",
        { {
            { CorvaneSubtitleLanguage::Sv, "sv", nullptr },
            { CorvaneSubtitleLanguage::En, "en", nullptr },
        } });
    return table;
}

} // namespace velmora
