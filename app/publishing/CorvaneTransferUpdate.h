#pragma once

#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneExportStage.h"
#include "app/platform/CorvaneExportState.h"
#include "app/platform/CorvaneProcessingStage.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// What the uploader tells its caller after every answer of the server: a snapshot of one export
// status, reduced to what the progress display needs.
struct CorvaneTransferUpdate {
    CorvaneExportState state = CorvaneExportState::AwaitingUpload;
    CorvaneExportStage stage = CorvaneExportStage::Upload;
    // The upload's percent as 0 to 1.
    double fraction = 0;
    QUuid exportID;
    std::optional<CorvaneProcessingStage> processingStage;
    std::optional<QString> processingStatus;
    std::optional<qint64> processingAttempts;
    // Only while the processing stage is transcoding.
    std::optional<double> transcodePercent;
    std::optional<QString> finalizerStatus;
    std::optional<bool> errorRetryable;
    // Only for a paused hand-off: the error's code (else its "error"), and its retry delay.
    std::optional<QString> pausedCode;
    std::optional<qint64> retryAfter;
    // The server's message in the current language, paused or not.
    std::optional<QString> message;

    static CorvaneTransferUpdate from(const CorvaneExportProgress& progress);

    friend bool operator==(const CorvaneTransferUpdate&, const CorvaneTransferUpdate&) = default;
};

} // namespace velmora
