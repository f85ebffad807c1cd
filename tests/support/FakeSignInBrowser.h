#pragma once

#include "support/FakeCorvaneServer.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace velmora::test {

// Plays the user's browser and the platform's sign-in pages for the browser sign-in. It gives
// the local platform server an authorise page ("GET /oauth/authorize": a 302 back to the
// redirect address with a code and the state it was given) and a code grant that checks the code,
// the redirect address and the verifier against the challenge the page was shown (a mismatch is
// 400 "invalid_grant"); other grants go to the server's own token endpoint. Its opener records each address it is asked
// to open and, from the event loop, asks it like a browser: it follows the 302 to the loopback receiver, after first
// asking for each of `before` there (the site icon a browser asks for), or hands a "velmora:" address to the
// application's URL routing as the shell does, after each of `foreign` first.
class FakeSignInBrowser {
public:
    struct Visit {
        QUrl url;
        int status = 0;
        QByteArray contentType;
        QByteArray contentLength;
        QByteArray cacheControl;
        QByteArray body;
    };

    explicit FakeSignInBrowser(FakeCorvaneServer& server);

    std::function<bool(const QUrl&)> opener();
    // Completes when the browser has done all it was asked to.
    QCoro::Task<> idle();

    // What the opener answers; false plays a browser that cannot be opened.
    bool opens = true;
    // Whether an opened address is asked at all (false: the user never comes back).
    bool follows = true;
    // Loopback paths asked before the callback.
    QStringList before;
    // Addresses handed to the URL routing before the callback, and what it answered.
    QList<QUrl> foreign;
    QList<bool> foreignTaken;
    // The platform's answer: the code, or the "error" parameter instead.
    QString code = QStringLiteral("code-of-the-page");
    std::optional<QString> denial;
    // Real milliseconds the code grant takes to answer.
    int grantDelayMs = 0;

    QList<QUrl> opened;
    // The authorise page's query as it was asked, in order.
    QList<std::pair<QString, QString>> authorizeItems;
    QList<Visit> visits;
    // Whether the URL routing took the scheme callback.
    std::optional<bool> schemeTaken;
    int grants = 0;
    QString issuedAccessToken;
    QString issuedRefreshToken;

private:
    QCoro::Task<> browse(QUrl url);
    QCoro::Task<Visit> get(QUrl url);

    FakeCorvaneServer& m_server;
    QNetworkAccessManager m_network;
    QString m_challenge;
    QString m_redirect;
    QByteArray m_lastLocation;
    int m_running = 0;
};

} // namespace velmora::test
