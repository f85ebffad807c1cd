// ctest-labels: course-signin
#include "app/platform/CorvaneCallbackPage.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/platform/CorvaneLoopbackReceiver.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneOAuthAttempt.h"
#include "app/platform/CorvaneOAuthCoordinator.h"
#include "app/platform/CorvaneSchemeCallbackReceiver.h"
#include "platform/clock/VirtualClock.h"

#include "support/Await.h"
#include "support/FakeCorvaneServer.h"
#include "support/FakeSignInBrowser.h"
#include "support/QtPrinters.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

// A safety net for the event loop only: nothing here is measured against it.
constexpr int patienceMs = 20000;

// Looks the key up in the language this process runs in, so the tests below expect the same text
// as the receiver sends whether the machine is set to Swedish or English.
QString text(const char* key)
{
    return CorvaneL10n::t(QLatin1String(key), CorvaneLanguage::current());
}

// Gives an empty optional for an error that is not from the sign-in part. Comparing that with an
// expected kind makes the test fail cleanly, where reading the missing error would be undefined.
std::optional<CorvaneOAuthError::Kind> oauthKindOf(const CorvaneSignInError& error)
{
    const auto oauth = error.oauth();
    return oauth ? std::optional(oauth->kind()) : std::nullopt;
}

// A success gives an empty optional too, so a flow that unexpectedly succeeds also fails a
// comparison with a kind. The failure message then cannot tell a success from an error of another
// sort; check the result itself where that difference matters.
template<typename T> std::optional<CorvaneOAuthError::Kind> oauthKindOf(const CorvaneSignInResult<T>& result)
{
    return result ? std::nullopt : oauthKindOf(result.failure().kind);
}

// One answer of the loopback receiver as a plain socket client reads it.
struct RawAnswer {
    // Stays 0 when no status line was read, which is how the tests recognise a connection closed
    // without an answer.
    int status = 0;
    QByteArray head;
    QByteArray body;
    // True once the socket reached the unconnected state in time. It separates an answer that
    // ended with a close from one where the wait simply ran out.
    bool closed = false;

    // Compares without regard to letter case and includes the colon, so "Content" does not match
    // "Content-Type". Splitting at the line feed leaves a carriage return on each line, which
    // trimming removes. The first match counts, and a missing header gives an empty value, which
    // toInt() then reads as 0.
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith(name.toLower() + ':'))
                return trimmed.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// Sends `request` in `parts` (then shuts the sending side when `endsEarly`) and reads until the
// receiver closes its side.
RawAnswer ask(quint16 port, const QList<QByteArray>& parts, bool endsEarly = false)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, patienceMs))
        return {};
    for (const QByteArray& part : parts) {
        socket.write(part);
        socket.flush();
        // Gives the event loop a turn between the parts, so the receiver has a chance to read one
        // piece before the next is written. Without it the parts would tend to arrive as a single
        // read and the test of split requests would show little.
        QTest::qWait(0);
    }
    // Shuts just the sending half, through the native descriptor. Closing the whole socket from
    // here would make it impossible to tell whether the receiver closes its own side, or answers
    // first.
    if (endsEarly)
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    QByteArray received;
    // Drains the socket on every poll, and once more afterwards, because the last bytes can arrive
    // together with the close.
    const bool closed = QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        patienceMs);
    received += socket.readAll();
    RawAnswer answer;
    answer.closed = closed;
    // The first blank line parts head from body; without one the body stays empty. The status is
    // the second word of the head, so "HTTP/1.1 400 Bad Request" gives 400, and a head of fewer
    // than two words gives 0.
    const qsizetype end = received.indexOf("\r\n\r\n");
    answer.head = received.left(end);
    answer.body = end < 0 ? QByteArray() : received.mid(end + 4);
    const QList<QByteArray> status = answer.head.split(' ');
    answer.status = status.size() > 1 ? status[1].toInt() : 0;
    return answer;
}

RawAnswer ask(quint16 port, const QByteArray& request)
{
    return ask(port, QList<QByteArray> { request });
}

