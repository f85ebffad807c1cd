#pragma once

#include "app/platform/CorvaneAPIErrorBody.h"
#include "app/platform/CorvaneChunkReceipt.h"
#include "app/platform/CorvaneConfiguration.h"
#include "app/platform/CorvaneCreateExportRequest.h"
#include "app/platform/CorvaneDestinations.h"
#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneHTTPSession.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/platform/CorvaneRevocationResponse.h"
#include "app/platform/CorvaneWorkspaceList.h"
#include "platform/clock/Clock.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>
#include <utility>

namespace velmora {

// The one component that speaks HTTP to the course platform: the OAuth token endpoint with its
// two grants, revocation, the workspace and destination lists and the five calls of a chunked
// film export. It builds each request, sends it through the session, checks the platform's
// contract version, maps every failure to a CorvaneError and decodes every success into its
// record. It keeps nothing between calls (no token, no cache) and neither retries nor logs:
// tokens are handed in, and waiting and retrying are the callers' business.
//
// Tokens go only to the configured origin, and only when that origin is trusted (https, or http
// on a loopback address): with any other base URL every call fails InvalidResponse before
// anything is sent. Every call may be cancelled through `cancel`: Cancelled.
class CorvaneAPIClient {
public:
    // The largest token or revoke form, and the largest export creation body, in bytes.
    static constexpr qsizetype maximumForm = 32768;
    static constexpr qsizetype maximumExportBody = 3145728;

    // `clock` dates the token records the endpoint hands out.
    CorvaneAPIClient(CorvaneConfiguration configuration, CorvaneHTTPSession& session, Clock& clock);

    const CorvaneConfiguration& configuration() const { return m_configuration; }

    // The authorisation-code grant of the browser sign-in.
    QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> exchangeCode(
        QString code, QString redirectURI, QString verifier, std::stop_token cancel = {});
    // The refresh grant.
    QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> refresh(QString refreshToken, std::stop_token cancel = {});
    // Revokes `token` (a refresh or an access token). A 2xx reply that is empty or not a
    // revocation record confirms the revocation; {"revoked": false} is InvalidResponse.
    QCoro::Task<CorvaneOutcome<CorvaneRevocationResponse>> revoke(QString token, std::stop_token cancel = {});

    QCoro::Task<CorvaneOutcome<CorvaneWorkspaceList>> workspaces(QString accessToken, std::stop_token cancel = {});
    QCoro::Task<CorvaneOutcome<CorvaneDestinations>> destinations(
        QUuid workspaceID, QString accessToken, std::stop_token cancel = {});

    // The creation body: the request's JSON, at most maximumExportBody bytes (else
    // RequestTooLarge); an unencodable request fails Invalid... as its encoder says.
    static CorvaneOutcome<QByteArray> createExportBody(const CorvaneCreateExportRequest& request);
    // Sends the request with its idempotency key; nothing is sent when the body cannot be made.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> createExport(
        CorvaneCreateExportRequest request, QString idempotencyKey, QString accessToken, std::stop_token cancel = {});
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> exportProgress(
        QUuid exportID, QString accessToken, std::stop_token cancel = {});
    // One chunk, with its SHA-256 as "X-Chunk-SHA256".
    QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>> uploadChunk(
        QUuid exportID, qint64 index, QByteArray data, QString accessToken, std::stop_token cancel = {});
    // The same with the chunk's SHA-256 (CorvaneHex form) computed beforehand, off the caller's thread.
    QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>> uploadChunk(QUuid exportID, qint64 index, QByteArray data,
        QString sha256, QString accessToken, std::stop_token cancel = {});
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> complete(
        QUuid exportID, QString accessToken, std::stop_token cancel = {});
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> cancel(
        QUuid exportID, QString accessToken, std::stop_token cancel = {});

    // The error of an integration API reply whose status is outside 200 to 299, in
    // CorvaneLanguage::current(): 401 Unauthorized; 429 "export_quota_exceeded"
    // ExportQuotaExceeded; 429 and 503 with a delay ServerBusy; otherwise Api with the body's
    // code ("http_<status>" without one) and message ("corvane.error.http" without one).
    static CorvaneClientError apiError(const CorvaneHTTPResponse& response);
    // The error of a token or revoke reply outside 200 to 299: "invalid_grant" InvalidGrant; 429
    // with a rate-limit code OauthRateLimited with the body's delay; 401 Unauthorized; else Api.
    static CorvaneClientError oauthError(int status, const QByteArray& body);
    // The form's fields sorted by name, each "name=value" percent-encoded (everything but ASCII
    // letters, digits, '-', '.' and '_'; a space is %20), joined by '&'. Over maximumForm bytes:
    // OauthRequestTooLarge.
    static CorvaneResult<QByteArray> formBody(const QMap<QString, QString>& fields);
    // The delay a busy server asks for, in whole seconds rounded up: the "Retry-After" header
    // when it is a finite number not below zero, else the body's "retry_after", else none.
    static std::optional<qint64> retryAfter(
        const CorvaneHTTPResponse& response, const std::optional<CorvaneAPIErrorBody>& body);
    // UnsupportedContract when "X-Velmora-Contract-Version" is present and, trimmed of spaces and
    // tabs, neither empty nor "1".
    static std::optional<CorvaneClientError> checkContract(const CorvaneHTTPResponse& response);

private:
    // An integration API call: the reply of a 2xx status, else the mapped error.
    QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> request(QString path, QUrlQuery query, QByteArray method,
        QString accessToken, QList<std::pair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body,
        std::stop_token cancel);
    template<typename Record>
    QCoro::Task<CorvaneOutcome<Record>> call(QString path, QUrlQuery query, QByteArray method, QString accessToken,
        QList<std::pair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body, std::stop_token cancel);
    // A form POST to the OAuth endpoint `path`: the reply of a 2xx status, else the mapped error.
    QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> postForm(
        QString path, QMap<QString, QString> form, std::stop_token cancel);
    QCoro::Task<CorvaneOutcome<CorvaneOAuthToken>> token(QMap<QString, QString> form, std::stop_token cancel);

    CorvaneConfiguration m_configuration;
    CorvaneHTTPSession& m_session;
    Clock& m_clock;
};

} // namespace velmora
