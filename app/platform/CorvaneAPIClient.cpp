/*
 * Turns each service operation into one HTTP request and its reply into a typed record or a
 * failure. The OAuth calls send URL-encoded forms through postForm; the integration calls go
 * through call and request, which add the bearer token and check the contract version. Both paths
 * stop before sending if the configured origin fails its check, and both turn a status outside 2xx
 * into an error before any record is decoded. The client repeats no request itself: retry delays
 * and tokens go back to the caller.
 */
#include "app/platform/CorvaneAPIClient.h"

#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/platform/CorvaneReply.h"
#include "app/platform/CorvaneUuid.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace velmora {

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

const QByteArray contentType = QByteArrayLiteral("Content-Type");

// Strips only the two blanks that may surround a header value, unlike trimmed(), which also drops
// line breaks. A value of blanks alone comes out empty.
QByteArray trimSpacesAndTabs(QByteArray text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text.at(begin) == ' ' || text.at(begin) == '\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == ' ' || text.at(end - 1) == '\t'))
        --end;
    return text.mid(begin, end - begin);
}

// Both ends count: 200 and 299 pass, 304 does not.
bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// Gives nothing when the body is not a JSON object or does not decode, so the error mappers must
// manage with the status alone.
std::optional<CorvaneAPIErrorBody> errorBody(const QByteArray& body)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    auto decoded = CorvaneAPIErrorBody::fromJson(document.object());
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

QString httpText(int status, const QString& language)
{
    return CorvaneL10n::t(QStringLiteral("corvane.error.http"), language, QString::number(status));
}

template<typename T> CorvaneOutcome<T> failed(const CorvaneClientError& error, const QString& detail)
{
    return CorvaneError(error).failure(detail);
}

// The extra arguments go on to the record's decoder; the token reply hands over the current time
// this way.
template<typename Record, typename... Extra>
CorvaneOutcome<Record> decodeReply(const QByteArray& body, Extra&&... extra)
{
    auto decoded = CorvaneReply::decode<Record>(body, std::forward<Extra>(extra)...);
    if (!decoded)
        return widen(decoded.failure());
    return std::move(decoded).value();
}

} // namespace

CorvaneAPIClient::CorvaneAPIClient(CorvaneConfiguration configuration, CorvaneHTTPSession& session, Clock& clock)
    : m_configuration(std::move(configuration))
    , m_session(session)
    , m_clock(clock)
{
}

// The OAuth endpoints.

QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> CorvaneAPIClient::exchangeCode(
    QString code, QString redirectURI, QString verifier, std::stop_token cancel)
{
    // No client secret is sent; the verifier accompanies the code instead, as in PKCE.
    QMap<QString, QString> form;
    form.insert(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.insert(QStringLiteral("code"), code);
    form.insert(QStringLiteral("redirect_uri"), redirectURI);
    form.insert(QStringLiteral("code_verifier"), verifier);
    form.insert(QStringLiteral("client_id"), m_configuration.clientID);
    co_return co_await token(std::move(form), cancel);
}

// Parameters are taken by value because the coroutine's frame then holds its own copies; a
// reference could dangle once the coroutine suspends.
QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> CorvaneAPIClient::refresh(QString refreshToken, std::stop_token cancel)
{
    QMap<QString, QString> form;
    form.insert(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.insert(QStringLiteral("refresh_token"), refreshToken);
    form.insert(QStringLiteral("client_id"), m_configuration.clientID);
    co_return co_await token(std::move(form), cancel);
}

QCoro::Task<CorvaneOutcome<CorvaneRevocationResponse>> CorvaneAPIClient::revoke(QString token, std::stop_token cancel)
{
    QMap<QString, QString> form;
    form.insert(QStringLiteral("token"), token);
    form.insert(QStringLiteral("client_id"), m_configuration.clientID);
    const auto reply = co_await postForm(QStringLiteral("oauth/revoke"), std::move(form), cancel);
    if (!reply)
        co_return reply.failure();
    // An empty or unreadable confirmation still confirms; only an explicit refusal does not.
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(reply->body, &parsed);
    if (parsed.error == QJsonParseError::NoError && document.isObject()) {
        const auto record = CorvaneRevocationResponse::fromJson(document.object());
        if (record && !record->revoked)
            co_return failed<CorvaneRevocationResponse>(
                CorvaneClientError::invalidResponse(), QStringLiteral("the revocation was refused"));
    }
    // Reaching this point means postForm saw a 2xx status, which is enough: a 204 without a body
    // gives revoked = true.
    co_return CorvaneRevocationResponse { true };
}

QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> CorvaneAPIClient::token(
    QMap<QString, QString> form, std::stop_token cancel)
{
    const auto reply = co_await postForm(QStringLiteral("oauth/token"), std::move(form), cancel);
    if (!reply)
        co_return reply.failure();
    // The clock is read after the reply has arrived, so the time passed on is that of receipt, not
    // of sending.
    auto decoded = decodeReply<CorvaneOAuthToken>(reply->body, m_clock.now());
    if (!decoded)
        co_return decoded;
    const CorvaneOAuthToken& token = decoded.value();
    // A reply that decodes can still be unusable. The type must be Bearer in any letter case, the
    // access token must not be empty and the lifetime must be above zero. A missing refresh token
    // is accepted, an empty one is not.
    if (token.tokenType.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0 || token.accessToken.isEmpty()
        || token.expiresIn <= 0 || (token.refreshToken && token.refreshToken->isEmpty()))
        co_return failed<CorvaneOAuthToken>(
            CorvaneClientError::invalidResponse(), QStringLiteral("the token reply failed its checks"));
    co_return decoded;
}

QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> CorvaneAPIClient::postForm(
    QString path, QMap<QString, QString> form, std::stop_token cancel)
{
    // Failure details name only the method and path, which keeps the codes and tokens in the form
    // out of them.
    const QString where = QStringLiteral("POST ") + path;
    const auto body = formBody(form);
    if (!body)
        co_return widen(body.failure());
    // Checked before the request is built, so that no code, verifier or refresh token goes to an
    // origin that fails the check.
    if (!m_configuration.isTrustedOrigin())
        co_return failed<CorvaneHTTPResponse>(
            CorvaneClientError::invalidResponse(), where + QStringLiteral(": the base URL is not a trusted origin"));

    CorvaneHTTPRequest request { "POST", m_configuration.url(path), {}, body.value() };
    request.setHeader(contentType, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    request.setHeader(QByteArrayLiteral("Accept-Language"), CorvaneLanguage::current().toLatin1());
    request.setHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body->size()));
    auto reply = co_await m_session.data(std::move(request), cancel);
    if (!reply)
        co_return reply;
    // The reply is judged by its status alone; the contract version is checked only for the
    // integration calls.
    if (!isSuccess(reply->status))
        co_return failed<CorvaneHTTPResponse>(
            oauthError(reply->status, reply->body), where + QStringLiteral(": HTTP ") + QString::number(reply->status));
    co_return reply;
}

// The integration API.

QCoro::Task<CorvaneOutcome<CorvaneWorkspaceList>> CorvaneAPIClient::workspaces(
    QString accessToken, std::stop_token cancel)
{
    co_return co_await call<CorvaneWorkspaceList>(
        QStringLiteral("workspaces"), {}, "GET", accessToken, {}, std::nullopt, cancel);
}

QCoro::Task<CorvaneOutcome<CorvaneDestinations>> CorvaneAPIClient::destinations(
    QUuid workspaceID, QString accessToken, std::stop_token cancel)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("workspace_id"), CorvaneUuid::path(workspaceID));
    co_return co_await call<CorvaneDestinations>(
        QStringLiteral("destinations"), query, "GET", accessToken, {}, std::nullopt, cancel);
}

