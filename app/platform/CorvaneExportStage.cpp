/*
 * Holds the table that ties the export stages to their wire names, built on the first call and
 * shared from then on. A new stage needs a row here and a higher count in the header and here.
 */
#include "app/platform/CorvaneExportStage.h"

namespace velmora {

const NamedCases<CorvaneExportStage, 6>& CaseNames<CorvaneExportStage>::cases()
{
    static const NamedCases<CorvaneExportStage, 6> table("CorvaneExportStage",
        { {
            { CorvaneExportStage::Upload, "upload", nullptr },
            { CorvaneExportStage::Verify, "verify", nullptr },
            { CorvaneExportStage::PendingFinalizer, "pending_finalizer", nullptr },
            { CorvaneExportStage::Finalize, "finalize", nullptr },
            { CorvaneExportStage::Transcode, "transcode", nullptr },
            { CorvaneExportStage::Complete, "complete", nullptr },
        } });
    return table;
}

} // namespace velmora
