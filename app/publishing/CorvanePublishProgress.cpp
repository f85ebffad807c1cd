/*
 * Turns an uploader's answer, or the final result, into the step a reader sees. from() settles the
 * phase first, then copies the counters and the export id whatever the phase is.
 */
#include "app/publishing/CorvanePublishProgress.h"

namespace velmora {

CorvanePublishProgress CorvanePublishProgress::from(const CorvaneTransferUpdate& update)
{
    using Kind = Phase::Kind;
    CorvanePublishProgress progress;
    if (update.pausedCode) {
        progress.phase = Phase::paused(*update.pausedCode, update.retryAfter);
        progress.message = update.message;
    } else {
        switch (update.state) {
        // Waiting for the upload to begin already shows as uploading.
        case CorvaneExportState::AwaitingUpload:
        case CorvaneExportState::Uploading:
            progress.phase = Phase::of(Kind::Uploading);
            break;
        case CorvaneExportState::Verifying:
            progress.phase = Phase::of(Kind::Verifying);
            break;
        case CorvaneExportState::Processing:
            // Only the Transcode stage shows as transcoding; the other stages of this state stay
            // plain processing.
            progress.phase = update.stage == CorvaneExportStage::Transcode
                ? Phase::transcoding(update.processingStatus == QLatin1String("waiting"))
                : Phase::of(Kind::Processing);
            break;
        // Remaining states read as processing too. Ready never comes from here, since it needs the
        // result that ready() is given.
        default:
            progress.phase = Phase::of(Kind::Processing);
            break;
        }
    }
    progress.uploadFraction = update.fraction;
    progress.transcodePercent = update.transcodePercent;
    progress.exportID = update.exportID;
    return progress;
}

CorvanePublishProgress CorvanePublishProgress::ready(const CorvanePublishResult& result)
{
    CorvanePublishProgress progress;
    progress.phase = Phase::ready(result);
    progress.uploadFraction = 1.0;
    progress.exportID = result.exportID;
    return progress;
}

} // namespace velmora
