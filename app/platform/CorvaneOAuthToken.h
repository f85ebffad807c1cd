#pragma once

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velmora {

// One OAuth grant of the course platform: the token endpoint's reply (for the sign-in's code
// and for a renewal) and the record kept in the keychain. The record holds secrets: it is never
// logged and never shown.
struct CorvaneOAuthToken {
    QString accessToken;
    std::optional<QString> refreshToken;
    QString tokenType = QStringLiteral("Bearer");
    // Seconds from `issuedAt`.
    qint64 expiresIn = 0;
    QString scope;
    // When the grant was issued: the moment the endpoint's reply was decoded, kept from then on.
    QDateTime issuedAt;

    // `issuedAt` plus `expiresIn` seconds.
    QDateTime expiresAt() const;

    // {"access_token", "refresh_token" (only when there is one), "token_type", "expires_in",
    // "scope", "issuedAt"}; "issuedAt" is seconds since 2001-01-01 00:00:00 UTC as a number.
    QJsonObject toJson() const;
    // The compact JSON the keychain holds.
    QByteArray toBytes() const;
    // "access_token" (text) and "expires_in" (whole number) are required; "refresh_token"
    // missing or null is none; "token_type" missing or null is "Bearer"; "scope" missing or null
    // is empty; "issuedAt" missing or null is `decodedAt`. A value of the wrong type anywhere, or
    // an "issuedAt" outside the years 0001 to 9999, fails the whole record. Other keys are
    // ignored.
    static Result<CorvaneOAuthToken> fromJson(const QJsonValue& value, const QDateTime& decodedAt);

    friend bool operator==(const CorvaneOAuthToken&, const CorvaneOAuthToken&) = default;
};

} // namespace velmora
