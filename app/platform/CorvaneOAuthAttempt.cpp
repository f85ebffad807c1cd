/*
 * Creates the one-time values of a browser sign-in and checks the address the browser comes back
 * to. make() draws the random parts and derives the challenge, authorizeURL() puts the public ones
 * into the address to open, and validatedCode() takes the code from the answer. accepts() and
 * validatedCode() both go through callbackQuery(), so they agree on which address belongs to the
 * attempt. The same attempt object has to be kept from authorizeURL() to the callback, since its
 * state and redirect address are what the answer is compared with.
 */
#include "app/platform/CorvaneOAuthAttempt.h"

#include "app/platform/CorvaneLanguage.h"

#include <QStringList>

#include <sodium.h>

#include <utility>

namespace velmora {

namespace {

constexpr qsizetype pathTokenBytes = 8;
constexpr qsizetype secretBytes = 32;

std::optional<QByteArray> draw(const CorvaneOAuthAttempt::RandomBytes& source, qsizetype count)
{
    std::optional<QByteArray> bytes = source(count);
    // A source that returns the wrong number of bytes counts as failed, so it cannot shorten a
    // secret unnoticed.
    if (!bytes || bytes->size() != count)
        return std::nullopt;
    return bytes;
}

// A query component as RFC 3986 allows it: unreserved characters and those of ":@/?!$'()*,;"
// stay, everything else (a space, '&', '=', '+', '#', '%', non-ASCII) is percent-encoded.
QString queryComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(":@/?!$'()*,;")));
}

} // namespace

Result<CorvaneOAuthAttempt, CorvaneOAuthError> CorvaneOAuthAttempt::make(quint16 port)
{
    return make(port, RandomBytes());
}

Result<CorvaneOAuthAttempt, CorvaneOAuthError> CorvaneOAuthAttempt::make(const QString& redirectURI)
{
    return make(redirectURI, RandomBytes());
}

Result<CorvaneOAuthAttempt, CorvaneOAuthError> CorvaneOAuthAttempt::make(quint16 port, const RandomBytes& randomBytes)
{
    // The chosen source is also passed on below, so a supplied one is asked for 8, 32 and 32
    // bytes, in that order: path token, state, verifier.
    const RandomBytes source = randomBytes ? randomBytes : RandomBytes(&CorvaneOAuthAttempt::secureRandomBytes);
    const std::optional<QByteArray> pathToken = draw(source, pathTokenBytes);
    if (!pathToken)
        return CorvaneOAuthError(CorvaneOAuthError::Kind::RandomGenerationFailed).failure();
    // The port has to be the one the listener really has, because callbackQuery() compares it. The
    // token's 8 bytes become 11 characters, none of them '%', so the second arg() finds only its
    // own place marker.
    return make(QStringLiteral("http://127.0.0.1:%1/velmora/oauth/%2").arg(port).arg(urlSafe(*pathToken)), source);
}

Result<CorvaneOAuthAttempt, CorvaneOAuthError> CorvaneOAuthAttempt::make(
    const QString& redirectURI, const RandomBytes& randomBytes)
{
    const RandomBytes source = randomBytes ? randomBytes : RandomBytes(&CorvaneOAuthAttempt::secureRandomBytes);
    const std::optional<QByteArray> state = draw(source, secretBytes);
    const std::optional<QByteArray> verifier = state ? draw(source, secretBytes) : std::nullopt;
    if (!state || !verifier)
        return CorvaneOAuthError(CorvaneOAuthError::Kind::RandomGenerationFailed).failure();
    CorvaneOAuthAttempt attempt;
    attempt.state = urlSafe(*state);
    attempt.verifier = urlSafe(*verifier);
    // Hashes the 43-character text, not the 32 raw bytes, because the text is what the server
    // receives and hashes to compare.
    attempt.challenge = s256Challenge(attempt.verifier);
    attempt.redirectURI = redirectURI;
    return attempt;
}

Result<QUrl, CorvaneOAuthError> CorvaneOAuthAttempt::authorizeURL(const CorvaneConfiguration& configuration) const
{
    return authorizeURL(configuration, CorvaneLanguage::current());
}

