/*
 * Converts a token grant to JSON and back, with one decoder for the endpoint's reply and the
 * stored record. A reply without "issuedAt" takes the decoding time, while a stored record brings
 * its own, so reloading it does not postpone the expiry.
 */
#include "app/platform/CorvaneOAuthToken.h"

#include "platform/dates/InternetDate.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonDocument>

namespace velmora {

QDateTime CorvaneOAuthToken::expiresAt() const
{
    // Issued at 10:00:00 with expiresIn 3600, the token expires at 11:00:00.
    return issuedAt.addSecs(expiresIn);
}

QJsonObject CorvaneOAuthToken::toJson() const
{
    QJsonObject object {
        { QStringLiteral("access_token"), accessToken },
        { QStringLiteral("token_type"), tokenType },
        { QStringLiteral("expires_in"), expiresIn },
        { QStringLiteral("scope"), scope },
        { QStringLiteral("issuedAt"), InternetDate::toReferenceSeconds(issuedAt) },
    };
    // Left out rather than written as null when there is none.
    if (refreshToken)
        object.insert(QStringLiteral("refresh_token"), *refreshToken);
    return object;
}

QByteArray CorvaneOAuthToken::toBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Result<CorvaneOAuthToken> CorvaneOAuthToken::fromJson(const QJsonValue& value, const QDateTime& decodedAt)
{
    return JsonObjectReader::readObject(
        value, [&decodedAt](JsonObjectReader& fields) -> std::optional<CorvaneOAuthToken> {
            const auto accessToken = fields.string(QStringLiteral("access_token"));
            const auto refreshToken = fields.optionalString(QStringLiteral("refresh_token"));
            const QString tokenType = fields.stringOr(QStringLiteral("token_type"), QStringLiteral("Bearer"));
            const auto expiresIn = fields.integer(QStringLiteral("expires_in"));
            const QString scope = fields.stringOr(QStringLiteral("scope"), QString());
            const auto issuedAt = fields.optionalNumber(QStringLiteral("issuedAt"));
            // Checked once after all the reads and before the optionals are dereferenced, since a
            // failed read may have left one empty.
            if (!fields.ok())
                return std::nullopt;
            // The outer optional stands for a successful read, the inner one for a key that had a
            // value.
            const std::optional<QDateTime> issued
                = *issuedAt ? InternetDate::fromReferenceSeconds(**issuedAt) : std::optional(decodedAt);
            if (!issued) {
                // The range is tested after ok() has passed, so this failure has to be recorded
                // separately.
                fields.fail(QStringLiteral("The date under key \"issuedAt\" is out of range."));
                return std::nullopt;
            }
            // The values follow the declaration order of the struct's fields.
            return CorvaneOAuthToken {
                *accessToken,
                *refreshToken,
                tokenType,
                *expiresIn,
                scope,
                *issued,
            };
        });
}

} // namespace velmora
