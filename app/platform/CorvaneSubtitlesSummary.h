#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace velmora {

// What the server holds of the subtitles sent with a film.
struct CorvaneSubtitlesSummary {
    // "sv" or "en" for subtitles this client sends.
    QString language;
    // The WebVTT text's size in UTF-8 bytes.
    qint64 bytes = 0;
    // Its SHA-256 in hexadecimal, in the server's letter case.
    QString sha256;

    QJsonObject toJson() const;
    // All three keys required: two texts and a whole number.
    static Result<CorvaneSubtitlesSummary> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneSubtitlesSummary&, const CorvaneSubtitlesSummary&) = default;
};

} // namespace velmora