Result<QUrl, CorvaneOAuthError> CorvaneOAuthAttempt::authorizeURL(
    const CorvaneConfiguration& configuration, const QString& language) const
{
    const auto invalid = [] { return CorvaneOAuthError(CorvaneOAuthError::Kind::InvalidAuthorizeURL).failure(); };
    // The browser is sent only where the client would send the code: an https origin (or a
    // loopback server); anything else would hand the code to whoever is on the way. The base
    // address's own query is replaced below, so it does not count.
    CorvaneConfiguration origin = configuration;
    // Only this copy is stripped for the check; the address itself is built from the untouched
    // configuration.
    origin.baseURL.setQuery(QString());
    origin.baseURL.setFragment(QString());
    if (!origin.isTrustedOrigin())
        return invalid();
    QUrl url = configuration.url(QStringLiteral("oauth/authorize"));
    if (!url.isValid())
        return invalid();
    const std::pair<const char*, QString> items[] = {
        { "response_type", QStringLiteral("code") },
        { "client_id", configuration.clientID },
        { "redirect_uri", redirectURI },
        { "state", state },
        { "code_challenge", challenge },
        { "code_challenge_method", QStringLiteral("S256") },
        { "scope", configuration.scopes.join(u' ') },
        { "ui_locales", language },
    };
    QStringList query;
    for (const auto& [name, value] : items)
        query.append(queryComponent(QLatin1String(name)) + u'=' + queryComponent(value));
    // The text is already encoded. StrictMode takes it without repairs, and the check below
    // catches an invalid result.
    url.setQuery(query.join(u'&'), QUrl::StrictMode);
    if (!url.isValid())
        return invalid();
    return url;
}

// Checks the address first and the state second, so a request to another path fails as
// InvalidCallback whatever its state is.
Result<QHash<QString, QString>, CorvaneOAuthError> CorvaneOAuthAttempt::callbackQuery(const QUrl& callback) const
{
    const QUrl redirect(redirectURI, QUrl::StrictMode);
    if (!redirect.isValid() || !callback.isValid())
        return CorvaneOAuthError(CorvaneOAuthError::Kind::InvalidCallback).failure();
    if (callback.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) != 0
        || callback.host(QUrl::FullyDecoded).compare(redirect.host(QUrl::FullyDecoded), Qt::CaseInsensitive) != 0
        || callback.port() != redirect.port() || callback.path(QUrl::FullyDecoded) != redirect.path(QUrl::FullyDecoded))
        return CorvaneOAuthError(CorvaneOAuthError::Kind::InvalidCallback).failure();

    QHash<QString, QString> items;
    if (callback.hasQuery()) {
        // Split while still encoded, so an escaped '&' stays inside its value:
        // "code=a%26b&state=s" gives two items, with code "a&b".
        const QString query = callback.query(QUrl::FullyEncoded);
        for (const QString& item : query.split(u'&')) {
            // Only the first '=' separates: "a=b=c" gives "b=c" for a, and a bare "flag" gets an
            // empty value. A '+' stays a plus sign.
            const qsizetype equals = item.indexOf(u'=');
            const QString name = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toLatin1());
            const QString value = equals < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(equals + 1).toLatin1());
            if (!items.contains(name))
                items.insert(name, value);
        }
    }
    const auto found = items.constFind(QStringLiteral("state"));
    if (found == items.cend() || *found != state)
        return CorvaneOAuthError(CorvaneOAuthError::Kind::StateMismatch).failure();
    return items;
}

bool CorvaneOAuthAttempt::accepts(const QUrl& callback) const
{
    // An answer that carries an "error" is accepted too, as long as address and state match;
    // validatedCode() tells a refusal from a code.
    return callbackQuery(callback).ok();
}

Result<QString, CorvaneOAuthError> CorvaneOAuthAttempt::validatedCode(const QUrl& callback) const
{
    const auto query = callbackQuery(callback);
    // Passes the error of callbackQuery() on under this method's value type.
    if (!query)
        return query.forward<QString>();
    // A missing item reads as an empty string, so absent and empty are treated alike.
    // "error=access_denied&code=x" is a denial, and its code is not looked at.
    const QString error = query->value(QStringLiteral("error"));
    if (!error.isEmpty())
        return CorvaneOAuthError::authorizationDenied(error).failure();
    const QString code = query->value(QStringLiteral("code"));
    if (!code.isEmpty())
        return code;
    return CorvaneOAuthError(CorvaneOAuthError::Kind::MissingCode).failure();
}

QString CorvaneOAuthAttempt::s256Challenge(const QString& verifier)
{
    const QByteArray bytes = verifier.toUtf8();
    // Left uninitialised because the hash fills all 32 bytes; they encode to 43 characters.
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
        reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long long>(bytes.size()));
    return urlSafe(digest);
}

QString CorvaneOAuthAttempt::urlSafe(const QByteArray& bytes)
{
    // Uses '-' and '_' for '+' and '/', so the result needs no percent-encoding in a path or
    // query. The bytes FB FF give "-_8" instead of "+/8=".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> CorvaneOAuthAttempt::secureRandomBytes(qsizetype count)
{
    // sodium_init() must succeed before random bytes are drawn. It returns 1 when it has run
    // before, so only a negative result is a failure.
    if (count < 0 || sodium_init() < 0)
        return std::nullopt;
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(count));
    return bytes;
}

} // namespace velmora
