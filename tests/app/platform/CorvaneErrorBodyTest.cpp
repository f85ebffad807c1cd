// ctest-labels: course-records
#include "app/platform/CorvaneAPIErrorBody.h"
#include "app/platform/CorvaneReply.h"
#include "platform/json/JsonObjectReader.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Checks how the JSON of an error reply becomes a CorvaneAPIErrorBody, which text is picked from
// it for display, and how it is written out again. bodyOf parses a literal and decodes its
// top-level object; a refused decode gives a default body, the same as for an empty object. Tests
// that must tell a refusal from an empty body therefore call fromJson or decode directly.
CorvaneAPIErrorBody bodyOf(const char* json)
{
    const auto decoded = CorvaneAPIErrorBody::fromJson(QJsonDocument::fromJson(json).object());
    return decoded ? decoded.value() : CorvaneAPIErrorBody {};
}

} // namespace

TEST(CorvaneErrorBodyTest, EachFieldIsReadByItself)
{
    using M = CorvaneLocalizedMessages;
    // Members left out of an expected body are absent. One wrong type inside messages drops the
    // whole field, while a null there leaves messages present but empty. Delays are rounded up
    // before the sign is checked: -0.5 becomes 0 and is kept, -1.5 becomes -1 and is dropped.
    const struct {
        const char* json;
        CorvaneAPIErrorBody expected;
    } cases[] = {
        { R"({})", {} },
        { R"({"code": "quota", "error": "invalid_grant", "message": "Nej", "messages": {"sv": "Nej", "en": "No"},
              "retryable": true, "retry_after": 30})",
            { QStringLiteral("quota"), QStringLiteral("invalid_grant"), QStringLiteral("Nej"),
                M { QStringLiteral("Nej"), QStringLiteral("No") }, true, 30 } },
        // A wrong type only drops its own field.
        { R"({"code": 42, "message": "kvar"})", { std::nullopt, std::nullopt, QStringLiteral("kvar") } },
        { R"({"code": null, "error": ["x"], "retryable": "yes", "retry_after": "30", "message": "kvar"})",
            { std::nullopt, std::nullopt, QStringLiteral("kvar") } },
        { R"({"messages": {"sv": 5, "en": "No"}, "code": "c"})", { QStringLiteral("c") } },
        { R"({"messages": "Nej", "code": "c"})", { QStringLiteral("c") } },
        { R"({"messages": {"en": null}})", { std::nullopt, std::nullopt, std::nullopt, M {} } },
        { R"({"retryable": 1})", {} },
        // Delays: raised to the next whole number; below zero or beyond 64 bits, absent.
        { R"({"retry_after": 2.2})", { .retryAfter = 3 } },
        { R"({"retry_after": 30})", { .retryAfter = 30 } },
        { R"({"retry_after": 0})", { .retryAfter = 0 } },
        { R"({"retry_after": -0.5})", { .retryAfter = 0 } },
        { R"({"retry_after": -1.5})", {} },
        { R"({"retry_after": -30})", {} },
        { R"({"retry_after": 1e300})", {} },
        { R"({"retry_after": true})", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bodyOf(c.json), c.expected) << c.json;
}

TEST(CorvaneErrorBodyTest, OnlyAnObjectDecodes)
{
    for (const QJsonValue& value :
        { QJsonValue(QStringLiteral("fel")), QJsonValue(3), QJsonValue(QJsonArray {}), QJsonValue(QJsonValue::Null) })
        EXPECT_FALSE(CorvaneAPIErrorBody::fromJson(value)) << JsonObjectReader::describe(value).toStdString();
    // The same rule from raw bytes, where text that is not JSON at all is refused as well.
    EXPECT_FALSE(CorvaneReply::decode<CorvaneAPIErrorBody>("\"fel\""));
    EXPECT_FALSE(CorvaneReply::decode<CorvaneAPIErrorBody>("[]"));
    EXPECT_FALSE(CorvaneReply::decode<CorvaneAPIErrorBody>("<html>"));
    // An object is enough: the wrongly typed code is dropped and the decode still succeeds.
    EXPECT_TRUE(CorvaneReply::decode<CorvaneAPIErrorBody>("{\"code\": 1}"));
}

TEST(CorvaneErrorBodyTest, DisplayMessagePrefersTheLanguageThenTheOtherThenMessage)
{
    // Texts are trimmed, and one that is blank after trimming counts as missing, so the search
    // moves on. "sv-SE" is read as Swedish, while "fi" gets the English text. Code and error are
    // never shown: without any usable text the result is nullopt.
    const struct {
        const char* json;
        const char* language;
        std::optional<QString> expected;
    } cases[] = {
        { R"({"messages": {"sv": "  Hej  ", "en": "Hi"}})", "sv", QStringLiteral("Hej") },
        { R"({"messages": {"sv": "Hej", "en": "Hi"}})", "en", QStringLiteral("Hi") },
        { R"({"messages": {"sv": "Hej", "en": "Hi"}})", "sv-SE", QStringLiteral("Hej") },
        { R"({"messages": {"sv": "Hej", "en": "Hi"}})", "fi", QStringLiteral("Hi") },
        { R"({"messages": {"sv": " \n\t", "en": "\n Hi \n"}})", "sv", QStringLiteral("Hi") },
        { R"({"messages": {"sv": "Hej"}})", "en", QStringLiteral("Hej") },
        { R"({"messages": {"sv": " ", "en": ""}, "message": " Reserv "})", "sv", QStringLiteral("Reserv") },
        { R"({"messages": {}, "message": "Reserv"})", "en", QStringLiteral("Reserv") },
        { R"({"message": " \n "})", "sv", std::nullopt },
        { R"({"code": "quota", "error": "x", "retry_after": 3, "retryable": true})", "sv", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bodyOf(c.json).displayMessage(QLatin1String(c.language)), c.expected) << c.json << ' ' << c.language;
}

TEST(CorvaneErrorBodyTest, EncodesTheSameKeysAndReadsThemBack)
{
    // Mixes absent fields with a false and a number: absent ones must leave no key, while false
    // must still be written.
    const CorvaneAPIErrorBody body { QStringLiteral("quota"), std::nullopt, QStringLiteral("Nej"),
        CorvaneLocalizedMessages { std::nullopt, QStringLiteral("No") }, false, 3 };
    const QJsonObject json = body.toJson();
    // QJsonObject keeps its keys sorted, so the compact bytes can be compared literally.
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
        QByteArray(R"({"code":"quota","message":"Nej","messages":{"en":"No"},"retry_after":3,"retryable":false})"));
    EXPECT_EQ(bodyOf(QJsonDocument(json).toJson().constData()), body);
}
