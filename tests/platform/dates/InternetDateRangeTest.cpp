// ctest-labels: hardening
#include "platform/dates/InternetDate.h"

#include "support/QtPrinters.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <limits>

using namespace velmora;

namespace {

// Checks which instants InternetDate accepts and that accepted ones survive being written and read
// again. The first test feeds a table of JSON texts and numbers through decode; a row with a date
// must also be storable and pass expectRoundTrip, and a row without one must leave an error. The
// second test calls format and isStorable directly at both ends of years 1 to 9999. The helpers
// build UTC dates and turn them into seconds since 2001, so the edge rows are derived rather than
// typed in.
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// Seconds from the reference date (2001-01-01) to `date`.
double referenceSeconds(const QDateTime& date)
{
    return InternetDate::toReferenceSeconds(date);
}

// Every date that decodes is written as text that decodes to the same second.
void expectRoundTrip(const QDateTime& date, const std::string& source)
{
    const QString text = InternetDate::format(date);
    QString error;
    const std::optional<QDateTime> again = InternetDate::decode(text, &error);
    // This stops the helper before the empty optional is dereferenced, but a fatal assertion ends
    // only the helper, so the caller's loop goes on with the next row.
    ASSERT_TRUE(again.has_value()) << source << " was written as " << text.toStdString() << ": " << error.toStdString();
    // Texts are compared because format drops milliseconds: 23:59:59.999 is written as 23:59:59Z
    // and could not come back as an equal date.
    EXPECT_EQ(InternetDate::format(*again), text) << source;
}

} // namespace

TEST(InternetDateRangeTest, OnlyDatesOfTheYears0001To9999AreRead)
{
    const double huge = std::numeric_limits<double>::max();
    // An offset is subtracted to get UTC, and the result decides: 01:00:00+01:00 on the first day
    // is midnight UTC and passes, while 00:59:59+01:00 is one second earlier and falls in the year
    // before. In the last row 1e16 seconds is 1e19 milliseconds, above the 64-bit limit of about
    // 9.2e18.
    const struct {
        const char* name;
        QJsonValue stored;
        std::optional<QDateTime> expected;
    } cases[] = {
        // Text at the edges, in UTC and with offsets that cross them.
        { "first second", QStringLiteral("0001-01-01T00:00:00Z"), utc(1, 1, 1) },
        { "last second", QStringLiteral("9999-12-31T23:59:59Z"), utc(9999, 12, 31, 23, 59, 59) },
        { "east of the first second", QStringLiteral("0001-01-01T00:59:59+01:00"), std::nullopt },
        { "east, still in year 1", QStringLiteral("0001-01-01T01:00:00+01:00"), utc(1, 1, 1) },
        { "west of the last second", QStringLiteral("9999-12-31T23:00:00-01:00"), std::nullopt },
        { "west, still in year 9999", QStringLiteral("9999-12-31T22:59:59-01:00"), utc(9999, 12, 31, 23, 59, 59) },
        { "west in year 1", QStringLiteral("0001-01-01T00:00:00-23:59"), utc(1, 1, 1, 23, 59) },
        { "east in year 9999", QStringLiteral("9999-12-31T23:59:59+23:59"), utc(9999, 12, 31, 0, 0, 59) },
        { "year 0", QStringLiteral("0000-12-31T23:59:59Z"), std::nullopt },
        // Seconds since the reference date at the edges, beyond them and far beyond.
        { "seconds at the first second", referenceSeconds(utc(1, 1, 1)), utc(1, 1, 1) },
        { "half a second before it", referenceSeconds(utc(1, 1, 1)) - 0.5, std::nullopt },
        { "seconds at the last millisecond", referenceSeconds(utc(9999, 12, 31, 23, 59, 59, 999)),
            utc(9999, 12, 31, 23, 59, 59, 999) },
        { "a second after it", referenceSeconds(utc(9999, 12, 31, 23, 59, 59)) + 1, std::nullopt },
        { "negative", -1e9, utc(2001, 1, 1).addSecs(qint64(-1e9)) },
        { "huge", 1e300, std::nullopt },
        { "hugely negative", -1e300, std::nullopt },
        { "largest double", huge, std::nullopt },
        { "lowest double", -huge, std::nullopt },
        { "beyond 64-bit milliseconds", 1e16, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const std::optional<QDateTime> decoded = InternetDate::decode(c.stored, &error);
        EXPECT_EQ(decoded, c.expected);
        if (decoded) {
            EXPECT_TRUE(InternetDate::isStorable(*decoded));
            expectRoundTrip(*decoded, c.name);
        } else {
            // A refusal has to come with a reason.
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

TEST(InternetDateRangeTest, FormatWritesFourDigitYearsForEveryStorableDate)
{
    EXPECT_EQ(InternetDate::format(utc(1, 1, 1)), QStringLiteral("0001-01-01T00:00:00Z"));
    // The milliseconds are cut off, not rounded; rounding up here would give year 10000 and a
    // fifth digit.
    EXPECT_EQ(InternetDate::format(utc(9999, 12, 31, 23, 59, 59, 999)), QStringLiteral("9999-12-31T23:59:59Z"));
    EXPECT_FALSE(InternetDate::isStorable(utc(10000, 1, 1)));
    // Qt has no year 0, so this is the day right before 0001-01-01.
    EXPECT_FALSE(InternetDate::isStorable(utc(-1, 12, 31)));
    EXPECT_FALSE(InternetDate::isStorable(QDateTime()));
    // A date with an offset is judged by its UTC year.
    EXPECT_FALSE(InternetDate::isStorable(QDateTime(QDate(9999, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, -7200)));
}
