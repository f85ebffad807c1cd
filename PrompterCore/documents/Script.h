#pragma once

#include "platform/foundation/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

class Clock;

// A prompter text: what a presenter reads. Built memberwise; nothing is defaulted or checked.
struct Script {
    QUuid id;
    QString title;
    // Plain text; paragraphs are separated by blank lines.
    QString body;
    // A locale identifier chosen by the user ("sv-SE"); absent means detected from the body.
    std::optional<QString> languageOverride;
    QDateTime createdAt;
    // Set by the store on every save.
    QDateTime updatedAt;

    // Every field counts: two copies of one script with different `updatedAt` are unequal.
    friend bool operator==(const Script&, const Script&) = default;

    // The script's language: the override when present (even empty), otherwise the language
    // detected from the body.
    QString locale() const;
    // Word tokens of the body, counted exactly as the prompter tokenises it.
    qsizetype wordCount() const;
    // Reading time in seconds at `wpm` words per minute; 0 unless `wpm` is greater than 0.
    double estimatedDuration(double wpm) const;

    // Whether both dates can be written and read back (see InternetDate::isStorable).
    bool hasStorableDates() const;

    // {"id": upper-case UUID, "title", "body", "languageOverride" (only when present),
    // "createdAt", "updatedAt" (internet date-time text in UTC)}.
    QJsonObject toJson() const;
    // Strict: every key but "languageOverride" is required and must hold the right type; keys
    // not listed are ignored. Dates follow the stores' date rule, so a decoded script always has
    // storable dates and its toJson() decodes again.
    static Result<Script> fromJson(const QJsonValue& value);

    // The welcome script seeded into an empty library: Swedish when the user's first preferred
    // language is Swedish, English otherwise. Each language's sample is made once per run, on
    // first use, with both dates read from `clock` then, and the same script is returned from
    // then on.
    static Script sample(const Clock& clock);
    static Script englishSample(const Clock& clock);
    static Script swedishSample(const Clock& clock);
};

size_t qHash(const Script& script, size_t seed = 0);

} // namespace velmora
