// ctest-labels: course-credentials
#include "app/platform/CorvaneCredentialManager.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneReply.h"
#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/FakeCorvaneServer.h"
#include "support/MemoryTokenVault.h"
#include "support/QtPrinters.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs the credential manager against a fake server, an in-memory vault and a virtual clock, then
// checks the outcome, what the vault holds and which requests the server saw. One clock feeds the
// session, the API client and the manager, so a token's remaining life is set by back-dating its
// issue time, not by waiting. When no reply is queued, the server grants numbered tokens
// (access-1, access-2), so a token's value shows how many renewals came before it. errorOf reduces
// an outcome to its error kind and gives nullopt on success, so a success cannot match an expected
// error.
template<typename T> std::optional<CorvaneError> errorOf(const CorvaneOutcome<T>& outcome)
{
    if (outcome)
        return std::nullopt;
    return outcome.failure().kind;
}

const QString tokenPath = QStringLiteral("/oauth/token");

class CorvaneCredentialManagerTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on against a server
    // that is not listening.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // Stores a token of `lifetime` seconds with `remaining` seconds left.
    CorvaneOAuthToken storeToken(
        qint64 lifetime, double remaining, std::optional<QString> refresh = QStringLiteral("r0"))
    {
        // The issue time is now plus (remaining - lifetime) seconds. With 3600 and 90 the token
        // was issued 3510 s ago; with 3600 and -10 it was issued 3610 s ago and ran out 10 s ago.
        // Working in milliseconds lets 89.5 s be expressed.
        CorvaneOAuthToken token { QStringLiteral("a0"), refresh, QStringLiteral("Bearer"), lifetime,
            QStringLiteral("apps"), clock.now().addMSecs(qint64((remaining - double(lifetime)) * 1000)) };
        // Sets the field directly instead of saving through the vault, so a record can be planted
        // even while failSaves is set.
        vault.stored = token.toBytes();
        return token;
    }

    // Gives nullopt both for an empty vault and for a record that does not decode. Tests that must
    // tell these apart look at vault.stored instead.
    std::optional<CorvaneOAuthToken> storedToken() const
    {
        if (!vault.stored)
            return std::nullopt;
        const auto token = CorvaneReply::decode<CorvaneOAuthToken>(*vault.stored, clock.now());
        return token ? std::optional(token.value()) : std::nullopt;
    }

    // Counts every token request since the fixture was built, so loops compare differences.
    int grants() const { return server.count("POST", tokenPath); }

    VirtualClock clock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, clock };
    CorvaneAPIClient api { server.configuration(), session, clock };
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    // Must stay the last member: it is constructed from the vault, api, gate and clock above it,
    // and members are built in declaration order.
    CorvaneCredentialManager manager { vault, api, gate, clock };
};

} // namespace

TEST_F(CorvaneCredentialManagerTest, StoredTokenIsReusedWhileEnoughOfItRemains)
{
    // The cases fit one threshold: the time asked for, capped at half the lifetime, but at least
    // 90 s. For 600 s and 900 asked it is 300; for 120 s and 900 asked, half would be 60, so 90
    // applies. Having exactly the threshold left still counts as enough.
    const struct {
        qint64 lifetime;
        double validFor;
        double remaining;
        bool reused;
    } cases[] = {
        { 3600, 90, 91, true },
        { 3600, 90, 90, true },
        { 3600, 90, 89, false },
        { 3600, 900, 900, true },
        { 3600, 900, 899, false },
        { 600, 900, 400, true }, // half the lifetime is enough
        { 600, 900, 300, true },
        { 600, 900, 299, false },
        { 120, 900, 90, true }, // never less than 90 s
        { 120, 900, 89.5, false },
        { 3600, 90, -10, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 s token, %2 s asked, %3 s left")
                         .arg(c.lifetime)
                         .arg(c.validFor)
                         .arg(c.remaining)
                         .toStdString());
        // Overwrites whatever the previous pass left, including a renewed token.
        storeToken(c.lifetime, c.remaining);
        const int before = grants();
        const auto token = await(manager.accessToken(c.validFor));
        ASSERT_TRUE(token) << token.failure().detail.toStdString();
        EXPECT_EQ(grants() - before, c.reused ? 0 : 1);
        // After a renewal the expected value is read from the vault, which shows that the token
        // handed out is also the one saved.
        EXPECT_EQ(token.value(), c.reused ? QStringLiteral("a0") : storedToken()->accessToken);
        EXPECT_NE(storedToken(), std::nullopt);
    }
}

