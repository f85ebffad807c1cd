/*
 * Chooses, renews and removes the stored sign-in token. The public token calls take the gate and
 * then go to rotate, which reads the record, returns its token if it still serves, and otherwise
 * lets renew ask the platform and save the answer. disconnect uses the same gate but first raises
 * m_signOuts, the counter by which a renewal already under way learns that its result must not be
 * kept. rotate and renew expect their caller to hold the gate.
 */
#include "app/platform/CorvaneCredentialManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace velmora {

namespace {

constexpr double minimumSeconds = 90;

// Rewraps a vault failure as a CorvaneError and keeps its user text and detail unchanged.
Failure<CorvaneError> refused(const Failure<CorvaneCredentialError>& failure)
{
    return { failure.kind, failure.userText, failure.detail };
}

CorvaneOutcome<QString> failedWith(const CorvaneClientError& error, const QString& detail)
{
    return CorvaneError(error).failure(detail);
}

} // namespace

CorvaneCredentialManager::CorvaneCredentialManager(
    CorvaneTokenVault& vault, CorvaneAPIClient& api, CorvaneTokenRefreshGate& gate, Clock& clock)
    : m_vault(vault)
    , m_api(api)
    , m_gate(gate)
    , m_clock(clock)
{
}

QCoro::Task<CorvaneOutcome<std::optional<CorvaneOAuthToken>>> CorvaneCredentialManager::read()
{
    const auto loaded = co_await m_vault.load();
    if (!loaded)
        co_return refused(loaded.failure());
    // An empty vault is a success with no token, which lets callers tell "not signed in" from a
    // record that cannot be read.
    if (!loaded.value())
        co_return std::optional<CorvaneOAuthToken>();
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(*loaded.value(), &parsed);
    if (parsed.error != QJsonParseError::NoError)
        co_return CorvaneError::undecodableRecord().failure(parsed.errorString());
    // The clock's time goes in with the record, and an array at the root is passed on too, so the
    // token's own decoder judges it.
    auto token = CorvaneOAuthToken::fromJson(
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), m_clock.now());
    if (!token)
        co_return CorvaneError::undecodableRecord().failure(token.detail());
    co_return std::optional<CorvaneOAuthToken>(std::move(token).value());
}

// Drops the outcome of the removal, so rotate and disconnect go on to report the error that led to
// it and not a second one from the vault.
QCoro::Task<> CorvaneCredentialManager::removeQuietly()
{
    co_await m_vault.remove();
}

QCoro::Task<bool> CorvaneCredentialManager::isConnected()
{
    const auto stored = co_await read();
    co_return stored&& stored.value().has_value();
}

QCoro::Task<CorvaneOutcome<void>> CorvaneCredentialManager::store(CorvaneOAuthToken token)
{
    const auto saved = co_await m_vault.save(token.toBytes());
    if (!saved)
        co_return refused(saved.failure());
    co_return CorvaneOutcome<void>();
}

QCoro::Task<CorvaneOutcome<QString>> CorvaneCredentialManager::validAccessToken()
{
    co_return co_await accessToken(minimumSeconds);
}

QCoro::Task<CorvaneOutcome<QString>> CorvaneCredentialManager::accessToken(double validFor)
{
    co_await m_gate.acquire();
    // The gate must be acquired before rotate reads the vault: a caller that waited then sees the
    // record its predecessor saved. Awaiting rotate here keeps the lock object alive until it has
    // finished.
    CorvaneTokenRefreshGate::Lock lock(m_gate);
    co_return co_await rotate(false, std::nullopt, validFor);
}

QCoro::Task<CorvaneOutcome<QString>> CorvaneCredentialManager::accessTokenAfterRejection(QString rejected)
{
    co_await m_gate.acquire();
    CorvaneTokenRefreshGate::Lock lock(m_gate);
    co_return co_await rotate(true, rejected, minimumSeconds);
}