// Puts the target in exactly as given, with no encoding or checking, so that a caller can send
// absolute addresses, raw markup or bytes that are not UTF-8. The closing blank line completes the
// head.
QByteArray get(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

// Waits until the connection attempt has either worked or failed, then insists on the refusal
// error. A time-out or another network error gives false, so true really means that nothing
// listens on the port.
bool refuses(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool settled = QTest::qWaitFor(
        [&] {
            return socket.state() == QAbstractSocket::ConnectedState
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        patienceMs);
    return settled && socket.state() == QAbstractSocket::UnconnectedState
        && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// A byte source that hands out the given draws in order and records the counts asked for.
struct FixedBytes {
    QList<QByteArray> draws;
    // Shared with the function that source() returns, so the counts can still be read from this
    // object after the attempt has been made.
    std::shared_ptr<QList<qsizetype>> asked = std::make_shared<QList<qsizetype>>();

    // The draws are copied once per source and then held by a shared pointer, so copies of the
    // returned function go on where the last one stopped instead of starting over. A draw longer
    // than asked is cut, a shorter one is passed on short, and an empty list stands for a failing
    // source; the last two let a test play both kinds of failure.
    CorvaneOAuthAttempt::RandomBytes source() const
    {
        auto remaining = std::make_shared<QList<QByteArray>>(draws);
        return [remaining, asked = asked](qsizetype count) -> std::optional<QByteArray> {
            asked->append(count);
            if (remaining->isEmpty())
                return std::nullopt;
            return remaining->takeFirst().left(count);
        };
    }
};

// The octets and verifier of RFC 7636, appendix B, and the challenge it gives.
const QByteArray rfcOctets = QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b58055853848d79");
// Unpadded base64url: 32 octets are 256 bits, and at 6 bits a character that takes 43 characters.
// The secure attempts below are checked for the same length.
const QString rfcVerifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
// The SHA-256 digest is taken over the 43 characters of the verifier, not over the 32 octets
// behind it, and is then written in base64url.
const QString rfcChallenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

// Gives the bytes 0, 1, 2 and so on. They all differ, so a byte that is dropped or moved shows in
// the encoded text: 00 01 02 becomes "AAEC", the start of the state expected below.
QByteArray counting(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(i));
    return bytes;
}

// Everything but the base address stays as in production, including the client ID and scopes that
// the expected authorise address spells out.
CorvaneConfiguration configurationAt(const QUrl& base)
{
    CorvaneConfiguration configuration = CorvaneConfiguration::production();
    configuration.baseURL = base;
    return configuration;
}

} // namespace

// Pins the order and size of the draws as well as the encoding. The loopback route draws 8 bytes
// for the last path segment, 32 for the state and 32 for the verifier; swapping two draws in
// make() would change the values expected here even though a random attempt would still look
// right.
TEST(CorvaneOAuthAttemptTest, FixedBytesGiveTheGoldenAttempt)
{
    // The first draw is chosen to hit both characters in which base64url differs from plain
    // base64. Bytes fb ff fb split into the 6-bit values 62, 63, 63, 59, which read "-__7"; ff fb
    // ff gives "__v_" and the remaining fb ff gives "-_8" without padding. Together they are the
    // 11 characters at the end of the redirect address.
    const FixedBytes bytes { { QByteArray::fromHex("fbfffbfffbfffbff"), counting(32), rfcOctets } };
    const auto attempt = CorvaneOAuthAttempt::make(quint16(49152), bytes.source());
    ASSERT_TRUE(attempt);
    EXPECT_EQ(*bytes.asked, (QList<qsizetype> { 8, 32, 32 }));
    EXPECT_EQ(attempt->redirectURI, QStringLiteral("http://127.0.0.1:49152/velmora/oauth/-__7__v_-_8"));
    EXPECT_EQ(attempt->state, QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"));
    EXPECT_EQ(attempt->verifier, rfcVerifier);
    EXPECT_EQ(attempt->challenge, rfcChallenge);
    EXPECT_EQ(CorvaneOAuthAttempt::s256Challenge(rfcVerifier), rfcChallenge);

    // The scheme route draws only the state and the verifier.
    const FixedBytes schemeBytes { { counting(32), rfcOctets } };
    // This overload takes the redirect address as it is. A custom scheme has no port and no random
    // path segment, which leaves the state to tie the callback to the attempt.
    const auto scheme = CorvaneOAuthAttempt::make(QStringLiteral("velmora://oauth/callback"), schemeBytes.source());
    ASSERT_TRUE(scheme);
    EXPECT_EQ(*schemeBytes.asked, (QList<qsizetype> { 32, 32 }));
    EXPECT_EQ(scheme->redirectURI, QStringLiteral("velmora://oauth/callback"));
    EXPECT_EQ(scheme->challenge, rfcChallenge);

    // A source that fails, or gives too little, fails the attempt.
    for (const FixedBytes& failing : { FixedBytes { { QByteArray(8, 'x'), counting(32) } },
             FixedBytes { { QByteArray(8, 'x'), counting(32), counting(31) } } })
        EXPECT_EQ(
            oauthKindOf(CorvaneSignInError(CorvaneOAuthAttempt::make(quint16(2000), failing.source()).failure().kind)),
            CorvaneOAuthError::Kind::RandomGenerationFailed);
}

// Uses the default random source, so it checks form and freshness instead of fixed values. State,
// verifier and challenge each come from 32 bytes and therefore have 43 characters, and the path
// segment from 8 bytes has 11.
TEST(CorvaneOAuthAttemptTest, SecureAttemptsAreUrlSafeAndFresh)
{
    const QRegularExpression urlSafe43(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const auto first = CorvaneOAuthAttempt::make(quint16(50000));
    const auto second = CorvaneOAuthAttempt::make(quint16(50000));
    ASSERT_TRUE(first && second);
    for (const QString& value : { first->state, first->verifier, first->challenge })
        EXPECT_TRUE(urlSafe43.match(value).hasMatch()) << value.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:50000/velmora/oauth/[A-Za-z0-9_-]{11}$"))
                    .match(first->redirectURI)
                    .hasMatch());
    EXPECT_EQ(first->challenge, CorvaneOAuthAttempt::s256Challenge(first->verifier));
    EXPECT_NE(first->state, second->state);
    EXPECT_NE(first->verifier, second->verifier);
    // Both attempts use port 50000, so a difference here can only come from the random path
    // segment.
    EXPECT_NE(first->redirectURI, second->redirectURI);
}

// The base address carries a path and a stale query on purpose: the expected address shows that
// both are replaced, not extended.
TEST(CorvaneOAuthAttemptTest, AuthorizeAddressCarriesTheEightItemsInOrder)
{
    const FixedBytes bytes { { QByteArray::fromHex("fbfffbfffbfffbff"), counting(32), rfcOctets } };
    const auto attempt = CorvaneOAuthAttempt::make(quint16(49152), bytes.source());
    ASSERT_TRUE(attempt);
    const auto address
        = attempt->authorizeURL(configurationAt(QUrl(QStringLiteral("https://corvane.example/?stale=1"))), "en");
    ASSERT_TRUE(address);
    // Compared in fully encoded form, as the browser would send it. Colons and slashes may stand
    // as they are in a query, so the redirect address stays readable, while the spaces between the
    // scopes must become %20 and not a plus sign.
    EXPECT_EQ(address->toString(QUrl::FullyEncoded),
        QStringLiteral("https://corvane.example/oauth/authorize?response_type=code&client_id=velmora-mac"
                       "&redirect_uri=http://127.0.0.1:49152/velmora/oauth/-__7__v_-_8"
                       "&state=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"
                       "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
                       "&scope=apps%20app:velmora%20offline_access&ui_locales=en"));

    // A value that would break the query is encoded, not spliced in.
    CorvaneConfiguration odd = configurationAt(QUrl(QStringLiteral("https://corvane.example")));
    // Each special character here would do harm if left alone: "&" starts a new item, "=" splits
    // name from value, "+" is read as a space by many servers, and "#" would cut off the rest of
    // the query as a fragment.
    odd.clientID = QStringLiteral("a&b=c+d#e");
    const auto encoded = attempt->authorizeURL(odd, "sv");
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->toString(QUrl::FullyEncoded).contains(QLatin1String("client_id=a%26b%3Dc%2Bd%23e&")));
    // Still eight items after parsing, so the odd client ID did not add one of its own.
    EXPECT_EQ(QUrlQuery(*encoded).queryItems(QUrl::FullyDecoded).size(), 8);

    // The browser is never sent to a plain-http host on the network, nor to no host at all.
    for (const char* base : { "http://corvane.example", "", "ftp://corvane.example" })
        EXPECT_EQ(oauthKindOf(CorvaneSignInError(
                      attempt->authorizeURL(configurationAt(QUrl(QLatin1String(base))), "sv").failure().kind)),
            CorvaneOAuthError::Kind::InvalidAuthorizeURL)
            << base;
}

TEST(CorvaneOAuthAttemptTest, CallbacksAreJudgedByAddressStateErrorAndCode)
{
    // Built by hand instead of through make(), with a one-letter state, so that the callback
    // addresses in the table stay readable. The state and the redirect address are the two fields
    // the table varies against.
    CorvaneOAuthAttempt loopback;
    loopback.state = QStringLiteral("S");
    loopback.redirectURI = QStringLiteral("http://127.0.0.1:4321/velmora/oauth/tok");
    CorvaneOAuthAttempt scheme = loopback;
    scheme.redirectURI = QStringLiteral("velmora://oauth/callback");

    using Kind = CorvaneOAuthError::Kind;
    const struct {
        const CorvaneOAuthAttempt* attempt;
        const char* callback;
        std::optional<Kind> error; // none: the code below
        const char* codeOrDenial;
    } cases[] = {
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?code=C1&state=S", {}, "C1" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?state=S&code=a%20b%2Bc", {}, "a b+c" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?state=S&state=T&code=C", {}, "C" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?state=T&state=S&code=C", Kind::StateMismatch, "" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?code=C", Kind::StateMismatch, "" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?code=C&state=s", Kind::StateMismatch, "" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?error=access_denied&code=C&state=S",
            Kind::AuthorizationDenied, "access_denied" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?error=&code=C&state=S", {}, "C" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok?code=&state=S", Kind::MissingCode, "" },
        { &loopback, "http://127.0.0.1:4322/velmora/oauth/tok?code=C&state=S", Kind::InvalidCallback, "" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/tok/?code=C&state=S", Kind::InvalidCallback, "" },
        { &loopback, "http://127.0.0.1:4321/velmora/oauth/Tok?code=C&state=S", Kind::InvalidCallback, "" },
        { &loopback, "http://localhost:4321/velmora/oauth/tok?code=C&state=S", Kind::InvalidCallback, "" },
        { &scheme, "VELMORA://OAUTH/callback?code=C&state=S", {}, "C" },
        { &scheme, "velmora://oauth/Callback?code=C&state=S", Kind::InvalidCallback, "" },
        { &scheme, "velmora://oauth:99/callback?code=C&state=S", Kind::InvalidCallback, "" },
        { &scheme, "velmora://oauth/callback?error=server_error&state=S", Kind::AuthorizationDenied, "server_error" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callback);
        const QUrl callback(QLatin1String(c.callback));
        const auto code = c.attempt->validatedCode(callback);
        if (!c.error) {
            ASSERT_TRUE(code);
            EXPECT_EQ(code.value(), QLatin1String(c.codeOrDenial));
            EXPECT_TRUE(c.attempt->accepts(callback));
            continue;
        }
        ASSERT_FALSE(code);
        EXPECT_EQ(code.failure().kind.kind(), *c.error);
        // Errors other than a denial carry no code, so their rows expect empty text here.
        EXPECT_EQ(code.failure().kind.deniedCode(), QLatin1String(c.codeOrDenial));
        // accepts() is looser than validatedCode(): it asks whether the callback belongs to this
        // attempt, not whether it succeeded. A denial or a missing code is thus accepted and ends
        // the wait at once, while a wrong address or state leaves the receiver waiting for the
        // right one.
        EXPECT_EQ(c.attempt->accepts(callback), *c.error != Kind::InvalidCallback && *c.error != Kind::StateMismatch);
    }
}

class CorvaneLoopbackReceiverTest : public ::testing::Test {
protected:
    // The receiver must start before the attempt is made, because the redirect address contains
    // the port that start() reports. Tests that replace the receiver call this again, so that
    // port, attempt and path all match the new one.
    void SetUp() override
    {
        const auto started = await(receiver->start());
        ASSERT_TRUE(started);
        port = started.value();
        // Ports below 1024 are reserved for privileged programs on many systems.
        ASSERT_GE(port, 1024);
        const auto made = CorvaneOAuthAttempt::make(port);
        ASSERT_TRUE(made);
        attempt = made.value();
        path = QUrl(attempt.redirectURI).path().toLatin1();
    }

    // Both conditions hold their own copy of the attempt, since a later SetUp() overwrites the
    // member. The first decides whether a request ends the wait, the second whether the page
    // reports success; a denial passes the first and fails the second. QCoro starts a task at
    // once, so the receiver is already waiting when this returns, before anyone awaits the result.
    QCoro::Task<CorvaneSignInResult<QUrl>> wait(Clock::Duration timeout = seconds(900))
    {
        const CorvaneOAuthAttempt copy = attempt;
        return receiver->waitForCallback(
            timeout, [copy](const QUrl& url) { return copy.accepts(url); },
            [copy](const QUrl& url) { return copy.validatedCode(url).ok(); });
    }

    QByteArray callbackTarget(const QByteArray& query) const { return path + '?' + query; }
    // The state can be put in without percent-encoding because base64url uses just letters,
    // digits, "-" and "_".
    QByteArray rightTarget() const { return callbackTarget("code=C&state=" + attempt.state.toLatin1()); }

    // Declared before the receiver, which works on this clock, so that it is destroyed after it.
    VirtualClock clock;
    // Held by pointer so that a test can destroy or replace the receiver halfway through. One
    // receiver serves a single wait, so a second round needs a new one.
    std::unique_ptr<CorvaneLoopbackReceiver> receiver = std::make_unique<CorvaneLoopbackReceiver>(clock);
    quint16 port = 0;
    CorvaneOAuthAttempt attempt;
    QByteArray path;
};

TEST_F(CorvaneLoopbackReceiverTest, EverythingButTheCallbackGetsTheFixedRefusalWhileTheWaitGoesOn)
{
    // Before anyone waits, even the right callback is refused.
    const RawAnswer early = ask(port, get(rightTarget()));
    EXPECT_EQ(early.status, 400);

    auto waiting = wait();
    const QByteArray right = rightTarget();
    // Apart from the site icon, the rows start from the right path and spoil one thing, so a
    // refusal can be traced to that rule. The padded row adds 17000 bytes, which takes the head
    // past 16384. The script row checks that nothing from the query is repeated: the answer has to
    // equal the fixed text byte for byte.
    const struct {
        const char* name;
        QList<QByteArray> parts;
    } refused[] = {
        { "site icon", { get("/favicon.ico") } },
        { "POST", { "POST " + right + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n" } },
        { "lower-case get", { "get " + right + " HTTP/1.1\r\nHost: x\r\n\r\n" } },
        { "absolute form", { get("http://127.0.0.1:" + QByteArray::number(port) + right) } },
        { "authority-like target", { get("//127.0.0.1" + right) } },
        { "wrong state", { get(callbackTarget("code=C&state=" + attempt.state.toLatin1() + "x")) } },
        { "no request target", { "GET\r\n\r\n" } },
        { "not UTF-8", { get(right + "\xff\xfe") } },
        { "more than 16 KiB", { get(right + "&pad=" + QByteArray(17000, 'a')) } },
        { "query value in the page", { get(callbackTarget("state=<script>alert(1)</script>")) } },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const RawAnswer answer = ask(port, c.parts);
        EXPECT_EQ(answer.status, 400);
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.body, text("corvane.callback.ignored").toUtf8());
        EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(answer.header("Content-Length").toInt(), answer.body.size());
        EXPECT_EQ(answer.header("Connection"), "close");
        // Checked after every refusal, because a stray request that stopped the listener would
        // leave the real callback with nowhere to go.
        EXPECT_TRUE(receiver->isListening());
    }

    // A client that ends its side before its head is complete is closed without an answer.
    for (const QList<QByteArray>& parts :
        { QList<QByteArray> {}, QList<QByteArray> { "GET " + right + " HTTP/1.1\r\nHost:" } }) {
        // One client sends nothing at all, the other stops in the middle of a header. Neither has
        // a complete request to judge, so status 0, meaning no bytes of an answer, is what is
        // expected.
        const RawAnswer cut = ask(port, parts, true);
        EXPECT_TRUE(cut.closed);
        EXPECT_EQ(cut.status, 0);
    }

    // A request line that arrives in pieces is read to the end of its head, then answered.
    const RawAnswer accepted
        = ask(port, { "GET " + right.left(10), right.mid(10) + " HTTP/1.1\r\n", "Host: x\r\n\r\n" });
    EXPECT_EQ(accepted.status, 200);
    const auto callback = await(std::move(waiting));
    ASSERT_TRUE(callback);
    // The address is put together from the receiver's own host and port plus the request target.
    // The request said "Host: x", and none of that may show up in the result.
    EXPECT_EQ(callback->toString(QUrl::FullyEncoded),
        QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(right));
    EXPECT_FALSE(receiver->isListening());
    EXPECT_TRUE(refuses(port));
}

TEST_F(CorvaneLoopbackReceiverTest, TheCallbackPageIsCountedInUtf8AndSaysHowItWent)
{
    for (const bool denied : { false, true }) {
        SCOPED_TRACE(denied ? "denied" : "signed in");
        if (denied) {
            // The first round used up its receiver. The new one listens on its own port, so
            // SetUp() has to run again before a callback target is built.
            receiver = std::make_unique<CorvaneLoopbackReceiver>(clock);
            SetUp();
        }
        auto waiting = wait();
        const QByteArray query = denied ? "error=access_denied&state=" + attempt.state.toLatin1()
                                        : "code=C&state=" + attempt.state.toLatin1();
        const RawAnswer answer = ask(port, get(callbackTarget(query)));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(answer.header("Cache-Control"), "no-store");
        EXPECT_EQ(answer.header("Connection"), "close");
        EXPECT_EQ(answer.header("Content-Length").toInt(), answer.body.size());
        // Even a denied sign-in is answered with status 200, since the request itself was handled
        // well; what differs is the page.
        EXPECT_EQ(answer.body, CorvaneCallbackPage::html(!denied).toUtf8());
        const QString heading = text(denied ? "corvane.callback.failed.title" : "corvane.callback.ok.title");
        EXPECT_TRUE(
            QString::fromUtf8(answer.body).contains(QStringLiteral("<h1>") + heading + QStringLiteral("</h1>")));
        // The wait also succeeds for a denied sign-in, because its result is the callback address.
        // Turning that into an error is left to validatedCode().
        EXPECT_TRUE(await(std::move(waiting)));
    }
    // The Swedish page is longer in bytes than in characters ("–", "å", "ö").
    const QString swedish = CorvaneCallbackPage::html(true, QStringLiteral("sv"));
    // This is why Content-Length must be counted after the conversion to UTF-8: a length in
    // characters would be too small, and the browser would cut off the end of the page.
    EXPECT_GT(swedish.toUtf8().size(), swedish.size());
    EXPECT_TRUE(swedish.startsWith(QLatin1String("<!doctype html><html lang=\"sv\"><meta charset=\"utf-8\">")));
    EXPECT_TRUE(swedish.endsWith(
        QString::fromUtf8("</h1><p>Velmora slutför inloggningen. Du kan stänga fliken.</p></main></html>")));
}

TEST_F(CorvaneLoopbackReceiverTest, ASilentClientIsClosedWhenIdle)
{
    auto waiting = wait();
    QTcpSocket silent;
    // Taken after the wait has set its own timer, so a higher count means the receiver has
    // accepted the client and started an idle timer for it. The client's own connected state is no
    // proof of that, since the system can complete a connection before the program accepts it.
    const int pending = clock.pendingCount();
    silent.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingCount() > pending; }, patienceMs));
    // Some bytes keep it open for another idle period.
    silent.write("GET /");
    silent.flush();
    // Real time, so that the bytes reach the receiver before the virtual clock moves. If the clock
    // went first, the client would count as silent.
    QTest::qWait(50);
    // No virtual time passed between connecting and writing, so this step covers one whole idle
    // period in which bytes came. The client must survive it. The next step covers a period
    // without any, and that one closes it.
    clock.advance(CorvaneLoopbackReceiver::idleTimeout);
    QTest::qWait(50);
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState);
    clock.advance(CorvaneLoopbackReceiver::idleTimeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, patienceMs));
    // The close comes without an answer, as for a client that cuts its request short.
    EXPECT_TRUE(silent.readAll().isEmpty());
    // The wait went on.
    EXPECT_EQ(ask(port, get(rightTarget())).status, 200);
    EXPECT_TRUE(await(std::move(waiting)));
}

