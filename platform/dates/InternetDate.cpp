/*
 * Converts dates between QDateTime and two stored forms: text in whole seconds, and a number of
 * seconds since the start of 2001 in UTC. decode() picks the form by JSON type, sending numbers to
 * fromReferenceSeconds() and strings to parse(). Both refuse results outside the years 1 to 9999
 * in UTC, while the writing direction does no such check; isStorable() answers that question.
 */
#include "platform/dates/InternetDate.h"

#include <QTimeZone>

#include <cmath>

namespace velmora {

namespace {

// Accepts ASCII digits only, so signs, spaces and digits of other scripts fail. The caller
// guarantees that pos + count lies within the text; `out` is written only on success.
bool digitsAt(const QString& text, qsizetype pos, qsizetype count, int* out)
{
    int value = 0;
    for (qsizetype i = pos; i < pos + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    *out = value;
    return true;
}

constexpr int firstStorableYear = 1;
constexpr int lastStorableYear = 9999;

// The storable years in milliseconds since the reference date.
qint64 firstStorableMSecs()
{
    static const qint64 msecs
        = InternetDate::referenceDate().msecsTo(QDateTime(QDate(firstStorableYear, 1, 1), QTime(0, 0), Qt::UTC));
    return msecs;
}

qint64 lastStorableMSecs()
{
    static const qint64 msecs = InternetDate::referenceDate().msecsTo(
        QDateTime(QDate(lastStorableYear, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    return msecs;
}

} // namespace

bool InternetDate::isStorable(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return false;
    // The year is judged after conversion to UTC: 9999-12-31 23:30 at -01:00 falls in year 10000
    // and is refused.
    const int year = dateTime.toUTC().date().year();
    return year >= firstStorableYear && year <= lastStorableYear;
}

std::optional<QDateTime> InternetDate::parse(const QString& text)
{
    // yyyy-MM-ddTHH:mm:ss = 19 characters, then Z (20) or ±HH:MM (25).
    if (text.size() != 20 && text.size() != 25)
        return std::nullopt;
    int year, month, day, hour, minute, second;
    // The length check above makes every fixed index here valid. This tests only the shape; a
    // month of 13 passes and is caught by QDate below.
    if (!digitsAt(text, 0, 4, &year) || text.at(4) != u'-' || !digitsAt(text, 5, 2, &month) || text.at(7) != u'-'
        || !digitsAt(text, 8, 2, &day) || text.at(10) != u'T' || !digitsAt(text, 11, 2, &hour) || text.at(13) != u':'
        || !digitsAt(text, 14, 2, &minute) || text.at(16) != u':' || !digitsAt(text, 17, 2, &second))
        return std::nullopt;

    int offsetSeconds = 0;
    if (text.size() == 20) {
        if (text.at(19) != u'Z')
            return std::nullopt;
    } else {
        const QChar sign = text.at(19);
        int offHour, offMinute;
        if ((sign != u'+' && sign != u'-') || !digitsAt(text, 20, 2, &offHour) || text.at(22) != u':'
            || !digitsAt(text, 23, 2, &offMinute) || offHour > 23 || offMinute > 59)
            return std::nullopt;
        offsetSeconds = (offHour * 3600 + offMinute * 60) * (sign == u'-' ? -1 : 1);
    }

    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Subtracting the offset gives UTC: 12:00:00+02:00 has an offset of 7200 and becomes
    // 10:00:00Z. The shift can leave the storable years, as 0001-01-01T00:00:00+01:00 does, hence
    // the check after it.
    const QDateTime utc = QDateTime(date, QTime(hour, minute, second), Qt::UTC).addSecs(-offsetSeconds);
    if (!isStorable(utc))
        return std::nullopt;
    return utc;
}

QString InternetDate::format(const QDateTime& dateTime)
{
    // Milliseconds are cut off, not rounded: 10:00:00.900 is written as 10:00:00Z.
    return dateTime.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QDateTime InternetDate::referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

std::optional<QDateTime> InternetDate::fromReferenceSeconds(double seconds)
{
    // Compared as doubles before any conversion: a huge number must not reach an integer.
    const double msecs = std::round(seconds * 1000.0);
    // NaN passes both range comparisons, so it needs the finite test. Both limits are themselves
    // accepted.
    if (!std::isfinite(msecs) || msecs < double(firstStorableMSecs()) || msecs > double(lastStorableMSecs()))
        return std::nullopt;
    // Works to the nearest millisecond: 86400.5 becomes 86400500 ms, half a second into 2 January
    // 2001.
    return referenceDate().addMSecs(qint64(msecs));
}

double InternetDate::toReferenceSeconds(const QDateTime& dateTime)
{
    return double(referenceDate().msecsTo(dateTime)) / 1000.0;
}

std::optional<QDateTime> InternetDate::decode(const QJsonValue& value, QString* error)
{
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds)) {
            if (error)
                *error = QStringLiteral("Expected a finite number of seconds for a date");
            return std::nullopt;
        }
        if (std::optional<QDateTime> date = fromReferenceSeconds(seconds))
            return date;
        // Seventeen significant digits identify the rejected double exactly.
        if (error)
            *error = QStringLiteral("Date out of range: ") + QString::number(seconds, 'g', 17);
        return std::nullopt;
    }
    if (!value.isString()) {
        if (error)
            *error = QStringLiteral("Expected to decode String but found %1 instead.")
                         .arg(value.isNull()       ? QStringLiteral("a null value")
                                 : value.isBool()  ? QStringLiteral("a boolean")
                                 : value.isArray() ? QStringLiteral("an array")
                                                   : QStringLiteral("a dictionary"));
        return std::nullopt;
    }
    const QString text = value.toString();
    if (auto parsed = parse(text))
        return parsed;
    // `error` may be null and is left untouched on success.
    if (error)
        *error = QStringLiteral("Unrecognized date: ") + text;
    return std::nullopt;
}

} // namespace velmora
