#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// Dates as the stored files hold them.
class InternetDate {
public:
    // Every date the files hold lies in the years 0001 to 9999 in UTC, the years that format()
    // writes as four digits. A date outside them is refused when it is read, so nothing that was
    // read is ever written in a form that cannot be read again.
    static bool isStorable(const QDateTime& dateTime);

    // ISO-8601 internet date-time: "yyyy-MM-ddTHH:mm:ss" followed by "Z" or an offset "+HH:MM" /
    // "-HH:MM". Nothing else is accepted: no fractions, no missing zone, no lower-case
    // separators, no out-of-range fields, no surrounding spaces, and no date whose offset takes
    // it out of the storable years.
    static std::optional<QDateTime> parse(const QString& text);
    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, to the whole second (fractions are cut off). Only a storable
    // date gives text that parse() reads back.
    static QString format(const QDateTime& dateTime);

    // The reference date of the number form: 2001-01-01 00:00:00 UTC.
    static QDateTime referenceDate();
    // The date `seconds` after the reference date, to the millisecond; nothing when that is not a
    // storable date (or not a finite number).
    static std::optional<QDateTime> fromReferenceSeconds(double seconds);
    static double toReferenceSeconds(const QDateTime& dateTime);

    // The stores' date rule: a JSON number is seconds since the reference date; text is an
    // internet date-time. Returns the date, or sets `error` to the reason:
    // "Unrecognized date: <text>" for text that does not parse, "Date out of range: <number>" for
    // seconds outside the storable years, a type error otherwise.
    static std::optional<QDateTime> decode(const QJsonValue& value, QString* error);
};

} // namespace velmora