TEST_F(CorvaneCredentialManagerTest, RenewalKeepsTheOldRefreshTokenWhenNoneComesBack)
{
    storeToken(3600, 10);
    // Moves the clock off its starting time, so the issue time expected below matches only a stamp
    // taken after the advance.
    clock.advance(seconds(5));
    server.enqueue("POST", tokenPath,
        FakeReply::json(200, R"({"access_token": "a1", "token_type": "bearer", "expires_in": 1800, "scope": "x"})"));
    EXPECT_EQ(await(manager.accessToken(90)).value(), QStringLiteral("a1"));
    // The old refresh token is what pays for the renewal, and since the reply carries none, it
    // must also survive into the new record.
    EXPECT_EQ(server.requests().last().formValue(QStringLiteral("refresh_token")), QStringLiteral("r0"));
    const CorvaneOAuthToken expected { QStringLiteral("a1"), QStringLiteral("r0"), QStringLiteral("bearer"), 1800,
        QStringLiteral("x"), clock.now() };
    EXPECT_EQ(storedToken(), expected);
}

TEST_F(CorvaneCredentialManagerTest, ConcurrentCallersShareOneRenewal)
{
    // Expired a second ago, so callers asking for 90 s and for 900 s both need a renewal.
    storeToken(3600, -1);
    // QCoro tasks start running when called, so all ten calls are under way before the first is
    // awaited. Awaiting inside the first loop would test ten calls in sequence instead.
    std::vector<QCoro::Task<CorvaneOutcome<QString>>> callers;
    for (int i = 0; i < 10; ++i)
        callers.push_back(manager.accessToken(i % 2 ? 900 : 90));
    for (auto& caller : callers)
        EXPECT_EQ(await(std::move(caller)).value(), QStringLiteral("access-1"));
    EXPECT_EQ(grants(), 1);
    EXPECT_FALSE(gate.busy());

    // Two requests rejected with the same token: the first renews, the second takes its result.
    auto first = manager.accessTokenAfterRejection(QStringLiteral("access-1"));
    auto second = manager.accessTokenAfterRejection(QStringLiteral("access-1"));
    EXPECT_EQ(await(std::move(first)).value(), QStringLiteral("access-2"));
    EXPECT_EQ(await(std::move(second)).value(), QStringLiteral("access-2"));
    EXPECT_EQ(grants(), 2);

    // A different stored token with less than 90 s left is renewed all the same.
    storeToken(3600, 60);
    EXPECT_EQ(await(manager.accessTokenAfterRejection(QStringLiteral("old"))).value(), QStringLiteral("access-3"));
}

