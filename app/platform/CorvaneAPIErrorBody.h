#pragma once

#include "app/platform/CorvaneLocalizedMessages.h"
#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// The error body the platform's server sends with a failed request, and inside an export status.
// Every field may be absent.
struct CorvaneAPIErrorBody {
    // The machine-readable code; readers take `code`, and `error` when `code` is absent.
    std::optional<QString> code;
    // The second code field, as OAuth error answers carry it.
    std::optional<QString> error;
    std::optional<QString> message;
    std::optional<CorvaneLocalizedMessages> messages;
    std::optional<bool> retryable;
    // Seconds to wait before trying again; never negative.
    std::optional<qint64> retryAfter;

    // The server's text for the user: the messages' text in `language`, else the trimmed
    // `message` when it is not empty, else none. Codes and delays never show.
    std::optional<QString> displayMessage(const QString& language) const;

    // {"code", "error", "message", "messages", "retryable", "retry_after"}, absent fields left
    // out, "retry_after" as an integer.
    QJsonObject toJson() const;
    // Any JSON object decodes; each field is read by itself. A field that is missing, null or of
    // the wrong type is absent and the others are kept. "retry_after" takes any number and
    // raises it to the next whole number (2.2 gives 3); a delay below zero, or one that does not
    // fit 64 bits, is absent. Anything but an object fails.
    static Result<CorvaneAPIErrorBody> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneAPIErrorBody&, const CorvaneAPIErrorBody&) = default;
};

} // namespace velmora