QCoro::Task<CorvaneOutcome<QString>> CorvaneCredentialManager::rotate(
    bool force, std::optional<QString> rejected, double minimumValidity)
{
    const auto stored = co_await read();
    if (!stored)
        co_return stored.failure();
    if (!stored.value())
        co_return failedWith(CorvaneClientError::unauthorized(), QStringLiteral("no sign-in is stored"));
    const CorvaneOAuthToken token = *stored.value();

    // Fractions of a second count, and an expired token gives a negative number, which fails both
    // comparisons below.
    const double remaining = double(m_clock.now().msecsTo(token.expiresAt())) / 1000.0;
    if (!force) {
        // With a lifetime of 3600 seconds, a request for 600 gives a threshold of 600, one for
        // 7200 is cut to 1800, and one for 10 is raised to 90. With a lifetime of 120, half is 60,
        // so the threshold is 90.
        const double threshold = std::max(minimumSeconds, std::min(double(token.expiresIn) * 0.5, minimumValidity));
        if (remaining >= threshold)
            co_return token.accessToken;
    } else if (rejected && *rejected != token.accessToken && remaining >= minimumSeconds) {
        // Two requests may both be refused with token A. The first renews it to B; the second then
        // finds B stored, sees that it differs from A, and takes it without another renewal.
        co_return token.accessToken;
    }

    // An unusable token that cannot be renewed is of no further use, so the record goes and the
    // user has to sign in again.
    if (!token.refreshToken) {
        co_await removeQuietly();
        co_return failedWith(CorvaneClientError::unauthorized(), QStringLiteral("no refresh token is stored"));
    }
    // Remembered before the renewal, so that a sign-out beginning during it shows as a changed
    // count afterwards.
    const quint64 signOuts = m_signOuts;
    const auto renewed = co_await renew(token);
    if (renewed)
        co_return renewed->accessToken;
    // A sign-out that began meanwhile revokes and deletes the record itself.
    if (signOuts != m_signOuts)
        co_return renewed.failure();

    const CorvaneError& error = renewed.failure().kind;
    const auto& client = error.client();
    // A 400 or 403 from the renewal deletes the record and is reported as an invalid grant,
    // whatever its status was. A 429 or 503 falls through and leaves the record for a later
    // attempt.
    if (client && client->kind() == CorvaneClientError::Kind::Api && client->status() >= 400 && client->status() <= 499
        && client->status() != 429) {
        co_await removeQuietly();
        co_return failedWith(CorvaneClientError::invalidGrant(), renewed.failure().detail);
    }
    if (error.is(CorvaneClientError::Kind::Unauthorized) || error.is(CorvaneClientError::Kind::InvalidGrant))
        co_await removeQuietly();
    co_return renewed.failure();
}

// Needs a stored refresh token, which rotate has checked, because it is dereferenced without a
// test.
QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> CorvaneCredentialManager::renew(CorvaneOAuthToken stored)
{
    // The renewal runs to its end even when its caller has lost interest: the request is not
    // tied to the caller, and what the platform hands out is either stored or revoked.
    const quint64 signOuts = m_signOuts;
    auto refreshed = co_await m_api.refresh(*stored.refreshToken);
    if (!refreshed)
        co_return refreshed;
    CorvaneOAuthToken token = std::move(refreshed).value();
    // An answer may leave out the refresh token when the old one stays in use. Without this copy
    // the saved record could not be renewed again, and rotate would delete it at the next expiry.
    if (!token.refreshToken)
        token.refreshToken = stored.refreshToken;

    // Checked after the answer and before the save, so a token obtained during a sign-out never
    // reaches the vault.
    if (signOuts != m_signOuts) {
        // A sign-out began while the platform was answering: keep nothing of it.
        co_await m_api.revoke(token.refreshToken.value_or(token.accessToken));
        co_return CorvaneError(CorvaneClientError::unauthorized())
            .failure(QStringLiteral("signed out during the renewal"));
    }
    const auto saved = co_await m_vault.save(token.toBytes());
    if (!saved)
        co_return refused(saved.failure());
    co_return token;
}

QCoro::Task<CorvaneOutcome<CorvaneDisconnectResult>> CorvaneCredentialManager::disconnect()
{
    // Raised before waiting for the gate: a renewal holding the gate can then notice the sign-out.
    // Raised after acquire, it would come too late, when that renewal had already saved its token.
    ++m_signOuts;
    co_await m_gate.acquire();
    CorvaneTokenRefreshGate::Lock lock(m_gate);

    const auto stored = co_await read();
    if (!stored) {
        // A record that cannot be read cannot be revoked either, but it is still removed, and the
        // read failure is what the caller gets.
        co_await removeQuietly();
        co_return stored.failure();
    }
    if (!stored.value()) {
        const auto removed = co_await m_vault.remove();
        if (!removed)
            co_return refused(removed.failure());
        co_return CorvaneDisconnectResult::alreadyDisconnected();
    }

    const CorvaneOAuthToken& token = *stored.value();
    // The outcome is held back until the record is removed. A failed removal is reported ahead of
    // it, because the sign-in would then still be stored.
    const auto revoked = co_await m_api.revoke(token.refreshToken.value_or(token.accessToken));
    const auto removed = co_await m_vault.remove();
    if (!removed)
        co_return refused(removed.failure());
    if (revoked)
        co_return CorvaneDisconnectResult::revoked();
    // A revocation failure that carries no client error is reported as an invalid response, since
    // localOnly needs some client error to hold.
    const auto& client = revoked.failure().kind.client();
    co_return CorvaneDisconnectResult::localOnly(client ? *client : CorvaneClientError::invalidResponse());
}

QCoro::Task<> CorvaneCredentialManager::clearIfUnauthorized(CorvaneError error)
{
    if (error.is(CorvaneClientError::Kind::Unauthorized) || error.is(CorvaneClientError::Kind::InvalidGrant))
        co_await removeQuietly();
}

} // namespace velmora