TEST_F(CorvaneCredentialManagerTest, RefusedRenewalsForgetTheRecordAndTemporaryOnesKeepIt)
{
    // A refusal with 400, 401 or 403 removes the record; a 429, a 503 or an unusable 200 keeps it
    // for a later try. 429 becomes a rate limit error only with the rate_limit_exceeded code;
    // "busy" gives a plain API error with that word as both code and message. 403 is treated as an
    // invalid grant even without a body.
    const struct {
        int status;
        QByteArray body;
        CorvaneError error;
        bool kept;
    } cases[] = {
        { 400, R"({"error": "invalid_grant"})", CorvaneClientError::invalidGrant(), false },
        { 400, R"({"error": "invalid_request"})", CorvaneClientError::invalidGrant(), false },
        { 403, {}, CorvaneClientError::invalidGrant(), false },
        { 401, R"({"error": "invalid_client"})", CorvaneClientError::unauthorized(), false },
        { 429, R"({"error": "rate_limit_exceeded", "retry_after": 3})", CorvaneClientError::oauthRateLimited(3), true },
        { 429, R"({"error": "busy"})", CorvaneClientError::api(429, QStringLiteral("busy"), QStringLiteral("busy")),
            true },
        { 503, R"({"code": "down", "message": "Nere"})",
            CorvaneClientError::api(503, QStringLiteral("down"), QStringLiteral("Nere")), true },
        { 200, R"({"access_token": ""})", CorvaneClientError::invalidResponse(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.toStdString());
        // No time left forces a renewal in each pass, and the copy lets the kept record be
        // compared whole, issue time included.
        const CorvaneOAuthToken stored = storeToken(3600, 0);
        server.enqueue("POST", tokenPath, FakeReply::json(c.status, c.body));
        EXPECT_EQ(errorOf(await(manager.accessToken(90))), c.error);
        EXPECT_EQ(storedToken(), c.kept ? std::optional(stored) : std::nullopt);
    }

    // Offline keeps it too.
    const CorvaneOAuthToken stored = storeToken(3600, 0);
    // Done after the table, since the cases above need a server that answers.
    server.close();
    EXPECT_EQ(errorOf(await(manager.accessToken(90))), CorvaneError(CorvaneClientError::offline()));
    EXPECT_EQ(storedToken(), stored);
}

TEST_F(CorvaneCredentialManagerTest, MissingRecordsAndRefreshTokensAreUnauthorized)
{
    EXPECT_EQ(errorOf(await(manager.accessToken(90))), CorvaneError(CorvaneClientError::unauthorized()));
    EXPECT_EQ(errorOf(await(manager.accessTokenAfterRejection(QStringLiteral("a")))),
        CorvaneError(CorvaneClientError::unauthorized()));
    // With nothing stored, both calls fail without asking the vault to remove anything.
    EXPECT_EQ(vault.removes, 0);
    EXPECT_FALSE(await(manager.isConnected()));

    // A record without a refresh token counts as connected and is usable as long as enough time
    // remains.
    storeToken(3600, 1000, std::nullopt);
    EXPECT_TRUE(await(manager.isConnected()));
    EXPECT_EQ(await(manager.accessToken(90)).value(), QStringLiteral("a0"));
    // 1900 s is capped at half of 3600, but 1800 is still more than the 1000 s left. A renewal is
    // needed and impossible without a refresh token, so the record is dropped and no grant is
    // requested.
    EXPECT_EQ(errorOf(await(manager.accessToken(1900))), CorvaneError(CorvaneClientError::unauthorized()));
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_EQ(grants(), 0);
}

TEST_F(CorvaneCredentialManagerTest, BodyRejectedWithUnauthorizedRunsOnceMoreWithARenewedToken)
{
    storeToken(3600, 3000);
    QStringList seen;
    // The captures live in the lambda object, not in the coroutine, so the lambda must outlive the
    // task; a named local does. The token is taken by value so that it belongs to the coroutine.
    const auto rejecting = [&](QString token) -> QCoro::Task<CorvaneOutcome<int>> {
        seen.append(token);
        co_return CorvaneError(CorvaneClientError::unauthorized()).failure();
    };
    EXPECT_EQ(
        errorOf(await(manager.withAccessToken<int>(90, rejecting))), CorvaneError(CorvaneClientError::unauthorized()));
    // The first run gets the stored token, the second a renewed one. The second rejection is
    // returned to the caller without a third run.
    EXPECT_EQ(seen, (QStringList { "a0", "access-1" }));

    int runs = 0;
    const auto offline = [&](QString) -> QCoro::Task<CorvaneOutcome<int>> {
        ++runs;
        co_return CorvaneError(CorvaneClientError::offline()).failure();
    };
    EXPECT_EQ(errorOf(await(manager.withAccessToken<int>(90, offline))), CorvaneError(CorvaneClientError::offline()));
    // Only a rejection leads to another run; being offline is passed straight back.
    EXPECT_EQ(runs, 1);

    // The vault still holds access-1 from the first part, so this body is offered that token
    // first, rejects it and succeeds with access-2.
    seen.clear();
    const auto acceptsRenewed = [&](QString token) -> QCoro::Task<CorvaneOutcome<int>> {
        seen.append(token);
        if (token == QLatin1String("access-1"))
            co_return CorvaneError(CorvaneClientError::unauthorized()).failure();
        co_return 7;
    };
    EXPECT_EQ(await(manager.withAccessToken<int>(90, acceptsRenewed)).value(), 7);
    EXPECT_EQ(seen, (QStringList { "access-1", "access-2" }));
}

TEST_F(CorvaneCredentialManagerTest, DisconnectOutcomes)
{
    storeToken(3600, 3000);
    EXPECT_EQ(await(manager.disconnect()).value(), CorvaneDisconnectResult::revoked());
    // The refresh token is the one sent for revocation; the access token is sent only when there
    // is no refresh token, as further down.
    EXPECT_EQ(server.revokedTokens(), QStringList { "r0" });
    EXPECT_EQ(vault.stored, std::nullopt);

    EXPECT_EQ(await(manager.disconnect()).value(), CorvaneDisconnectResult::alreadyDisconnected());

    storeToken(3600, 3000, std::nullopt);
    // An answer that does not confirm the revocation still ends in a local sign-out, with the
    // reason carried in the result.
    server.enqueue("POST", "/oauth/revoke", FakeReply::json(200, R"({"revoked": false})"));
    EXPECT_EQ(
        await(manager.disconnect()).value(), CorvaneDisconnectResult::localOnly(CorvaneClientError::invalidResponse()));
    EXPECT_EQ(server.requests().last().formValue(QStringLiteral("token")), QStringLiteral("a0"));
    EXPECT_EQ(vault.stored, std::nullopt);

    storeToken(3600, 3000);
    server.close();
    EXPECT_EQ(await(manager.disconnect()).value(), CorvaneDisconnectResult::localOnly(CorvaneClientError::offline()));
    EXPECT_EQ(vault.stored, std::nullopt);

    // A store that cannot delete reports it, whatever the revocation gave.
    storeToken(3600, 3000);
    // The server is still closed, so revocation fails too; the vault's error is the one reported.
    vault.failRemoves = 4;
    EXPECT_EQ(errorOf(await(manager.disconnect())), CorvaneError(CorvaneCredentialError::keychain(4)));
}

TEST_F(CorvaneCredentialManagerTest, UndecodableRecordStaysUntilSignOut)
{
    // Valid JSON with a number where a string belongs, so reading the vault works and only
    // decoding fails.
    vault.stored = QByteArray(R"({"access_token": 1})");
    EXPECT_FALSE(await(manager.isConnected()));
    EXPECT_EQ(errorOf(await(manager.accessToken(90))), CorvaneError::undecodableRecord());
    EXPECT_NE(vault.stored, std::nullopt);
    // Sign-out reports the decoding error yet still removes the record. No token could be read
    // from it, so nothing is sent to the server.
    EXPECT_EQ(errorOf(await(manager.disconnect())), CorvaneError::undecodableRecord());
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CorvaneCredentialManagerTest, StoreRefusalsAreKeychainErrors)
{
    vault.failLoads = 5;
    EXPECT_EQ(errorOf(await(manager.accessToken(90))), CorvaneError(CorvaneCredentialError::keychain(5)));
    EXPECT_FALSE(await(manager.isConnected()));
    vault.failLoads.reset();

    // A renewed token that cannot be saved fails the caller and leaves the old record.
    const auto stored = storeToken(3600, 0);
    // The grant itself succeeds here; only the save that follows it fails.
    vault.failSaves = 7;
    EXPECT_EQ(errorOf(await(manager.accessToken(90))), CorvaneError(CorvaneCredentialError::keychain(7)));
    EXPECT_EQ(storedToken(), stored);
    EXPECT_EQ(errorOf(await(manager.store(stored))), CorvaneError(CorvaneCredentialError::keychain(7)));
    EXPECT_EQ(CorvaneError(CorvaneCredentialError::keychain(7)).description(QStringLiteral("en")),
        QStringLiteral("Could not access the secure Corvane session (7)."));

    for (const CorvaneError& error :
        { CorvaneError(CorvaneClientError::unauthorized()), CorvaneError(CorvaneClientError::invalidGrant()) }) {
        // Plenty of time is left, so the record can disappear only because of the error passed in.
        storeToken(3600, 3000);
        await(manager.clearIfUnauthorized(error));
        EXPECT_EQ(vault.stored, std::nullopt);
    }
    for (const CorvaneError& error : { CorvaneError(CorvaneClientError::offline()),
             CorvaneError(CorvaneCredentialError::keychain(7)), CorvaneError::undecodableRecord() }) {
        storeToken(3600, 3000);
        await(manager.clearIfUnauthorized(error));
        EXPECT_NE(vault.stored, std::nullopt);
    }
}

TEST_F(CorvaneCredentialManagerTest, SignOutDuringARenewalLeavesNoLiveTokenStored)
{
    storeToken(3600, 0);
    // Zeroed so that the count at the end covers only the renewal and the sign-out.
    vault.saves = 0;
    FakeReply slow = FakeReply::json(200,
        R"({"access_token": "access-late", "refresh_token": "refresh-late", "token_type": "Bearer", "expires_in": 3600})");
    // Holds the renewal open long enough for the sign-out to begin while the reply is pending.
    slow.delayMs = 300;
    server.enqueue("POST", tokenPath, slow);

    auto renewal = manager.accessToken(90);
    // Waits until the server has received the grant request; signing out earlier could miss the
    // overlap this test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grants() == 1; }, 5000));
    auto signOut = manager.disconnect();

    EXPECT_EQ(errorOf(await(std::move(renewal))), CorvaneError(CorvaneClientError::unauthorized()));
    EXPECT_EQ(await(std::move(signOut)).value(), CorvaneDisconnectResult::revoked());
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_EQ(vault.saves, 0);
    // The late reply created a new refresh token on the server. It is revoked along with r0 and
    // never saved, or it would outlive the sign-out.
    EXPECT_TRUE(server.revokedTokens().contains(QStringLiteral("refresh-late")));
    EXPECT_TRUE(server.revokedTokens().contains(QStringLiteral("r0")));

    // A caller that came after the sign-out finds nothing.
    EXPECT_EQ(errorOf(await(manager.accessToken(90))), CorvaneError(CorvaneClientError::unauthorized()));
}
