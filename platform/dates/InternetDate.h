#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// Dates as the stored files hold them.
class InternetDate {
public:
    // ISO-8601 internet date-time: "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset "+HH:MM" /
    // "-HH:MM". Nothing else is accepted: no fractions, no missing zone, no lower-case
    // separators, no out-of-range fields, no surrounding spaces.
    static std::optional<QDateTime> parse(const QString& text);
    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, to the whole second (fractions are cut off).
    static QString format(const QDateTime& dateTime);

    // The reference date of the number form: 2001-01-01 00:00:00 UTC.
    static QDateTime referenceDate();
    static QDateTime fromReferenceSeconds(double seconds);
    static double toReferenceSeconds(const QDateTime& dateTime);

    // The stores' date rule: a JSON number is seconds since the reference date; text is an
    // internet date-time. Returns the date, or sets `error` to the reason:
    // "Unrecognized date: <text>" for text that does not parse, a type error otherwise.
    static std::optional<QDateTime> decode(const QJsonValue& value, QString* error);
};

} // namespace velmora
