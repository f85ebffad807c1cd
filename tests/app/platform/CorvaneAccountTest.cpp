// ctest-labels: course-account
#include "app/platform/CorvaneAccount.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneReply.h"
#include "platform/clock/VirtualClock.h"
#include "platform/concurrency/Handoff.h"

#include "support/Await.h"
#include "support/FakeCorvaneServer.h"
#include "support/FakeSignInBrowser.h"
#include "support/MemoryTokenVault.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

using namespace velmora;
using namespace velmora::test;

namespace {

// An upper bound in milliseconds, not a delay: the waits given it return as soon as their
// condition holds or the child process ends.
constexpr int patienceMs = 20000;

// Expected texts are looked up in the language of the current run, so the comparisons hold
// whatever language the machine is set to.
QString text(const char* key)
{
    return CorvaneL10n::t(QLatin1String(key), CorvaneLanguage::current());
}

class StubStream : public CorvanePublishStream {
public:
    // Reports the end of the stream through the inherited finish(). An empty optional means the
    // stream ended without an error.
    void end(const std::optional<CorvaneError>& error) { finish(error); }
};

// The account's publisher in these tests: its streams end when the test says so.
class StubPublisher : public CorvanePublisherLink {
public:
    // The caller owns the returned stream. The stub keeps only a raw pointer to it, which a later
    // publish() overwrites.
    std::unique_ptr<CorvanePublishStream> publish(const CorvanePublishRequest&) override
    {
        auto stream = std::make_unique<StubStream>();
        // This must come before the return, which moves the stream out and leaves the local
        // pointer null.
        last = stream.get();
        return stream;
    }
    // Counts the call and answers false without ever suspending, so awaiting it cannot hold up a
    // sign-out.
    QCoro::Task<bool> cancel() override
    {
        ++cancels;
        co_return false;
    }

    // Not owned: it dangles once the caller of publish() drops the stream, so use it only while
    // that stream is still held.
    StubStream* last = nullptr;
    int cancels = 0;
};

// A vault whose first read answers only when the test lets it.
class DeferredVault final : public CorvaneTokenVault {
public:
    explicit DeferredVault(CorvaneTokenVault& inner)
        : m_inner(inner)
    {
    }
    QCoro::Task<Result<std::optional<QByteArray>, CorvaneCredentialError>> load() override
    {
        // Only the first read waits: a handoff wakes one waiting task, and a later read (the
        // sign-out's) would take the first one's place and leave it waiting for ever.
        if (std::exchange(m_first, false)) {
            // The test gives through the member while the coroutine waits on this local copy, so
            // both have to refer to the same handoff.
            const Handoff<bool> answer = released;
            co_await answer;
        }
        // Reached after the wait, this goes through `this` to the inner vault. Both must therefore
        // still exist when the first read resumes, which is why the tests let that read end before
        // the vault goes out of scope.
        co_return co_await m_inner.load();
    }
    // Writes and deletions are passed straight on, even while the first read is still waiting.
    QCoro::Task<Result<void, CorvaneCredentialError>> save(QByteArray data) override
    {
        return m_inner.save(std::move(data));
    }
    QCoro::Task<Result<void, CorvaneCredentialError>> remove() override { return m_inner.remove(); }

