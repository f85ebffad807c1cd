#pragma once

#include "platform/foundation/Result.h"

#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace velmora {

// The title of a course, module or lesson: one plain text for every language, texts per
// language code, or nothing. A decoded title never has both.
struct CorvaneLocalizedTitle {
    std::optional<QString> literal;
    QMap<QString, QString> localized;

    // No literal and no language texts: what a missing or null "title" reads as.
    static const CorvaneLocalizedTitle& empty();

    // The text to show, by the first rule that applies: the literal (even when empty); the text
    // under exactly `language` (even when empty); under "sv"; under "en"; the smallest of the
    // texts (by code point of the composed form, not the text under the smallest key); the empty
    // text.
    QString display(const QString& language) const;

    // The literal as a JSON string, else the object of language texts ({} for an empty title).
    QJsonValue toJson() const;
    // null gives the empty title, a string a literal, an object whose every value is a string
    // the language texts; anything else fails.
    static Result<CorvaneLocalizedTitle> fromJson(const QJsonValue& value);

    // Literals and language texts by canonical equivalence; language codes exactly.
    friend bool operator==(const CorvaneLocalizedTitle& a, const CorvaneLocalizedTitle& b);
};

} // namespace velmora
