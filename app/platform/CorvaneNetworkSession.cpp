/*
 * Sends HTTP requests through a shared Qt network manager and turns each reply, or its failure,
 * into one outcome. data() loops over redirects and calls exchange() once per hop. Within an
 * exchange, the reply's signal handlers, the stop callback and the watch() coroutine share one
 * Transfer; the first of them to call stop() fixes the reason and aborts the reply, which wakes
 * exchange(). classify() then maps that reason, or else Qt's own error, to the error the caller
 * sees.
 */
#include "app/platform/CorvaneNetworkSession.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace velmora {

namespace {

enum class Abort { None, Cancelled, Stalled, TooLarge };

// What one transfer shares with its watchdog.
struct Transfer {
    // Becomes null once the reply is deleted, so a watchdog that wakes late can tell.
    QPointer<QNetworkReply> reply;
    // A reading of the clock's elapsed(), renewed by each sign of traffic.
    Clock::Duration lastProgress {};
    bool finished = false;
    Abort abort = Abort::None;
    QByteArray body;

    void stop(Abort why)
    {
        // The first reason wins, and a stop after the end changes nothing.
        if (finished || abort != Abort::None || !reply)
            return;
        // Recorded before the abort, because abort() makes the reply finish and exchange() then
        // reads the reason.
        abort = why;
        reply->abort();
    }
};

// Wakes when the transfer has been idle for `idle` and aborts it; ends once it has finished.
QCoro::Task<> watch(std::shared_ptr<Transfer> transfer, Clock& clock, Clock::Duration idle)
{
    // The deadline moves with progress and the coroutine sleeps straight to it. With 60 s idle
    // time and the last bytes at 45 s, it wakes at 60, finds the deadline is now 105 and sleeps 45
    // s more; if nothing has come by then, the transfer is stopped.
    Clock::Duration due = transfer->lastProgress + idle;
    while (true) {
        co_await clock.sleep(due - clock.elapsed());
        // Nothing wakes the sleep early, so this can run after exchange() has returned; the shared
        // pointer held by this frame keeps the state alive until then.
        if (transfer->finished || !transfer->reply)
            co_return;
        due = transfer->lastProgress + idle;
        if (clock.elapsed() >= due) {
            transfer->stop(Abort::Stalled);
            co_return;
        }
    }
}

// HTTP-level errors still carry a reply worth reading: the status and the body.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    // Qt groups these codes in ranges: a 404 falls in the content range and a 503 in the server
    // range. A 400 is reported as ProtocolInvalidOperationError, outside both, so it is named
    // separately.
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

CorvaneError classify(QNetworkReply::NetworkError error, Abort abort, const QString& text)
{
    // Checked before Qt's error: an abort made here shows up as OperationCanceledError, which
    // would report a stall or an oversized body as a cancel.
    switch (abort) {
    case Abort::Cancelled:
        return CorvaneClientError::cancelled();
    case Abort::Stalled:
        return CorvaneClientError::offline();
    case Abort::TooLarge:
        return CorvaneClientError::invalidResponse();
    case Abort::None:
        break;
    }
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return CorvaneClientError::cancelled();
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    // A connection reset while the reply is read arrives as an unknown network error (a reset
    // met while writing is a closed remote host): either way the connection was lost.
    case QNetworkReply::UnknownNetworkError:
        return CorvaneClientError::offline();
    case QNetworkReply::InsecureRedirectError:
        return CorvaneClientError::invalidResponse();
    default:
        // What is left, such as a failed TLS handshake, keeps Qt's code and text.
        return CorvaneError::transport(int(error), text);
    }
}

} // namespace

CorvaneNetworkSession::CorvaneNetworkSession(QNetworkAccessManager& manager, Clock& clock, Clock::Duration idleTime)
    : m_manager(manager)
    , m_clock(clock)
    , m_idleTime(idleTime)
{
}

QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> CorvaneNetworkSession::data(
    CorvaneHTTPRequest request, std::stop_token cancel)
{
    for (int hop = 0;; ++hop) {
        // exchange() holds the request by reference. It lives in this coroutine's frame and is
        // changed only after the exchange has ended.
        QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> sent = exchange(request, cancel);
        CorvaneOutcome<CorvaneHTTPResponse> outcome = co_await std::move(sent);
        if (!outcome)
            co_return outcome;
        const int status = outcome.value().status;
        // Other 3xx replies, such as 304, go to the caller as they are, and so does a redirect
        // without a Location.
        if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
            co_return outcome;
        const QString detail = QString::fromLatin1(request.method) + u' ' + request.url.path();
        const std::optional<QByteArray> location = outcome.value().header("Location");
        if (!location)
            co_return outcome;
        const QUrl next = request.url.resolved(QUrl::fromEncoded(*location, QUrl::StrictMode));
        const auto port = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
        // Tested before the next request is sent, since the caller's headers go along on every
        // hop.
        if (!next.isValid() || next.scheme() != request.url.scheme() || next.host() != request.url.host()
            || port(next) != port(request.url))
            co_return CorvaneError(CorvaneClientError::invalidResponse())
                .failure(detail + QStringLiteral(": redirected to another origin"));
        // hop is the number of redirects already followed. With 10 allowed, an eleventh request
        // can still bring an answer, but not another redirect.
        if (hop >= maximumRedirects)
            co_return CorvaneError(CorvaneClientError::invalidResponse())
                .failure(detail + QStringLiteral(": too many redirects"));
        // As browsers do: a 303, and a 301 or 302 after a POST, go on as a GET without the body.
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            // A HEAD stays a HEAD, so no body is asked for. A 307 or 308 skips this block and
            // repeats the method and body.
            if (request.method != "HEAD")
                request.method = "GET";
            request.body.reset();
        }
        request.url = next;
    }
}

QCoro::Task<CorvaneOutcome<CorvaneHTTPResponse>> CorvaneNetworkSession::exchange(
    const CorvaneHTTPRequest& request, std::stop_token cancel)
{
    if (cancel.stop_requested())
        co_return CorvaneError(CorvaneClientError::cancelled()).failure(QStringLiteral("cancelled before sending"));

    QNetworkRequest outgoing(request.url);
    for (const auto& [name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    // Redirects are followed here, one reply per hop: Qt's own following can send the first
    // request again on the same connection and hand that answer's body to the final reply.
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The manager brings its own cookie jar and cache; these four settings keep the transfer from
    // reading or filling either.
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto transfer = std::make_shared<Transfer>();
    // Idle time counts from before the sending, so a connection that never opens is also a stall.
    transfer->lastProgress = m_clock.elapsed();
    std::unique_ptr<QNetworkReply> reply(request.body
            ? m_manager.sendCustomRequest(outgoing, request.method, *request.body)
            : m_manager.sendCustomRequest(outgoing, request.method));
    transfer->reply = reply.get();

    Clock& clock = m_clock;
    const auto progress = [transfer, &clock] { transfer->lastProgress = clock.elapsed(); };
    // Without this, a long upload would look idle until the reply begins.
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), progress);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), progress);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [transfer] {
        const QVariant length = transfer->reply->header(QNetworkRequest::ContentLengthHeader);
        // Gives up on the announced length before the body is loaded. A reply may announce none,
        // so the bytes received are counted in readyRead as well.
        if (length.isValid() && length.toLongLong() > maximumBody)
            transfer->stop(Abort::TooLarge);
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [transfer, progress] {
        progress();
        transfer->body += transfer->reply->readAll();
        if (transfer->body.size() > maximumBody)
            transfer->stop(Abort::TooLarge);
    });
    // Runs at once if a stop is already requested. Otherwise it runs on the thread that requests
    // the stop and aborts the reply from there, so stops belong on the reply's thread.
    const std::stop_callback cancelled(cancel, [transfer] { transfer->stop(Abort::Cancelled); });
    // A QCoro task starts when it is called, so the watchdog runs beside the wait below without
    // being awaited.
    QCoro::Task<> watchdog = watch(transfer, m_clock, m_idleTime);

    co_await qCoro(reply.get()).waitForFinished();
    // From here on stop() does nothing, and the watchdog ends at its next wake-up.
    transfer->finished = true;
    if (transfer->abort == Abort::None && reply->bytesAvailable() > 0) {
        transfer->body += reply->readAll();
        // Set directly, because stop() refuses once finished is true.
        if (transfer->body.size() > maximumBody)
            transfer->abort = Abort::TooLarge;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    const QList<QNetworkReply::RawHeaderPair> headers = reply->rawHeaderPairs();
    // Everything needed has been copied out above. Deletion is deferred because this code may be
    // running inside the reply's finished signal.
    reply.release()->deleteLater();

    const QString detail = QString::fromLatin1(request.method) + u' ' + request.url.path()
        + QStringLiteral(": network error ") + QString::number(int(error));
    // An abort counts even if a status had arrived; 4xx and 5xx errors pass through as answers.
    if (transfer->abort != Abort::None || (error != QNetworkReply::NoError && !isHttpStatusError(error)))
        co_return classify(error, transfer->abort, errorText).failure(detail);
    if (!status.isValid())
        co_return CorvaneError(CorvaneClientError::invalidResponse())
            .failure(detail + QStringLiteral(", no HTTP status"));

    CorvaneHTTPResponse response;
    response.status = status.toInt();
    response.body = std::move(transfer->body);
    for (const auto& [name, value] : headers)
        response.headers.append({ name, value });
    co_return response;
}

} // namespace velmora
