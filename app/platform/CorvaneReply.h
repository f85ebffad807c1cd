#pragma once

#include "app/platform/CorvaneClientError.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <utility>

namespace velmora {

// The one way a reply body becomes a record: parse the bytes and decode the whole record, or
// fail with InvalidResponse (the parser's or the decoder's description kept for the log only).
// There is no partial record.
class CorvaneReply {
public:
    // Record::fromJson(const QJsonValue&, extra...) answers Result<Record>.
    template<typename Record, typename... Extra>
    static CorvaneResult<Record> decode(const QByteArray& body, Extra&&... extra)
    {
        QJsonParseError parsed;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
        if (parsed.error != QJsonParseError::NoError)
            return CorvaneClientError::invalidResponse().failure(parsed.errorString());
        const QJsonValue root = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        auto decoded = Record::fromJson(root, std::forward<Extra>(extra)...);
        if (!decoded)
            return CorvaneClientError::invalidResponse().failure(decoded.detail());
        return std::move(decoded).value();
    }
};

} // namespace velmora