    Handoff<bool> released;

private:
    // Held by reference, so the wrapped vault must outlive this one.
    CorvaneTokenVault& m_inner;
    // Cleared by the exchange before the wait begins, so a second load() that arrives during the
    // wait already goes straight through.
    bool m_first = true;
};

// The fixed strings let a test recognise this token later, for instance as "Bearer stored-access"
// in a request header. With the default lifetime, a token issued three days before the clock's
// time counts as expired.
CorvaneOAuthToken tokenIssuedAt(const QDateTime& issued, qint64 lifetime = 3600)
{
    return { QStringLiteral("stored-access"), QStringLiteral("stored-refresh"), QStringLiteral("Bearer"), lifetime,
        QStringLiteral("apps"), issued };
}

// The members are public because the case tables hold lambdas that reach them through a
// CorvaneAccountTest reference, which protected access would refuse. The account is declared last
// and so destroyed first, before the session, vault, gate and clock it was built with.
class CorvaneAccountTest : public ::testing::Test {
public:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // listening server.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    CorvaneAccount& make(CorvaneRedirectMode mode = CorvaneRedirectMode::Loopback) { return make(vault, mode); }
    CorvaneAccount& make(CorvaneTokenVault& store, CorvaneRedirectMode mode = CorvaneRedirectMode::Loopback)
    {
        CorvaneConfiguration configuration = server.configuration();
        configuration.redirectMode = mode;
        // Destroys the old account before the new one is built. The assignment alone would
        // construct the new one first and have both alive at once over the same vault and gate.
        account.reset();
        account = std::make_unique<CorvaneAccount>(
            configuration, session, store, gate, clock,
            [this](CorvaneAPIClient&, CorvaneCredentialManager&) {
                auto made = std::make_unique<StubPublisher>();
                // The account takes ownership of the publisher. This raw pointer is good only
                // until the account is reset or make() runs again, and the same holds for the
                // reference make() returns.
                publisher = made.get();
                return made;
            },
            browser.opener());
        return *account;
    }

    // Sets the vault's content directly instead of going through save(), so it works whatever save
    // failure a test has set up.
    void storeToken(const CorvaneOAuthToken& token) { vault.stored = token.toBytes(); }

    // Answers nothing both for an empty vault and for bytes that do not decode, so a test that
    // needs to tell the two apart must look at vault.stored itself.
    std::optional<CorvaneOAuthToken> storedToken() const
    {
        if (!vault.stored)
            return std::nullopt;
        const auto token = CorvaneReply::decode<CorvaneOAuthToken>(*vault.stored, clock.now());
        return token ? std::optional(token.value()) : std::nullopt;
    }

    VirtualClock clock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, clock };
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    FakeSignInBrowser browser { server };
    StubPublisher* publisher = nullptr;
    std::unique_ptr<CorvaneAccount> account;
};

using Kind = CorvaneAccountState::Kind;

} // namespace

TEST_F(CorvaneAccountTest, FirstStateComesFromTheStoreWithoutWaitingForIt)
{
    // An expired record still counts as signed in, so expiry is not judged at this point. A record
    // that cannot be decoded or loaded ends as signed out, not as an error.
    const struct {
        const char* name;
        std::function<void(CorvaneAccountTest&)> prepare;
        Kind expected;
    } cases[] = {
        { "a record", [](CorvaneAccountTest& t) { t.storeToken(tokenIssuedAt(t.clock.now())); }, Kind::SignedIn },
        { "an expired record", [](CorvaneAccountTest& t) { t.storeToken(tokenIssuedAt(t.clock.now().addDays(-3))); },
            Kind::SignedIn },
        { "nothing", [](CorvaneAccountTest&) {}, Kind::SignedOut },
        { "a record that does not decode", [](CorvaneAccountTest& t) { t.vault.stored = QByteArray("{\"access"); },
            Kind::SignedOut },
        { "a store that refuses",
            [](CorvaneAccountTest& t) {
                // A good token is stored on purpose: only the refused load can then explain the
                // signed-out result.
                t.storeToken(tokenIssuedAt(t.clock.now()));
                t.vault.failLoads = 4;
            },
            Kind::SignedOut },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The vault is shared by all the cases, so whatever the previous one left has to be
        // cleared first.
        vault.stored.reset();
        vault.failLoads.reset();
        c.prepare(*this);
        DeferredVault deferred(vault);
        CorvaneAccount& made = make(deferred);
        // The spy is attached after construction and counts only later changes. The state at
        // construction is checked by reading it directly.
        QSignalSpy changes(&made, &CorvaneAccount::stateChanged);
        // The read is still held back here, so the account must already answer with a state of its
        // own instead of blocking.
        EXPECT_EQ(made.state(), CorvaneAccountState::signedOut());
        deferred.released.give(true);
        // Runs the event loop so that the resumed read, and anything it posts, is finished before
        // the state is checked.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(made.state().kind(), c.expected);
        EXPECT_EQ(made.state().name(), std::nullopt);
        // Going from signed out to signed out is no change and must emit nothing, while a found
        // record emits exactly once.
        EXPECT_EQ(changes.size(), c.expected == Kind::SignedOut ? 0 : 1);
        // The account is a fixture member and would outlive the vault declared in this loop, so it
        // has to go first.
        account.reset();
    }

    // A sign-out begun before the store answers wins over its answer.
    storeToken(tokenIssuedAt(clock.now()));
    DeferredVault deferred(vault);
    CorvaneAccount& made = make(deferred);
    // The account's own read has already used up the one deferred wait, so the sign-out's read is
    // not held back. The stored token is valid and would give a signed-in state if the late answer
    // were allowed to count.
    auto signingOut = made.signOut();
    deferred.released.give(true);
    await(std::move(signingOut));
    EXPECT_EQ(made.state(), CorvaneAccountState::signedOut());
    EXPECT_EQ(vault.stored, std::nullopt);
    // The first read, answered meanwhile, ends before the account and its vault go.
    QTest::qWait(0);
    account.reset();
}

