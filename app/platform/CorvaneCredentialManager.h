#pragma once

#include "app/platform/CorvaneAPIClient.h"
#include "app/platform/CorvaneDisconnectResult.h"
#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/platform/CorvaneTokenRefreshGate.h"
#include "app/platform/CorvaneTokenVault.h"
#include "platform/clock/Clock.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// Hands out the course platform's access tokens. It keeps no copy of the token: every operation
// reads the one record from the vault again. Whether a stored token is reused or renewed is
// decided behind the process-wide gate, so concurrent callers cause at most one renewal; the
// gate is held only while a token is chosen or renewed, never while the request that uses it
// runs.
//
// A stored token is reused while at least `validFor` seconds remain, except that a request for
// more than half the token's lifetime asks only for half, and never less than 90 seconds are
// asked for. A renewal the platform refuses (a 4xx other than 429, unauthorized, invalid grant)
// deletes the record; temporary failures (offline, rate limits, server errors) keep it.
//
// Sign-out takes the gate too: a renewal in flight ends first and, because the sign-out has
// begun, stores nothing and revokes what it was given; the sign-out then revokes and deletes
// the record. No token outlives a sign-out in the store.
class CorvaneCredentialManager {
public:
    CorvaneCredentialManager(
        CorvaneTokenVault& vault, CorvaneAPIClient& api, CorvaneTokenRefreshGate& gate, Clock& clock);

    // Whether a record that decodes is stored; false on any failure.
    QCoro::Task<bool> isConnected();
    // Stores a new sign-in's token, replacing any record.
    QCoro::Task<CorvaneOutcome<void>> store(CorvaneOAuthToken token);

    // An access token valid for 90 seconds.
    QCoro::Task<CorvaneOutcome<QString>> validAccessToken();
    // An access token valid for `validFor` seconds by the reuse rule, renewed when needed.
    QCoro::Task<CorvaneOutcome<QString>> accessToken(double validFor);
    // After the platform refused `rejected` with 401: the stored token when another caller has
    // renewed it meanwhile (it differs and has 90 seconds left), else a renewed one.
    QCoro::Task<CorvaneOutcome<QString>> accessTokenAfterRejection(QString rejected);

    // Runs `body` (a callable taking the access token and answering
    // QCoro::Task<CorvaneOutcome<T>>) with a token valid for `validFor` seconds; when it fails
    // Unauthorized, once more with a renewed token. Other failures are not retried.
    template<typename T, typename Body> QCoro::Task<CorvaneOutcome<T>> withAccessToken(double validFor, Body body)
    {
        const CorvaneOutcome<QString> token = co_await accessToken(validFor);
        if (!token)
            co_return token.failure();
        CorvaneOutcome<T> first = co_await body(token.value());
        if (first || !first.failure().kind.is(CorvaneClientError::Kind::Unauthorized))
            co_return first;
        const CorvaneOutcome<QString> renewed = co_await accessTokenAfterRejection(token.value());
        if (!renewed)
            co_return renewed.failure();
        co_return co_await body(renewed.value());
    }

    // Signs out: revokes the stored refresh token (the access token when there is none) and
    // deletes the record whatever the revocation gave.
    QCoro::Task<CorvaneOutcome<CorvaneDisconnectResult>> disconnect();
    // Deletes the record when `error` is Unauthorized or InvalidGrant; never fails.
    QCoro::Task<> clearIfUnauthorized(CorvaneError error);

private:
    QCoro::Task<CorvaneOutcome<std::optional<CorvaneOAuthToken>>> read();
    QCoro::Task<CorvaneOutcome<QString>> rotate(bool force, std::optional<QString> rejected, double minimumValidity);
    QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> renew(CorvaneOAuthToken stored);
    QCoro::Task<> removeQuietly();

    CorvaneTokenVault& m_vault;
    CorvaneAPIClient& m_api;
    CorvaneTokenRefreshGate& m_gate;
    Clock& m_clock;
    // Raised when a sign-out begins; a renewal begun before it stores nothing.
    quint64 m_signOuts = 0;
};

} // namespace velmora
