#pragma once

#include "app/platform/CorvaneAPIErrorBody.h"
#include "app/platform/CorvaneDestinationSelection.h"
#include "app/platform/CorvaneExportResult.h"
#include "app/platform/CorvaneExportStage.h"
#include "app/platform/CorvaneExportState.h"
#include "app/platform/CorvaneFinalizer.h"
#include "app/platform/CorvaneProcessing.h"
#include "app/platform/CorvaneSubtitlesSummary.h"
#include "app/platform/CorvaneUploadProgress.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// The server's status record of one export: the reply to creating, reading, completing and
// cancelling it. The uploader also builds records of its own from the last one it received.
struct CorvaneExportProgress {
    qint64 version = 0;
    QString source;
    QUuid exportID;
    QUuid workspaceID;
    CorvaneExportState state = CorvaneExportState::AwaitingUpload;
    CorvaneExportStage stage = CorvaneExportStage::Upload;
    CorvaneUploadProgress upload;
    CorvaneExportResult result;
    std::optional<CorvaneAPIErrorBody> error;
    // The three time stamps are the server's text, neither parsed nor compared as times.
    QString expiresAt;
    std::optional<QString> finalizeRequestedAt;
    std::optional<QString> finalizedAt;
    std::optional<bool> reused;
    CorvaneDestinationSelection destination;
    std::optional<CorvaneSubtitlesSummary> subtitles;
    std::optional<CorvaneFinalizer> finalizer;
    std::optional<CorvaneProcessing> processing;

    // The server has the whole film but cannot finish the hand-over yet, for a reason it expects
    // to clear: state awaiting_upload or uploading, an error whose "retryable" is true, and no
    // chunk missing. The uploader then waits and asks again.
    bool isPausedHandoff() const;

    // Every key; absent optionals left out, never null.
    QJsonObject toJson() const;
    // All or nothing: "version", "source", "export_id", "workspace_id", "state", "stage",
    // "upload", "result", "expires_at" and "destination" are required; the others may be missing
    // or null. A state or stage outside its table (letter case included), a value of the wrong
    // type, or any fault in a nested record fails the whole status; an "error" object keeps the
    // error body's own tolerance per field, but an "error" that is not an object fails.
    static Result<CorvaneExportProgress> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneExportProgress&, const CorvaneExportProgress&) = default;
};

} // namespace velmora