TEST_F(CorvaneLoopbackReceiverTest, TimeOutCancelAndDestructionCloseThePort)
{
    auto waiting = wait(seconds(30));
    // A second wait is refused at once; the first goes on.
    const auto second = await(wait());
    EXPECT_EQ(oauthKindOf(second), CorvaneOAuthError::Kind::ListenerFailed);
    // Goes to one second before the limit and then exactly onto it, which shows that the wait
    // neither ends early nor needs a moment more than 30 seconds.
    clock.advance(seconds(29));
    EXPECT_TRUE(receiver->isListening());
    clock.advance(seconds(1));
    EXPECT_EQ(oauthKindOf(await(std::move(waiting))), CorvaneOAuthError::Kind::CallbackTimedOut);
    EXPECT_TRUE(refuses(port));
    // A timed-out receiver cannot be used again; a new sign-in attempt needs a new one.
    EXPECT_EQ(oauthKindOf(await(wait())), CorvaneOAuthError::Kind::ListenerFailed);

    // Both ways of ending must complete the pending wait as cancelled. After the second, the
    // receiver no longer exists while its task is still to be awaited, so the task must get its
    // result without touching it.
    const struct {
        const char* name;
        std::function<void()> end;
    } closers[] = {
        { "cancel", [this] { receiver->cancel(); } },
        { "destroyed", [this] { receiver.reset(); } },
    };
    for (const auto& c : closers) {
        SCOPED_TRACE(c.name);
        receiver = std::make_unique<CorvaneLoopbackReceiver>(clock);
        SetUp();
        QTcpSocket lingering;
        lingering.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(QTest::qWaitFor([&] { return lingering.state() == QAbstractSocket::ConnectedState; }));
        // Gives the receiver time to accept the client, so that what gets closed below is a
        // connection it holds and not one still queued in the system.
        QTest::qWait(20);
        auto pending = wait();
        c.end();
        const auto ended = await(std::move(pending));
        ASSERT_FALSE(ended);
        EXPECT_TRUE(ended.failure().kind.isCancelled());
        EXPECT_TRUE(refuses(port));
        EXPECT_TRUE(QTest::qWaitFor([&] { return lingering.state() == QAbstractSocket::UnconnectedState; }));
    }
    // A receiver cancelled before it listens never starts.
    receiver = std::make_unique<CorvaneLoopbackReceiver>(clock);
    // The cancel is remembered: start() reports it instead of opening a port that nobody would
    // close.
    receiver->cancel();
    const auto started = await(receiver->start());
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.failure().kind.isCancelled());
}

