#pragma once

#include "app/platform/CorvaneJSONValue.h"
#include "app/platform/CorvaneProcessingStage.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// The server's current processing job of an export: the hand-over or the video conversion.
struct CorvaneProcessing {
    CorvaneProcessingStage stage = CorvaneProcessingStage::Finalize;
    std::optional<QString> jobID;
    // The server's word for the job's state.
    QString status = QStringLiteral("running");
    // Free-form; its percent() is the transcoding percentage while the stage is Transcode.
    std::optional<CorvaneJSONValue> progress;
    qint64 attempts = 0;

    // {"stage", "status", "attempts", and "job_id", "progress" when present}.
    QJsonObject toJson() const;
    // Every key may be missing or null: stage Finalize, status "running", attempts 0, no job and
    // no progress (a null "progress" is no progress, not a JSON null). A stage other than the
    // two, or a value of the wrong type, fails.
    static Result<CorvaneProcessing> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneProcessing&, const CorvaneProcessing&) = default;
};

} // namespace velmora
