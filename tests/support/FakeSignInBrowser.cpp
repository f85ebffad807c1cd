/*
 * Runs a browser sign-in inside a test, without a real browser or platform. The constructor puts
 * two handlers on the local server: the authorise page remembers the challenge and redirect
 * address it was asked with, and the code grant is later checked against them. The opener queues a
 * visit on the event loop, which fetches the page, reads its redirect and delivers the callback
 * over loopback or as a scheme address. idle() waits on the count of visits still running.
 */
#include "support/FakeSignInBrowser.h"

#include "app/platform/CorvaneOAuthCoordinator.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <memory>

namespace velmora::test {

FakeSignInBrowser::FakeSignInBrowser(FakeCorvaneServer& server)
    : m_server(server)
{
    // Redirects stay unfollowed so that browse() sees the 302 itself and can choose between
    // loopback and a "velmora:" address.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The server keeps both handlers and they capture this, so this object must outlive any
    // request to the two paths.
    m_server.route("GET", QStringLiteral("/oauth/authorize"), [this](const FakeRequest& request) {
        const QUrlQuery query = request.query();
        authorizeItems = query.queryItems(QUrl::FullyDecoded);
        m_challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
        m_redirect = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
        QUrlQuery answer;
        if (denial)
            answer.addQueryItem(QStringLiteral("error"), *denial);
        else
            answer.addQueryItem(QStringLiteral("code"), code);
        answer.addQueryItem(QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        QUrl back(m_redirect);
        back.setQuery(answer);
        FakeReply reply;
        reply.status = 302;
        reply.headers.append({ QByteArrayLiteral("Location"), back.toEncoded() });
        return reply;
    });
    // This route takes over the whole path, so refresh grants must be handed on to the built-in
    // endpoint.
    m_server.route("POST", QStringLiteral("/oauth/token"), [this](const FakeRequest& request) {
        if (request.formValue(QStringLiteral("grant_type")) != QLatin1String("authorization_code"))
            return m_server.builtIn(request);
        // The S256 form of the verifier: the 32-byte hash becomes 43 base64url characters once the
        // padding is dropped, and must equal the challenge exactly.
        const QByteArray challenge = QCryptographicHash::hash(
            request.formValue(QStringLiteral("code_verifier")).toUtf8(), QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // Refusal is the default; before any authorise request the challenge is empty, so no code
        // is granted.
        FakeReply reply = FakeReply::json(400, R"({"error":"invalid_grant"})");
        if (request.formValue(QStringLiteral("grant_type")) == QLatin1String("authorization_code")
            && request.formValue(QStringLiteral("code")) == code
            && request.formValue(QStringLiteral("redirect_uri")) == m_redirect && !m_challenge.isEmpty()
            && QString::fromLatin1(challenge) == m_challenge) {
            ++grants;
            issuedAccessToken = QStringLiteral("signed-in-access-%1").arg(grants);
            issuedRefreshToken = QStringLiteral("signed-in-refresh-%1").arg(grants);
            const QJsonObject token {
                { QStringLiteral("access_token"), issuedAccessToken },
                { QStringLiteral("refresh_token"), issuedRefreshToken },
                { QStringLiteral("token_type"), QStringLiteral("Bearer") },
                { QStringLiteral("expires_in"), 3600 },
            };
            reply = FakeReply::json(200, QJsonDocument(token).toJson(QJsonDocument::Compact));
        }
        // Delays refusals too, but not the grants passed on above.
        reply.delayMs = grantDelayMs;
        return reply;
    });
}

std::function<bool(const QUrl&)> FakeSignInBrowser::opener()
{
    return [this](const QUrl& url) {
        opened.append(url);
        if (!opens)
            return false;
        if (follows) {
            // Counted before the timer fires, so an idle() awaited right after the opener returns
            // already waits for this visit.
            ++m_running;
            QTimer::singleShot(0, [this, url] { QCoro::connect(browse(url), &m_network, [this] { --m_running; }); });
        }
        return true;
    };
}

QCoro::Task<> FakeSignInBrowser::idle()
{
    // A plain sleep: awaiting QTimer::timeout itself binds its private-signal tag through a null
    // pointer, which the undefined-behaviour sanitizer rightly stops on.
    while (m_running > 0) {
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await std::move(pause);
    }
}

// The address is taken by value because the coroutine still needs it after its first suspension.
QCoro::Task<> FakeSignInBrowser::browse(QUrl url)
{
    const Visit page = co_await get(url);
    visits.append(page);
    if (page.status != 302)
        co_return;
    const QUrl back = url.resolved(QUrl::fromEncoded(m_lastLocation));
    if (back.scheme() == QLatin1String("velmora")) {
        for (const QUrl& address : std::as_const(foreign))
            foreignTaken.append(CorvaneOAuthCoordinator::deliverSchemeURL(address));
        schemeTaken = CorvaneOAuthCoordinator::deliverSchemeURL(back);
        co_return;
    }
    for (const QString& path : std::as_const(before)) {
        QUrl other = back;
        // Host and port stay while path and query change: "/favicon.ico" is asked of the same
        // receiver without the code or state.
        other.setPath(path);
        other.setQuery(QString());
        visits.append(co_await get(other));
    }
    visits.append(co_await get(back));
}

QCoro::Task<FakeSignInBrowser::Visit> FakeSignInBrowser::get(QUrl url)
{
    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(url)));
    co_await qCoro(reply.get()).waitForFinished();
    Visit visit;
    visit.url = url;
    visit.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    visit.contentType = reply->rawHeader("Content-Type");
    visit.contentLength = reply->rawHeader("Content-Length");
    visit.cacheControl = reply->rawHeader("Cache-Control");
    visit.body = reply->readAll();
    // Overwritten by each request, so browse() resolves it before fetching anything else.
    m_lastLocation = reply->rawHeader("Location");
    co_return visit;
}

} // namespace velmora::test