namespace {

class CorvaneOAuthCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // The API client keeps the server's plain configuration, while the coordinator gets a copy
    // with the redirect mode under test. It is handed out as a shared pointer, which the scheme
    // tests compare with the one that waitingForScheme() returns.
    std::shared_ptr<CorvaneOAuthCoordinator> coordinator(CorvaneRedirectMode mode = CorvaneRedirectMode::Loopback)
    {
        CorvaneConfiguration configuration = server.configuration();
        configuration.redirectMode = mode;
        return std::make_shared<CorvaneOAuthCoordinator>(configuration, api, browser.opener(), clock);
    }

    // The loopback port the last opened address sends the browser back to.
    quint16 redirectPort() const
    {
        const QUrl redirect(
            QUrlQuery(browser.opened.last()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        return quint16(redirect.port());
    }

    // The members build on each other in this order: the session on the network and the clock, the
    // API client on the session, the browser on the server. Reordering them would hand out
    // references to objects not yet made.
    VirtualClock clock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, clock };
    CorvaneAPIClient api { server.configuration(), session, clock };
    FakeSignInBrowser browser { server };
};

} // namespace

TEST_F(CorvaneOAuthCoordinatorTest, LoopbackSignInEndToEnd)
{
    // Makes the browser ask for the site icon before it follows the redirect, so the flow has to
    // get past a refused request first.
    browser.before = { QStringLiteral("/favicon.ico") };
    const auto token = await(coordinator()->authorizeOverLoopback());
    // The flow can finish while the browser is still reading the last page, so its records are
    // looked at after it has come to rest.
    await(browser.idle());
    ASSERT_TRUE(token) << token.failure().detail.toStdString();
    EXPECT_EQ(token->accessToken, browser.issuedAccessToken);
    EXPECT_EQ(token->refreshToken, browser.issuedRefreshToken);

    ASSERT_EQ(browser.opened.size(), 1);
    QStringList names;
    for (const auto& [name, value] : browser.authorizeItems)
        names.append(name);
    EXPECT_EQ(names,
        (QStringList { "response_type", "client_id", "redirect_uri", "state", "code_challenge", "code_challenge_method",
            "scope", "ui_locales" }));
    EXPECT_TRUE(browser.opened.first()
                    .toString(QUrl::FullyEncoded)
                    .contains(QLatin1String("&scope=apps%20app:velmora%20offline_access&")));

    // The authorise page (302), the site icon (400), the callback (200).
    ASSERT_EQ(browser.visits.size(), 3);
    EXPECT_EQ(browser.visits[0].status, 302);
    EXPECT_EQ(browser.visits[1].status, 400);
    EXPECT_EQ(browser.visits[1].body, text("corvane.callback.ignored").toUtf8());
    const FakeSignInBrowser::Visit& page = browser.visits[2];
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentLength.toInt(), page.body.size());
    EXPECT_EQ(page.body, CorvaneCallbackPage::html(true).toUtf8());
    EXPECT_EQ(page.cacheControl, "no-store");

    // The server checked the verifier against the challenge before it answered.
    EXPECT_EQ(browser.grants, 1);
    EXPECT_TRUE(refuses(redirectPort()));
}