CorvaneOutcome<QByteArray> CorvaneAPIClient::createExportBody(const CorvaneCreateExportRequest& request)
{
    auto body = request.encode();
    // The encoder's own error is replaced by a single kind, but its detail text is kept.
    if (!body)
        return CorvaneError::unencodableRequest().failure(body.detail());
    // The limit applies to encoded bytes, not characters, and a body of exactly the maximum size
    // passes.
    if (body->size() > maximumExportBody)
        return CorvaneError(CorvaneClientError::requestTooLarge())
            .failure(QStringLiteral("export body of %1 bytes").arg(body->size()));
    return std::move(body).value();
}

QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneAPIClient::createExport(
    CorvaneCreateExportRequest request, QString idempotencyKey, QString accessToken, std::stop_token cancel)
{
    const auto body = createExportBody(request);
    if (!body)
        co_return body.failure();
    Headers headers;
    // The caller chooses the key and must reuse it when repeating the same export; a fresh key
    // would make the repeat look like a new request.
    headers.append({ QByteArrayLiteral("Idempotency-Key"), idempotencyKey.toUtf8() });
    headers.append({ QByteArrayLiteral("Content-Length"), QByteArray::number(body->size()) });
    co_return co_await call<CorvaneExportProgress>(
        QStringLiteral("exports"), {}, "POST", accessToken, std::move(headers), body.value(), cancel);
}

QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneAPIClient::exportProgress(
    QUuid exportID, QString accessToken, std::stop_token cancel)
{
    co_return co_await call<CorvaneExportProgress>(
        QStringLiteral("exports/") + CorvaneUuid::path(exportID), {}, "GET", accessToken, {}, std::nullopt, cancel);
}

QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>> CorvaneAPIClient::uploadChunk(
    QUuid exportID, qint64 index, QByteArray data, QString accessToken, std::stop_token cancel)
{
    // Hashed in a statement of its own, before the data is moved. Inside the call below, the order
    // of the arguments is unspecified and the hash could be taken of an emptied array.
    const QString digest = CorvaneHex::sha256(data);
    auto sending = uploadChunk(exportID, index, std::move(data), digest, std::move(accessToken), cancel);
    co_return co_await std::move(sending);
}

// The digest is sent as given, which lets a caller that already has it avoid hashing again. Index
// 3 makes the path end in /chunks/3.
QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>> CorvaneAPIClient::uploadChunk(
    QUuid exportID, qint64 index, QByteArray data, QString sha256, QString accessToken, std::stop_token cancel)
{
    const QString path = QStringLiteral("exports/") + CorvaneUuid::path(exportID) + QStringLiteral("/chunks/")
        + QString::number(index);
    Headers headers;
    headers.append({ QByteArrayLiteral("Content-Length"), QByteArray::number(data.size()) });
    // Naming the type here keeps request from labelling the raw bytes as JSON.
    headers.append({ contentType, QByteArrayLiteral("application/octet-stream") });
    headers.append({ QByteArrayLiteral("X-Chunk-SHA256"), sha256.toLatin1() });
    co_return co_await call<CorvaneChunkReceipt>(path, {}, "PUT", accessToken, std::move(headers), data, cancel);
}

QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneAPIClient::complete(
    QUuid exportID, QString accessToken, std::stop_token cancel)
{
    co_return co_await call<CorvaneExportProgress>(
        QStringLiteral("exports/") + CorvaneUuid::path(exportID) + QStringLiteral("/complete"), {}, "POST", accessToken,
        {}, std::nullopt, cancel);
}

// Two things share a name: the method withdraws the export on the server with a DELETE, while the
// stop token concerns only this one request.
QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneAPIClient::cancel(
    QUuid exportID, QString accessToken, std::stop_token cancel)
{
    co_return co_await call<CorvaneExportProgress>(
        QStringLiteral("exports/") + CorvaneUuid::path(exportID), {}, "DELETE", accessToken, {}, std::nullopt, cancel);
}