TEST_F(CorvaneAccountTest, SignInOutcomesShowInTheState)
{
    // Each case starts with this record in the vault, which shows whether a failed sign-in leaves
    // an existing token alone.
    const CorvaneOAuthToken old = tokenIssuedAt(clock.now());
    const struct {
        const char* name;
        std::function<void(CorvaneAccountTest&)> prepare;
        CorvaneAccountState expected;
        bool replacesRecord;
    } cases[] = {
        { "signed in", [](CorvaneAccountTest&) {}, CorvaneAccountState::signedIn(), true },
        { "denied in the browser", [](CorvaneAccountTest& t) { t.browser.denial = QStringLiteral("access_denied"); },
            CorvaneAccountState::error(text("corvane.oauth.access_denied")), false },
        { "another denial", [](CorvaneAccountTest& t) { t.browser.denial = QStringLiteral("server_error"); },
            CorvaneAccountState::error(CorvaneL10n::t(
                QStringLiteral("corvane.oauth.denied"), CorvaneLanguage::current(), QStringLiteral("server_error"))),
            false },
        { "no browser", [](CorvaneAccountTest& t) { t.browser.opens = false; },
            CorvaneAccountState::error(text("corvane.oauth.browser_failed")), false },
        { "the store refuses the token", [](CorvaneAccountTest& t) { t.vault.failSaves = 4; },
            CorvaneAccountState::error(CorvaneCredentialError::keychain(4).description()), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the browser and vault back to working order, because the case before may have
        // switched a failure on.
        browser.denial.reset();
        browser.opens = true;
        vault.failSaves.reset();
        storeToken(old);
        CorvaneAccount& made = make();
        // The plain memory vault answers at once, so the stored record already shows when make()
        // returns, with no turn of the event loop.
        ASSERT_EQ(made.state().kind(), Kind::SignedIn);
        // Applied after construction, so the failure hits the sign-in and not the account's first
        // read.
        c.prepare(*this);
        QList<CorvaneAccountState> seen;
        // The slot refers to locals of this iteration. Resetting the account at the end of the
        // loop body cuts the connection before they go.
        QObject::connect(&made, &CorvaneAccount::stateChanged, [&] { seen.append(made.state()); });
        await(made.signIn());
        // Lets the fake browser finish its side, so nothing of this sign-in runs on into the next
        // case.
        await(browser.idle());
        // The whole sequence is compared, so an extra state in between would fail. A failed
        // sign-in ends in the error state even though the old record is still stored.
        EXPECT_EQ(seen, (QList<CorvaneAccountState> { CorvaneAccountState::signingIn(), c.expected }));
        EXPECT_EQ(made.oauth(), nullptr);
        if (c.replacesRecord) {
            ASSERT_TRUE(storedToken());
            EXPECT_EQ(storedToken()->accessToken, browser.issuedAccessToken);
        } else {
            EXPECT_EQ(storedToken(), old);
        }
        // A sign-out always ends signed out.
        await(made.signOut());
        EXPECT_EQ(made.state(), CorvaneAccountState::signedOut());
        account.reset();
    }
}

TEST_F(CorvaneAccountTest, ASecondSignInOpensNoSecondBrowserAndCancelShowsItsText)
{
    // The browser opens but does not follow the sign-in through, which leaves the first attempt
    // pending for as long as the test needs.
    browser.follows = false;
    CorvaneAccount& made = make();
    // The task runs up to its first wait as soon as it is called, so oauth() is already set on the
    // next line. Keeping it in a variable lets the test await it after the cancel.
    auto first = made.signIn();
    ASSERT_NE(made.oauth(), nullptr);
    // This returns while the first attempt is still pending. If it joined that attempt instead,
    // the await would not end, since nothing has cancelled it yet.
    await(made.signIn());
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(made.state(), CorvaneAccountState::signingIn());

    made.oauth()->cancel();
    await(std::move(first));
    EXPECT_EQ(made.state(), CorvaneAccountState::error(text("corvane.connect.cancelled")));
    EXPECT_EQ(made.oauth(), nullptr);
}

namespace {

// Qt reads the language variables once per process: the language cases run this program again
// with the variable below set; it then cancels one sign-in, prints the state's text and ends.
const char* const reportCancelText = "VELMORA_REPORT_CANCELLED_SIGN_IN";
// The initialiser runs before main(), so the child process prints its text and exits without
// starting any test. An ordinary run finds the variable unset and goes on to the tests.
[[maybe_unused]] const bool reportsCancelText = [] {
    if (!qEnvironmentVariableIsSet(reportCancelText))
        return false;
    int argc = 1;
    // QCoreApplication keeps references to argc and argv, so they are locals that outlive it, and
    // the name is a writable array because argv takes char pointers.
    char name[] = "account";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    VirtualClock clock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session(network, clock);
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    // The opener claims success but opens nothing, so the sign-in stays pending until it is
    // cancelled below.
    CorvaneAccount account(
        server.configuration(), session, vault, gate, clock,
        [](CorvaneAPIClient&, CorvaneCredentialManager&) { return std::make_unique<StubPublisher>(); },
        [](const QUrl&) { return true; });
    auto signingIn = account.signIn();
    account.oauth()->cancel();
    await(std::move(signingIn));
    std::fputs(account.state().errorText().toUtf8().constData(), stdout);
    // _Exit does not flush stdio buffers, so without this the parent could read an empty answer.
    std::fflush(stdout);
    std::_Exit(0);
}();

// Starts this same test program as a child under the given language and returns what it printed.
// The parent cannot simply change its own variables, because Qt has already read them.
QString cancelTextUnder(const QString& language)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each of these can influence the language, so the machine's own settings are removed before
    // the wanted one goes in.
    for (const char* name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANGUAGE"), language);
    // Only the presence of the variable is tested, so the value does not matter.
    environment.insert(QLatin1String(reportCancelText), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    // Also taken when the child could not be started. The marker matches none of the expected
    // texts, so the equality checks fail on it.
    if (!child.waitForFinished(patienceMs))
        return QStringLiteral("<no answer>");
    return QString::fromUtf8(child.readAllStandardOutput());
}

} // namespace

TEST_F(CorvaneAccountTest, CancelledSignInReadsInThePlatformLanguage)
{
    // The Swedish text is written out instead of looked up, so a wrong or missing translation
    // cannot match itself.
    EXPECT_EQ(cancelTextUnder(QStringLiteral("sv_SE")), QString::fromUtf8("Inloggningen avbröts."));
    EXPECT_EQ(cancelTextUnder(QStringLiteral("en_GB")),
        CorvaneL10n::t(QStringLiteral("corvane.connect.cancelled"), QStringLiteral("en")));
    // Guards against a lookup that ignores the language: the Swedish text must not come back for
    // English.
    EXPECT_NE(cancelTextUnder(QStringLiteral("en_GB")), QString::fromUtf8("Inloggningen avbröts."));
}

TEST_F(CorvaneAccountTest, SignOutDeletesTheRecordEvenWhenThePlatformIsGone)
{
    storeToken(tokenIssuedAt(clock.now()));
    CorvaneAccount& made = make();
    ASSERT_EQ(made.state().kind(), Kind::SignedIn);
    // Closed only after the account has signed in, so the sign-out is the step that finds the
    // server gone.
    server.close();
    await(made.signOut());
    EXPECT_EQ(vault.stored, std::nullopt);
    EXPECT_EQ(made.state(), CorvaneAccountState::signedOut());
    // The notice is the "local only" text with the offline error's description filled in: the
    // record is gone here although the server could not be told.
    EXPECT_EQ(made.lastNotice(),
        CorvaneL10n::t(QStringLiteral("corvane.disconnect.local_only"), CorvaneLanguage::current(),
            CorvaneClientError::offline().description()));
    // The sign-out also cancels publishing through the account's publisher, exactly once.
    EXPECT_EQ(publisher->cancels, 1);

    // With nothing stored there is nothing to say; a new sign-in clears the notice.
    await(made.signOut());
    // The notice from the first sign-out must not linger after a second one that had nothing to
    // delete.
    EXPECT_EQ(made.lastNotice(), std::nullopt);
}

TEST_F(CorvaneAccountTest, WorkspacesKeepTheServersOrderAndLeaveOutThoseThatTakeNothing)
{
    storeToken(tokenIssuedAt(clock.now()));
    CorvaneAccount& made = make();
    // The order matches neither the names nor the ids: by name Alfa would come first, and by id
    // too. Beta has no capabilities and drops out, while Delta stays because one true capability
    // is enough beside a false one.
    server.enqueue("GET", FakeCorvaneServer::apiPath(QStringLiteral("workspaces")),
        FakeReply::json(200, R"({"version": 1, "workspaces": [
            {"id": "00000000-0000-0000-0000-00000000000C", "name": "Zeta", "capabilities": {"course_lesson_video": true}},
            {"id": "00000000-0000-0000-0000-00000000000B", "name": "Beta", "capabilities": {}},
            {"id": "00000000-0000-0000-0000-00000000000A", "name": "Alfa", "capabilities": {"course_draft_attachment": true}},
            {"id": "00000000-0000-0000-0000-00000000000D", "name": "Delta", "capabilities": {"course_draft_lesson": true, "course_lesson_video": false}}
        ]})"));
    const auto workspaces = await(made.workspaces());
    ASSERT_TRUE(workspaces) << workspaces.failure().detail.toStdString();
    QStringList names;
    for (const CorvaneWorkspace& workspace : workspaces.value())
        names.append(workspace.name);
    EXPECT_EQ(names, (QStringList { "Zeta", "Alfa", "Delta" }));
    const auto asked = server.requests("GET", FakeCorvaneServer::apiPath(QStringLiteral("workspaces")));
    ASSERT_EQ(asked.size(), 1);
    // The stored token was used as it was, with no renewal before the request.
    EXPECT_EQ(asked.first().header("Authorization"), "Bearer stored-access");
    EXPECT_EQ(made.state().kind(), Kind::SignedIn);
}

TEST_F(CorvaneAccountTest, TwoRefusalsEndTheSession)
{
    // Each call is wrapped in a coroutine that reduces its result to a bool, so calls with
    // different result types fit in one table.
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>(CorvaneAccount&)> call;
        QString path;
    } calls[] = {
        { "workspaces", [](CorvaneAccount& a) -> QCoro::Task<bool> { co_return (co_await a.workspaces()).ok(); },
            FakeCorvaneServer::apiPath(QStringLiteral("workspaces")) },
        { "destinations",
            [](CorvaneAccount& a) -> QCoro::Task<bool> {
                co_return (co_await a.destinations(QUuid(QStringLiteral("{00000000-0000-0000-0000-00000000000A}"))))
                    .ok();
            },
            FakeCorvaneServer::apiPath(QStringLiteral("destinations")) },
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        storeToken(tokenIssuedAt(clock.now()));
        CorvaneAccount& made = make();
        // Two refusals are queued because the first only leads to a renewal. It is the second,
        // given to the renewed token, that ends the session.
        server.enqueue("GET", c.path, FakeReply::json(401, R"({"code": "unauthorized"})"));
        server.enqueue("GET", c.path, FakeReply::json(401, R"({"code": "unauthorized"})"));
        EXPECT_FALSE(await(c.call(made)));
        // Asked once, renewed once, asked again with the renewed token.
        const auto asked = server.requests("GET", c.path);
        ASSERT_EQ(asked.size(), 2);
        EXPECT_NE(asked[0].header("Authorization"), asked[1].header("Authorization"));
        // The refused token is deleted as well, so the next start does not come up signed in with
        // it.
        EXPECT_EQ(vault.stored, std::nullopt);
        EXPECT_EQ(made.state(), CorvaneAccountState::error(text("corvane.error.unauthorized")));
        account.reset();
    }
}