TEST_F(CorvaneOAuthCoordinatorTest, LoopbackFailuresCloseTheListener)
{
    using Kind = CorvaneOAuthError::Kind;
    // Each row sets up the browser, may act in the middle of the flow, and names the expected
    // failure. The two kinds exclude each other: one is for errors of the sign-in itself, the
    // other for errors of the token request, and with both empty the flow must end as cancelled.
    const struct {
        const char* name;
        std::function<void(FakeSignInBrowser&)> setUp;
        // Done while the flow waits for the browser.
        std::function<void(CorvaneOAuthCoordinator&)> during;
        std::optional<Kind> kind; // none: cancelled
        std::optional<CorvaneClientError::Kind> clientKind;
    } cases[] = {
        { "browser does not open", [](FakeSignInBrowser& b) { b.opens = false; }, {}, Kind::BrowserOpenFailed, {} },
        { "cancelled while waiting", [](FakeSignInBrowser& b) { b.follows = false; },
            [](CorvaneOAuthCoordinator& c) { c.cancel(); }, {}, {} },
        { "no answer in 900 s", [](FakeSignInBrowser& b) { b.follows = false; },
            [this](CorvaneOAuthCoordinator&) {
                clock.advance(seconds(899));
                clock.advance(seconds(1));
            },
            Kind::CallbackTimedOut, {} },
        { "denied in the browser", [](FakeSignInBrowser& b) { b.denial = QStringLiteral("access_denied"); }, {},
            Kind::AuthorizationDenied, {} },
        { "code refused", [](FakeSignInBrowser& b) { b.code = QStringLiteral("not-the-issued-one"); }, {}, {},
            CorvaneClientError::Kind::InvalidGrant },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one browser, so what an earlier row changed is put back before the next
        // is set up.
        browser.opened.clear();
        browser.visits.clear();
        browser.opens = true;
        browser.follows = true;
        browser.denial.reset();
        browser.code = QStringLiteral("code-of-the-page");
        c.setUp(browser);
        // The replaced route stays in place for the rest of the test, so this row has to be the
        // last one; a later row that gets as far as the token request would be refused as well.
        if (QByteArray(c.name) == "code refused") {
            // The page hands out one code, the grant expects another.
            server.route("POST", QStringLiteral("/oauth/token"),
                [](const FakeRequest&) { return FakeReply::json(400, R"({"error":"invalid_grant"})"); });
        }
        const auto running = coordinator();
        auto flow = running->authorizeOverLoopback();
        if (c.during) {
            // The address has to be out before the step is taken. Otherwise a cancel or a clock
            // change would hit the flow before it waits for the browser, which is a different
            // case.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.opened.isEmpty(); }));
            c.during(*running);
        }
        const auto result = await(std::move(flow));
        await(browser.idle());
        ASSERT_FALSE(result);
        if (c.kind)
            EXPECT_EQ(oauthKindOf(result), *c.kind);
        else if (c.clientKind)
            EXPECT_TRUE(result.failure().kind.client() && result.failure().kind.client()->is(*c.clientKind));
        else
            EXPECT_TRUE(result.failure().kind.isCancelled());
        if (c.kind == Kind::AuthorizationDenied) {
            // The browser was shown the failure page before the flow ended.
            ASSERT_FALSE(browser.visits.isEmpty());
            EXPECT_EQ(browser.visits.last().status, 200);
            EXPECT_EQ(browser.visits.last().body, CorvaneCallbackPage::html(false).toUtf8());
        }
        // Holds even for the browser that does not open: the address is recorded before the
        // opening fails, and it is needed to find the port that must now be closed.
        ASSERT_FALSE(browser.opened.isEmpty());
        EXPECT_TRUE(refuses(redirectPort()));
        // A finished coordinator ignores cancel().
        running->cancel();
    }
}

