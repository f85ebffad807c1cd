// ctest-labels: course-records
#include "app/platform/CorvaneOAuthToken.h"
#include "app/platform/CorvaneReply.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A fixed time with milliseconds, handed to the decoder in place of the clock, so issue and expiry
// times can be compared exactly.
const QDateTime decodedAt(QDate(2025, 3, 14), QTime(9, 26, 53, 589), Qt::UTC);

CorvaneResult<CorvaneOAuthToken> decode(const QByteArray& json)
{
    return CorvaneReply::decode<CorvaneOAuthToken>(json, decodedAt);
}

} // namespace

TEST(CorvaneOAuthTokenTest, EndpointReplyTakesItsDefaultsAndExpiresAnHourAfterDecoding)
{
    // Without an issuedAt the time of decoding takes its place: 09:26:53.589 plus 3600 seconds
    // gives an expiry of 10:26:53.589.
    const auto token = decode(R"({"access_token": "a1", "expires_in": 3600, "unknown": [1]})");
    ASSERT_TRUE(token) << token.detail().toStdString();
    EXPECT_EQ(token->accessToken, QStringLiteral("a1"));
    EXPECT_EQ(token->refreshToken, std::nullopt);
    EXPECT_EQ(token->tokenType, QStringLiteral("Bearer"));
    EXPECT_EQ(token->scope, QString());
    EXPECT_EQ(token->issuedAt, decodedAt);
    EXPECT_EQ(token->expiresAt(), decodedAt.addSecs(3600));

    // Optional fields given as null have to match absent ones exactly, and 3600.0 passes as a
    // whole number. On writing, an absent refresh token leaves its key out and is not stored as
    // null.
    const auto nulls = decode(
        R"({"access_token": "a1", "expires_in": 3600.0, "refresh_token": null, "token_type": null, "scope": null, "issuedAt": null})");
    ASSERT_TRUE(nulls) << nulls.detail().toStdString();
    EXPECT_EQ(nulls.value(), token.value());
    EXPECT_FALSE(nulls->toJson().contains(QStringLiteral("refresh_token")));
}

TEST(CorvaneOAuthTokenTest, StoredRecordRoundTrips)
{
    // The issue time lies 1.875 seconds before 2025. From 2001 to 2025 there are 8766 days or
    // 757382400 seconds, which gives the 757382398.125 expected below. The lower-case "bearer" has
    // to survive as it is and not turn into the default spelling.
    const CorvaneOAuthToken token { QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("bearer"), 900,
        QStringLiteral("publish read"), QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58, 125), Qt::UTC) };
    const QJsonObject json = token.toJson();
    // QJsonObject returns its keys sorted, so this list is in alphabetical order and not in the
    // order of writing.
    EXPECT_EQ(json.keys(),
        (QStringList { "access_token", "expires_in", "issuedAt", "refresh_token", "scope", "token_type" }));
    // Seconds since 2001-01-01 00:00:00 UTC, with the fraction.
    EXPECT_DOUBLE_EQ(json.value(QStringLiteral("issuedAt")).toDouble(), 757382398.125);

    // Decoding happens months after the stored issue time. Were that replaced by the decoding
    // time, each read would push the expiry further out.
    const auto read = decode(token.toBytes());
    ASSERT_TRUE(read) << read.detail().toStdString();
    EXPECT_EQ(read.value(), token);
    EXPECT_EQ(read->expiresAt(), token.issuedAt.addSecs(900));
    // The issue time stays the stored one, whenever the record is read.
    EXPECT_EQ(CorvaneReply::decode<CorvaneOAuthToken>(token.toBytes(), decodedAt.addDays(3))->issuedAt, token.issuedAt);
}

TEST(CorvaneOAuthTokenTest, MissingOrWronglyTypedFieldsFailTheWholeRecord)
{
    // Access token and lifetime are required, so null fails there. The optional fields may be
    // absent or null, but a wrong type is refused and not replaced by the default. The last two
    // issue times are proper numbers but too far away: 3.2e11 seconds is over 10000 years after
    // 2001.
    const char* cases[] = {
        R"({"expires_in": 3600})",
        R"({"access_token": null, "expires_in": 3600})",
        R"({"access_token": "a"})",
        R"({"access_token": "a", "expires_in": null})",
        R"({"access_token": "a", "expires_in": "3600"})",
        R"({"access_token": "a", "expires_in": 3600.5})",
        R"({"access_token": "a", "expires_in": true})",
        R"({"access_token": 7, "expires_in": 3600})",
        R"({"access_token": "a", "expires_in": 3600, "refresh_token": 1})",
        R"({"access_token": "a", "expires_in": 3600, "token_type": false})",
        R"({"access_token": "a", "expires_in": 3600, "scope": []})",
        R"({"access_token": "a", "expires_in": 3600, "issuedAt": "2025-01-01T00:00:00Z"})",
        R"({"access_token": "a", "expires_in": 3600, "issuedAt": 1e300})",
        R"({"access_token": "a", "expires_in": 3600, "issuedAt": 3.2e11})",
        R"(["access_token"])",
        R"(not json)",
    };
    for (const char* json : cases) {
        const auto token = decode(json);
        ASSERT_FALSE(token) << json;
        EXPECT_EQ(token.failure().kind, CorvaneClientError::invalidResponse()) << json;
    }
}
