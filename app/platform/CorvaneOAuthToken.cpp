#include "app/platform/CorvaneOAuthToken.h"

#include "platform/dates/InternetDate.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonDocument>

#include <cmath>

namespace velmora {

namespace {

// About 31,700 years either side of 2001: far beyond any real grant, and well inside what a
// date can hold to the millisecond.
constexpr double referenceSecondsLimit = 1e12;

} // namespace

QDateTime CorvaneOAuthToken::expiresAt() const
{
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
            if (!fields.ok())
                return std::nullopt;
            if (*issuedAt && !(std::abs(**issuedAt) <= referenceSecondsLimit)) {
                fields.fail(QStringLiteral("The date under key \"issuedAt\" is out of range."));
                return std::nullopt;
            }
            return CorvaneOAuthToken {
                *accessToken,
                *refreshToken,
                tokenType,
                *expiresIn,
                scope,
                *issuedAt ? InternetDate::fromReferenceSeconds(**issuedAt) : decodedAt,
            };
        });
}

} // namespace velmora