TEST_F(CorvaneOAuthCoordinatorTest, SchemeSignInThroughTheUrlRouting)
{
    // One address has the wrong state, one the right scheme but another host, and one the right
    // host but the wrong scheme. All three must be turned down without ending the wait.
    browser.foreign = {
        QUrl(QStringLiteral("velmora://oauth/callback?code=x&state=not-this-one")),
        QUrl(QStringLiteral("velmora://open?script=1")),
        QUrl(QStringLiteral("https://oauth/callback?code=x")),
    };
    const auto running = coordinator(CorvaneRedirectMode::Scheme);
    auto flow = running->authorizeOverScheme();
    // The flow runs up to its first pause within the call, so it is already registered here. That
    // entry is shared by the whole program, which is why the test checks repeatedly that it is
    // cleared again.
    EXPECT_EQ(CorvaneOAuthCoordinator::waitingForScheme(), running);
    const auto token = await(std::move(flow));
    await(browser.idle());
    ASSERT_TRUE(token) << token.failure().detail.toStdString();
    EXPECT_EQ(token->accessToken, browser.issuedAccessToken);
    EXPECT_EQ(browser.foreignTaken, (QList<bool> { false, false, false }));
    EXPECT_EQ(browser.schemeTaken, true);
    EXPECT_EQ(CorvaneOAuthCoordinator::waitingForScheme(), nullptr);
    EXPECT_EQ(QUrlQuery(browser.opened.first()).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
        QStringLiteral("velmora://oauth/callback"));
    // Nothing waits now: the same address is no longer taken.
    EXPECT_FALSE(CorvaneOAuthCoordinator::deliverSchemeURL(QUrl(QStringLiteral("velmora://oauth/callback"))));

    // A browser that does not open ends the flow and leaves nobody waiting.
    browser.opens = false;
    const auto failed = await(coordinator(CorvaneRedirectMode::Scheme)->authorizeOverScheme());
    EXPECT_EQ(oauthKindOf(failed), CorvaneOAuthError::Kind::BrowserOpenFailed);
    EXPECT_EQ(CorvaneOAuthCoordinator::waitingForScheme(), nullptr);

    // Time-out and cancel end the scheme wait too.
    browser.opens = true;
    browser.follows = false;
    const auto waitingOut = coordinator(CorvaneRedirectMode::Scheme);
    auto timingOut = waitingOut->authorizeOverScheme();
    // The clock moves directly after the call, with no turn of the event loop in between. This
    // works because the call has by then opened the browser and started the timed wait.
    clock.advance(seconds(900));
    EXPECT_EQ(oauthKindOf(await(std::move(timingOut))), CorvaneOAuthError::Kind::CallbackTimedOut);
    const auto cancelled = coordinator(CorvaneRedirectMode::Scheme);
    auto cancelling = cancelled->authorizeOverScheme();
    cancelled->cancel();
    const auto ended = await(std::move(cancelling));
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.failure().kind.isCancelled());
    EXPECT_EQ(CorvaneOAuthCoordinator::waitingForScheme(), nullptr);
}

