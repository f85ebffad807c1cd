/*
 * Holds the table that ties the export states to their wire names, built on the first call and
 * shared from then on. Renaming a text here changes what is sent and makes the server's old name
 * fail to decode.
 */
#include "app/platform/CorvaneExportState.h"

namespace velmora {

const NamedCases<CorvaneExportState, 7>& CaseNames<CorvaneExportState>::cases()
{
    static const NamedCases<CorvaneExportState, 7> table("CorvaneExportState",
        { {
            { CorvaneExportState::AwaitingUpload, "awaiting_upload", nullptr },
            { CorvaneExportState::Uploading, "uploading", nullptr },
            { CorvaneExportState::Verifying, "verifying", nullptr },
            { CorvaneExportState::Processing, "processing", nullptr },
            { CorvaneExportState::Ready, "ready", nullptr },
            { CorvaneExportState::Failed, "failed", nullptr },
            { CorvaneExportState::Cancelled, "cancelled", nullptr },
        } });
    return table;
}

} // namespace velmora
