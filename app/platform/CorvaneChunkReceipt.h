#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>

namespace velmora {

// The reply to one sent chunk. It must decode; nothing reads its fields (the next status says
// which chunks are still missing).
struct CorvaneChunkReceipt {
    qint64 version = 0;
    QUuid exportID;
    bool ok = false;
    bool replayed = false;
    qint64 receivedChunks = 0;
    qint64 totalChunks = 0;

    QJsonObject toJson() const;
    // All six keys required: "version", "export_id", "ok", "replayed", and the counts in lower
    // camel case, "receivedChunks" and "totalChunks" ("received_chunks" is not accepted here).
    static Result<CorvaneChunkReceipt> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneChunkReceipt&, const CorvaneChunkReceipt&) = default;
};

} // namespace velmora