TEST(CorvaneSchemeCallbackReceiverTest, OnlyTheAcceptedAddressEndsTheWait)
{
    VirtualClock clock;
    CorvaneSchemeCallbackReceiver receiver(clock);
    const QUrl right(QStringLiteral("velmora://oauth/callback?state=S&code=C"));
    EXPECT_FALSE(receiver.offer(right)); // nobody waits
    auto waiting = receiver.waitForCallback(seconds(900), [right](const QUrl& url) { return url == right; });
    // This wait would accept any address, and it is refused. The wrong state offered next is still
    // turned down, which shows that the refused call did not replace the condition of the first
    // wait.
    const auto second = await(receiver.waitForCallback(seconds(900), [](const QUrl&) { return true; }));
    EXPECT_EQ(oauthKindOf(second), CorvaneOAuthError::Kind::ListenerFailed);
    EXPECT_FALSE(receiver.offer(QUrl(QStringLiteral("velmora://oauth/callback?state=T&code=C"))));
    EXPECT_TRUE(receiver.isWaiting());
    // The first offer ends the wait, so the same address is turned down a moment later. The result
    // is kept until the task is awaited below.
    EXPECT_TRUE(receiver.offer(right));
    EXPECT_FALSE(receiver.offer(right));
    const auto delivered = await(std::move(waiting));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered.value(), right);
    // The time-out of the ended wait no longer fires.
    clock.advance(seconds(900));
    EXPECT_FALSE(receiver.isWaiting());
}