TEST_F(CorvaneAccountTest, PublishRelayNotesOnlyALostSession)
{
    const struct {
        const char* name;
        std::optional<CorvaneError> error;
        std::optional<CorvaneAccountState> expected; // none: unchanged
    } cases[] = {
        { "invalid grant", CorvaneError(CorvaneClientError::invalidGrant()),
            CorvaneAccountState::error(text("corvane.error.invalid_grant")) },
        { "unauthorized", CorvaneError(CorvaneClientError::unauthorized()),
            CorvaneAccountState::error(text("corvane.error.unauthorized")) },
        { "offline", CorvaneError(CorvaneClientError::offline()), std::nullopt },
        { "finished", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeToken(tokenIssuedAt(clock.now()));
        CorvaneAccount& made = make();
        std::unique_ptr<CorvanePublishStream> stream
            = made.publish(CorvanePublishRequest { QStringLiteral("/films/take.mp4"), QUuid::createUuid(),
                CorvaneDestinationSelection::courseLessonVideo(
                    QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid(), std::nullopt),
                std::nullopt, std::nullopt, std::nullopt, std::nullopt, false });
        // The account hands on the publisher's own stream, not a wrapper, so ending `last` below
        // reaches the reader directly.
        ASSERT_EQ(stream.get(), publisher->last);
        // The reader hears of the end after the account has noted it.
        std::optional<CorvaneAccountState> stateWhenReaderHeard;
        // The outer optional tells whether the signal came at all, the inner one whether it
        // carried an error. A clean end is therefore a set outer value with nothing inside.
        std::optional<std::optional<CorvaneError>> heard;
        QObject::connect(stream.get(), &CorvanePublishStream::finished, [&](const std::optional<CorvaneError>& e) {
            heard = e;
            stateWhenReaderHeard = made.state();
        });
        // The signal is delivered during this call, so the checks follow without a turn of the
        // event loop.
        publisher->last->end(c.error);
        ASSERT_TRUE(heard);
        EXPECT_EQ(*heard, c.error);
        // The case table leaves the expected state empty for "offline" and "finished", which
        // stands for still signed in.
        EXPECT_EQ(made.state(), c.expected.value_or(CorvaneAccountState::signedIn()));
        EXPECT_EQ(stateWhenReaderHeard, made.state());
        account.reset();
    }
}

TEST_F(CorvaneAccountTest, SignOutDuringTheCodeExchangeWins)
{
    // Holds back the token answer long enough for the sign-out to run while the exchange is still
    // open.
    browser.grantDelayMs = 300;
    CorvaneAccount& made = make();
    auto signingIn = made.signIn();
    // The browser came back and the code is being exchanged, slowly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.count("POST", QStringLiteral("/oauth/token")) == 1; }, patienceMs));
    ASSERT_EQ(browser.grants, 1);
    await(made.signOut());
    EXPECT_EQ(made.state(), CorvaneAccountState::signedOut());

    // Only now does the late exchange finish. Its result must not bring the signed-in state back.
    await(std::move(signingIn));
    await(browser.idle());
    EXPECT_EQ(made.state(), CorvaneAccountState::signedOut());
    EXPECT_EQ(made.oauth(), nullptr);
    EXPECT_EQ(vault.stored, std::nullopt);
    // Zero saves means the token was never written at all, which is stricter than finding the
    // vault empty afterwards.
    EXPECT_EQ(vault.saves, 0);
    // The grant that arrived too late is revoked by its refresh token, so it does not stay valid
    // at the server after the user has signed out.
    EXPECT_EQ(server.revokedTokens(), QStringList { browser.issuedRefreshToken });
}
