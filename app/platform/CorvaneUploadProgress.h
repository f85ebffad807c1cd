#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

namespace velmora {

// How far the upload of an export is, as the server counts it: the "upload" object.
struct CorvaneUploadProgress {
    qint64 chunkSize = 0;
    qint64 totalChunks = 0;
    qint64 receivedChunks = 0;
    // Zero-based indices of the chunks the server still lacks, in any order.
    QList<qint64> missingChunks;
    qint64 bytesReceived = 0;
    qint64 bytesTotal = 0;
    // 0 to 100, as sent.
    double percent = 0;

    QJsonObject toJson() const;
    // All seven keys required, the counts whole numbers and "percent" any number. A count below
    // 0, or a missing index outside 0 to "total_chunks" - 1, fails the record: no chunk is ever
    // sought outside the film.
    static Result<CorvaneUploadProgress> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneUploadProgress&, const CorvaneUploadProgress&) = default;
};

} // namespace velmora
