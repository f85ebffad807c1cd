#pragma once

#include "app/platform/CorvaneArtifact.h"
#include "app/platform/CorvaneDestinationSelection.h"
#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneSubtitles.h"
#include "app/publishing/CorvaneTransferUpdate.h"

#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

namespace velmora {

// What the publisher needs of the uploader: one film sent to its end, and the running transfer
// cancelled on the platform.
class CorvaneExportSender {
public:
    using ProgressHandler = std::function<void(const CorvaneTransferUpdate&)>;

    virtual ~CorvaneExportSender() = default;

    // The export's final, ready state; `onProgress` hears of every answer on the way.
    virtual QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> send(CorvaneArtifact artifact, QUuid workspaceID,
        CorvaneDestinationSelection destination, std::optional<CorvaneSubtitles> subtitles, ProgressHandler onProgress,
        std::stop_token stop)
        = 0;
    // The platform's answer to the cancellation of the running export; none when nothing was
    // cancelled.
    virtual QCoro::Task<CorvaneOutcome<std::optional<CorvaneExportProgress>>> cancel() = 0;
};

} // namespace velmora
