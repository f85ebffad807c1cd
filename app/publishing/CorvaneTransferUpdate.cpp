/*
 * Flattens one export status from the server into the update the uploader passes on. Optional
 * parts of the status stay unset in the update when the server left them out.
 */
#include "app/publishing/CorvaneTransferUpdate.h"

#include "app/platform/CorvaneLanguage.h"

#include <algorithm>
#include <cmath>

namespace velmora {

CorvaneTransferUpdate CorvaneTransferUpdate::from(const CorvaneExportProgress& progress)
{
    CorvaneTransferUpdate update;
    update.state = progress.state;
    update.stage = progress.stage;
    const double fraction = progress.upload.percent / 100.0;
    // A percent of 42 gives 0.42 and 130 is held at 1. Finiteness is tested first because clamp
    // would let NaN through.
    update.fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    update.exportID = progress.exportID;
    if (progress.processing) {
        const CorvaneProcessing& processing = *progress.processing;
        update.processingStage = processing.stage;
        update.processingStatus = processing.status;
        update.processingAttempts = processing.attempts;
        if (processing.stage == CorvaneProcessingStage::Transcode && processing.progress)
            update.transcodePercent = processing.progress->percent();
    }
    if (progress.finalizer)
        update.finalizerStatus = progress.finalizer->status;
    if (progress.error) {
        const CorvaneAPIErrorBody& error = *progress.error;
        update.errorRetryable = error.retryable;
        // Code and delay are filled only for a paused hand-off, while the retry flag and the
        // message are taken from any error.
        if (progress.isPausedHandoff()) {
            update.pausedCode = error.code ? error.code : error.error;
            update.retryAfter = error.retryAfter;
        }
        update.message = error.displayMessage(CorvaneLanguage::current());
    }
    return update;
}

} // namespace velmora
