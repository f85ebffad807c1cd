// ctest-labels: core
#include "platform/dates/InternetDate.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;

// Pins down the accepted text form, the written form and the decoding of stored JSON values.
// Parsing is tested alone with near misses that each break the form or the calendar, then
// formatting, then decode, which takes either a number of seconds since 2001 or a text and
// otherwise gives an exact error message.
TEST(InternetDateTest, ParsesOnlyInternetDateTimes)
{
    // The first three rows name this one instant: 14:30:05 less two hours, and 10:00:05 plus two
    // and a half hours, are both 12:30:05 UTC. QDateTime compares instants, so the offsets do not
    // matter.
    const QDateTime noon(QDate(2024, 5, 17), QTime(12, 30, 5), Qt::UTC);
    const struct {
        const char* text;
        std::optional<QDateTime> expected;
    } cases[] = {
        { "2024-05-17T12:30:05Z", noon },
        { "2024-05-17T14:30:05+02:00", noon },
        { "2024-05-17T10:00:05-02:30", noon },
        { "2024-02-29T00:00:00Z", QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC) },
        { "2024-05-17T12:30:05", std::nullopt }, // no zone
        { "2024-05-17T12:30:05.250Z", std::nullopt }, // fractions
        { "2024-05-17 12:30:05Z", std::nullopt },
        { "2024-05-17t12:30:05z", std::nullopt },
        { "2024-05-17T12:30Z", std::nullopt },
        { "2023-02-29T00:00:00Z", std::nullopt },
        { "2024-13-01T00:00:00Z", std::nullopt },
        { "2024-05-17T24:00:00Z", std::nullopt },
        { "2024-05-17T12:30:60Z", std::nullopt },
        { "2024-05-17T12:30:05+0200", std::nullopt },
        { " 2024-05-17T12:30:05Z", std::nullopt },
        { "2024-05-17", std::nullopt },
        { "", std::nullopt },
        { "yesterday", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(InternetDate::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(InternetDateTest, FormatsUtcToTheSecond)
{
    // 7200 seconds east of UTC turns 14:30 into 12:30, and the 999 milliseconds must be dropped
    // without moving on to second 6.
    const QDateTime withMillis(QDate(2024, 5, 17), QTime(14, 30, 5, 999), Qt::OffsetFromUTC, 7200);
    EXPECT_EQ(InternetDate::format(withMillis), QStringLiteral("2024-05-17T12:30:05Z"));
    const QString text = InternetDate::format(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(InternetDate::format(*InternetDate::parse(text)), text);
}

TEST(InternetDateTest, DecodeFollowsTheStoreRule)
{
    // Paired by index with the expected table below, so a value added here needs a row at the same
    // place there. 86400.5 seconds is one day and 500 milliseconds.
    const QJsonArray values { 0, 86400.5, QStringLiteral("2001-01-02T00:00:00Z"), QStringLiteral("soon"), true,
        QJsonValue(), QJsonObject {}, QJsonArray {} };
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const struct {
        std::optional<QDateTime> date;
        QString error;
    } expected[] = {
        { reference, {} },
        { reference.addMSecs(86400500), {} },
        { reference.addDays(1), {} },
        { std::nullopt, QStringLiteral("Unrecognized date: soon") },
        { std::nullopt, QStringLiteral("Expected to decode String but found a boolean instead.") },
        { std::nullopt, QStringLiteral("Expected to decode String but found a null value instead.") },
        { std::nullopt, QStringLiteral("Expected to decode String but found a dictionary instead.") },
        { std::nullopt, QStringLiteral("Expected to decode String but found an array instead.") },
    };
    for (qsizetype i = 0; i < values.size(); ++i) {
        QString error;
        EXPECT_EQ(InternetDate::decode(values[i], &error), expected[i].date) << i;
        // Compared on success too, where the message must still be empty.
        EXPECT_EQ(error, expected[i].error) << i;
    }
    // Dates before the reference count negative, here one minute.
    EXPECT_DOUBLE_EQ(InternetDate::toReferenceSeconds(reference.addSecs(-60)), -60.0);
}