template<typename Record>
QCoro::Task<CorvaneOutcome<Record>> CorvaneAPIClient::call(QString path, QUrlQuery query, QByteArray method,
    QString accessToken, QList<std::pair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body,
    std::stop_token cancel)
{
    // A failed status or contract has already become a failure inside request, so only accepted
    // replies reach the decoder.
    const auto reply = co_await request(path, query, method, accessToken, headers, body, cancel);
    if (!reply)
        co_return reply.failure();
    co_return decodeReply<Record>(reply->body);
}

QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> CorvaneAPIClient::request(QString path, QUrlQuery query,
    QByteArray method, QString accessToken, QList<std::pair<QByteArray, QByteArray>> headers,
    std::optional<QByteArray> body, std::stop_token cancel)
{
    const QString where = QString::fromLatin1(method) + u' ' + path;
    // The slug is percent-encoded so that it stays one path segment: "a/b" becomes "a%2Fb". The
    // path is appended unchanged, so callers must pass one that is already fit for a URL.
    QUrl url = m_configuration.url(QStringLiteral("api/integrations/")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_configuration.appSlug)) + QStringLiteral("/v1/") + path);
    if (!query.isEmpty())
        url.setQuery(query);
    if (!url.isValid() || url.host().isEmpty())
        co_return failed<CorvaneHTTPResponse>(
            CorvaneClientError::invalidResponse(), where + QStringLiteral(": the address cannot be formed"));
    // Must come before the Authorization header is set and sent, since the access token would
    // otherwise go to whatever host is configured.
    if (!m_configuration.isTrustedOrigin())
        co_return failed<CorvaneHTTPResponse>(
            CorvaneClientError::invalidResponse(), where + QStringLiteral(": the base URL is not a trusted origin"));

    CorvaneHTTPRequest outgoing { method, url, {}, body };
    outgoing.setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8());
    outgoing.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    outgoing.setHeader(QByteArrayLiteral("Accept-Language"), CorvaneLanguage::current().toLatin1());
    // The names are compared exactly, including letter case, so callers should use the contentType
    // constant for their own type.
    const bool ownContentType
        = std::any_of(headers.cbegin(), headers.cend(), [](const auto& header) { return header.first == contentType; });
    // An export body gets its JSON type here; a request without a body gets no content type.
    if (body && !ownContentType)
        outgoing.setHeader(contentType, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers)
        outgoing.setHeader(name, value);

    auto reply = co_await m_session.data(std::move(outgoing), cancel);
    if (!reply)
        co_return reply;
    // Comes before the status check: an error reply under another contract is reported as such
    // rather than read by rules that may not fit it.
    if (const auto contract = checkContract(reply.value()))
        co_return failed<CorvaneHTTPResponse>(*contract, where + QStringLiteral(": unsupported contract"));
    if (!isSuccess(reply->status))
        co_return failed<CorvaneHTTPResponse>(
            apiError(reply.value()), where + QStringLiteral(": HTTP ") + QString::number(reply->status));
    co_return reply;
}

// The rules of the wire.

CorvaneClientError CorvaneAPIClient::apiError(const CorvaneHTTPResponse& response)
{
    const int status = response.status;
    const auto body = errorBody(response.body);
    // A 401 is decided by the status alone, whatever code the body carries.
    if (status == 401)
        return CorvaneClientError::unauthorized();
    // The code comes from the body's code, then its error, and last from the status, as in
    // "http_500".
    QString code = QStringLiteral("http_") + QString::number(status);
    if (body && body->code)
        code = *body->code;
    else if (body && body->error)
        code = *body->error;
    // Must precede the delay check below, or a used-up quota with a Retry-After header would be
    // reported as a busy server.
    if (status == 429 && code == QLatin1String("export_quota_exceeded"))
        return CorvaneClientError::exportQuotaExceeded();
    const QString language = CorvaneLanguage::current();
    const auto shown = body ? body->displayMessage(language) : std::nullopt;
    const QString message = shown ? *shown : httpText(status, language);
    // Without a usable delay, these two statuses end up as ordinary API errors.
    if (status == 503 || status == 429) {
        if (const auto delay = retryAfter(response, body))
            return CorvaneClientError::serverBusy(status, code, message, *delay);
    }
    return CorvaneClientError::api(status, code, message);
}

