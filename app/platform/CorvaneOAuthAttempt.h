#pragma once

#include "app/platform/CorvaneConfiguration.h"
#include "app/platform/CorvaneOAuthError.h"
#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace velmora {

// The values that bind one browser sign-in together (OAuth code grant with PKCE, method S256):
// the state the platform hands back, the code verifier and its challenge, and the address the
// browser comes back to. State and verifier are drawn anew for every attempt and are never
// stored or logged.
struct CorvaneOAuthAttempt {
    // A count in, that many random bytes out; none when the source fails.
    using RandomBytes = std::function<std::optional<QByteArray>(qsizetype count)>;

    // 32 random bytes, URL-safe: 43 characters.
    QString state;
    // 32 further random bytes, URL-safe: 43 characters. Sent only in the code exchange.
    QString verifier;
    // The URL-safe SHA-256 of the verifier: 43 characters.
    QString challenge;
    QString redirectURI;

    // The attempt of the loopback route: draws an 8-byte path token for
    // "http://127.0.0.1:<port>/velmora/oauth/<token>", then continues as below. Without a byte
    // source the system's secure generator is used.
    static Result<CorvaneOAuthAttempt, CorvaneOAuthError> make(quint16 port);
    static Result<CorvaneOAuthAttempt, CorvaneOAuthError> make(quint16 port, const RandomBytes& randomBytes);
    // Draws 32 bytes for the state, then 32 for the verifier, and takes `redirectURI` as it is.
    static Result<CorvaneOAuthAttempt, CorvaneOAuthError> make(const QString& redirectURI);
    static Result<CorvaneOAuthAttempt, CorvaneOAuthError> make(
        const QString& redirectURI, const RandomBytes& randomBytes);

    // The address opened in the browser: the base URL's "oauth/authorize" with exactly eight
    // query items (response type, client, redirect, state, challenge, method, scopes joined by
    // spaces, the interface language), each percent-encoded as a query component (a space is
    // %20; ':' and '/' stay). Any query of the base address is replaced.
    Result<QUrl, CorvaneOAuthError> authorizeURL(const CorvaneConfiguration& configuration) const;
    Result<QUrl, CorvaneOAuthError> authorizeURL(
        const CorvaneConfiguration& configuration, const QString& language) const;

    // Whether `callback` is this attempt's answer: the redirect address (scheme and host in any
    // letter case, the same port, the same path) with this attempt's state as its first "state".
    bool accepts(const QUrl& callback) const;
    // The authorisation code of an answer: a non-empty "error" wins (AuthorizationDenied), else a
    // non-empty "code"; neither is MissingCode. An answer that is not accepted fails
    // InvalidCallback or StateMismatch.
    Result<QString, CorvaneOAuthError> validatedCode(const QUrl& callback) const;

    // The S256 challenge of `verifier`: the URL-safe SHA-256 of its UTF-8 bytes.
    static QString s256Challenge(const QString& verifier);
    // Base64url without padding (RFC 4648, section 5).
    static QString urlSafe(const QByteArray& bytes);

    friend bool operator==(const CorvaneOAuthAttempt&, const CorvaneOAuthAttempt&) = default;

private:
    // The callback's query items, percent-decoded, the first of each name winning.
    Result<QHash<QString, QString>, CorvaneOAuthError> callbackQuery(const QUrl& callback) const;
    static std::optional<QByteArray> secureRandomBytes(qsizetype count);
};

} // namespace velmora
