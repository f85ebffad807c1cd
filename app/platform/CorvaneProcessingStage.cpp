/*
 * Holds the table pairing each processing stage with its text, built on first use; its size must
 * match the number of entries.
 */
#include "app/platform/CorvaneProcessingStage.h"

namespace velmora {

const NamedCases<CorvaneProcessingStage, 2>& CaseNames<CorvaneProcessingStage>::cases()
{
    static const NamedCases<CorvaneProcessingStage, 2> table("CorvaneProcessingStage",
        { {
            { CorvaneProcessingStage::Finalize, "finalize", nullptr },
            { CorvaneProcessingStage::Transcode, "transcode", nullptr },
        } });
    return table;
}

} // namespace velmora