CorvaneClientError CorvaneAPIClient::oauthError(int status, const QByteArray& data)
{
    const auto body = errorBody(data);
    std::optional<QString> key;
    if (body && body->code)
        key = body->code;
    else if (body && body->error)
        key = body->error;
    // Recognised under any status, and before the 401 check, so a rejected grant is not reported
    // as a plain unauthorized. An absent key matches neither this nor the rate limit names.
    if (key == QLatin1String("invalid_grant"))
        return CorvaneClientError::invalidGrant();
    // A matching key can only have come from the body, so body holds a value here. The delay is
    // the body's own and may be absent.
    if (status == 429 && (key == QLatin1String("oauth_rate_limit") || key == QLatin1String("rate_limit_exceeded")))
        return CorvaneClientError::oauthRateLimited(body->retryAfter);
    if (status == 401)
        return CorvaneClientError::unauthorized();
    const QString language = CorvaneLanguage::current();
    const auto shown = body ? body->displayMessage(language) : std::nullopt;
    // Unlike apiError, this shows the raw key before falling back to the general HTTP text.
    const QString message = shown ? *shown : key ? *key : httpText(status, language);
    return CorvaneClientError::api(status, key.value_or(QStringLiteral("oauth_error")), message);
}

CorvaneResult<QByteArray> CorvaneAPIClient::formBody(const QMap<QString, QString>& fields)
{
    QByteArray body;
    // QMap iterates in key order, so the fields go out sorted, client_id before grant_type,
    // however they were inserted.
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        if (!body.isEmpty())
            body += '&';
        // Spaces become %20 rather than a plus sign, and the last argument forces the tilde to be
        // escaped too: "a b~" becomes "a%20b%7E".
        body += QUrl::toPercentEncoding(field.key(), {}, "~") + '=' + QUrl::toPercentEncoding(field.value(), {}, "~");
    }
    // Measured after encoding, where an escaped byte counts as three; exactly the maximum still
    // passes.
    if (body.size() > maximumForm)
        return CorvaneClientError::oauthRequestTooLarge().failure(QStringLiteral("form of %1 bytes").arg(body.size()));
    return body;
}

std::optional<qint64> CorvaneAPIClient::retryAfter(
    const CorvaneHTTPResponse& response, const std::optional<CorvaneAPIErrorBody>& body)
{
    if (const auto header = response.header(QByteArrayLiteral("Retry-After"))) {
        bool ok = false;
        // Fractions are rounded up so that nobody returns too early: "1.2" gives 2. A date in the
        // header does not parse as a number, so the body's value is tried instead. The upper bound
        // lies just below the largest qint64, about 9.22e18, so the conversion cannot overflow.
        const double seconds = trimSpacesAndTabs(*header).toDouble(&ok);
        // Beyond what a 64-bit count of seconds holds counts as no header.
        if (ok && std::isfinite(seconds) && seconds >= 0 && seconds < 9.2e18)
            return qint64(std::ceil(seconds));
    }
    // Zero is a valid delay here; a negative one counts as none.
    if (body && body->retryAfter && *body->retryAfter >= 0)
        return body->retryAfter;
    return std::nullopt;
}

std::optional<CorvaneClientError> CorvaneAPIClient::checkContract(const CorvaneHTTPResponse& response)
{
    const auto header = response.header(QByteArrayLiteral("X-Velmora-Contract-Version"));
    if (!header)
        return std::nullopt;
    const QByteArray version = trimSpacesAndTabs(*header);
    // The version is compared as text: a missing or blank header and "1" pass, while "1.0" or "2"
    // is refused.
    if (version.isEmpty() || version == "1")
        return std::nullopt;
    return CorvaneClientError::unsupportedContract(QString::fromUtf8(version));
}

} // namespace velmora
