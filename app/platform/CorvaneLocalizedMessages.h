#pragma once

#include "platform/foundation/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// The server's text for the user in the client's two languages, as an error body carries it.
struct CorvaneLocalizedMessages {
    std::optional<QString> sv;
    std::optional<QString> en;

    // The text in `language` (Swedish when it begins with "sv"), else in English, else in
    // Swedish; each trimmed of white space, the first that is not empty; none when none is.
    std::optional<QString> text(const QString& language) const;

    // {"sv", "en"}, absent texts left out.
    QJsonObject toJson() const;
    // An object whose "sv" and "en" are texts, missing or null; anything else fails.
    static Result<CorvaneLocalizedMessages> fromJson(const QJsonValue& value);

    friend bool operator==(const CorvaneLocalizedMessages&, const CorvaneLocalizedMessages&) = default;
};

} // namespace velmora
