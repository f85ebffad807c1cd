#include "app/publishing/CorvaneUploader.h"

#include "app/platform/CorvaneChunkReceipt.h"
#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <limits>
#include <memory>

namespace velmora {

namespace {

template<typename T> CorvaneOutcome<T> failed(const CorvaneClientError& error, const QString& detail = {})
{
    return CorvaneError(error).failure(detail);
}

// Seconds as a clock duration for a wait; whole nanoseconds, as the clock counts them.
Clock::Duration waitOf(double seconds)
{
    return Clock::Duration(Clock::Duration::rep(seconds * 1e9));
}

// One chunk of the film as read on the worker thread.
struct FilmChunk {
    QByteArray bytes;
    QString sha256;
};

// The film, opened once for one upload and closed when the last holder lets go (the upload's
// frame, or a read still running on the worker after the upload was given up).
class FilmReader {
public:
    explicit FilmReader(QString path)
        : m_file(std::move(path))
    {
    }

    // Blocking; on the worker thread.
    CorvaneOutcome<void> open()
    {
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return failed<void>(CorvaneClientError::localFileChanged(), m_file.errorString());
        return {};
    }

    // Reads `length` bytes at `offset` and their digest; blocking, on the worker thread. A film
    // that ends before them has changed since it was inspected.
    CorvaneOutcome<FilmChunk> read(qint64 offset, qint64 length)
    {
        if (!m_file.seek(offset))
            return failed<FilmChunk>(CorvaneClientError::localFileChanged(), m_file.errorString());
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 filled = 0;
        while (filled < length) {
            const qint64 got = m_file.read(bytes.data() + filled, length - filled);
            if (got < 0)
                return failed<FilmChunk>(CorvaneClientError::localFileChanged(), m_file.errorString());
            if (got == 0)
                break;
            filled += got;
        }
        if (filled != length)
            return failed<FilmChunk>(CorvaneClientError::localFileChanged(),
                QStringLiteral("%1 of %2 bytes at offset %3").arg(filled).arg(length).arg(offset));
        QString digest = CorvaneHex::sha256(bytes);
        return FilmChunk { std::move(bytes), std::move(digest) };
    }

private:
    QFile m_file;
};

// The number of chunks of a film of `byteSize` bytes.
qint64 chunkCountOf(qint64 byteSize)
{
    if (byteSize <= 0)
        return 0;
    return (byteSize - 1) / CorvaneUploader::chunkSize + 1;
}

// The first index of `missing` that names no chunk of the film, if any.
std::optional<qint64> foreignChunk(const QList<qint64>& missing, qint64 byteSize)
{
    const qint64 count = chunkCountOf(byteSize);
    for (const qint64 index : missing) {
        if (index < 0 || index >= count)
            return index;
    }
    return std::nullopt;
}

} // namespace

CorvaneUploader::CorvaneUploader(CorvaneAPIClient& api, CorvaneCredentialManager& credentials,
    CorvaneResumeMetadataStore& metadataStore, Clock& clock)
    : m_api(api)
    , m_credentials(credentials)
    , m_metadataStore(metadataStore)
    , m_clock(clock)
{
}

QUuid CorvaneUploader::beginTransfer(
    const QString& fingerprint, const QString& idempotencyKey, std::optional<QUuid> exportID)
{
    const QUuid generation = QUuid::createUuid();
    m_activeTransfer = ActiveTransfer { generation, fingerprint, idempotencyKey, exportID };
    return generation;
}

bool CorvaneUploader::updateTransfer(const ActiveTransfer& transfer)
{
    if (!m_activeTransfer || m_activeTransfer->generation != transfer.generation)
        return false;
    m_activeTransfer = transfer;
    return true;
}

void CorvaneUploader::endTransfer(const QUuid& generation)
{
    m_cancelledGenerations.remove(generation);
    if (m_activeTransfer && m_activeTransfer->generation == generation)
        m_activeTransfer.reset();
}

CorvaneOutcome<void> CorvaneUploader::checkCancellation(const QUuid& generation, const std::stop_token& stop) const
{
    if (stop.stop_requested())
        return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("the caller stopped the transfer"));
    if (m_cancelledGenerations.contains(generation))
        return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("the transfer was cancelled"));
    if (!m_activeTransfer || m_activeTransfer->generation != generation)
        return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("another transfer took over"));
    return {};
}

bool CorvaneUploader::isActive(const ActiveTransfer& transfer) const
{
    return m_activeTransfer && m_activeTransfer->generation == transfer.generation
        && m_activeTransfer->exportID == transfer.exportID;
}

bool CorvaneUploader::mayCancel(const ActiveTransfer& transfer) const
{
    return !m_activeTransfer || isActive(transfer);
}

QCoro::Task<CorvaneOutcome<void>> CorvaneUploader::delay(Clock::Duration duration, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("stopped before a wait"));
    co_await m_clock.sleep(duration);
    if (stop.stop_requested())
        co_return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("stopped during a wait"));
    co_return CorvaneOutcome<void>();
}

QCoro::Task<CorvaneOutcome<void>> CorvaneUploader::sleep(double seconds, QUuid generation, std::stop_token stop)
{
    if (!(seconds > 0))
        co_return checkCancellation(generation, stop);
    double remaining = seconds;
    do {
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check;
        const double slice = std::min(sliceSeconds, remaining);
        auto waiting = delay(waitOf(slice), stop);
        if (auto waited = co_await std::move(waiting); !waited)
            co_return waited;
        remaining -= slice;
    } while (remaining > 0);
    co_return checkCancellation(generation, stop);
}

template<typename T>
QCoro::Task<CorvaneOutcome<T>> CorvaneUploader::retrying(QUuid generation, bool waitsOutBusy,
    std::function<QCoro::Task<CorvaneOutcome<T>>()> operation, std::stop_token stop)
{
    for (int attempt = 0;; ++attempt) {
        auto running = operation();
        CorvaneOutcome<T> result = co_await std::move(running);
        if (result || attempt == maximumAttempts - 1)
            co_return result;
        const CorvaneError& error = result.failure().kind;
        if (waitsOutBusy && error.is(CorvaneClientError::Kind::ServerBusy)
            && error.client()->retryAfter().value_or(0) < longestBusyWait) {
            const double wait = double(std::max<qint64>(1, error.client()->retryAfter().value_or(0)));
            auto waiting = sleep(wait, generation, stop);
            if (auto waited = co_await std::move(waiting); !waited)
                co_return waited.failure();
            continue;
        }
        if (error.is(CorvaneClientError::Kind::Api) && error.client()->status() >= 500) {
            if (auto check = checkCancellation(generation, stop); !check)
                co_return check.failure();
            auto pausing = delay(std::chrono::milliseconds(250) * (attempt + 1), stop);
            if (auto paused = co_await std::move(pausing); !paused)
                co_return paused.failure();
            continue;
        }
        co_return result;
    }
}

template QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::retrying(
    QUuid, bool, std::function<QCoro::Task<CorvaneOutcome<CorvaneExportProgress>>()>, std::stop_token);
template QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>> CorvaneUploader::retrying(
    QUuid, bool, std::function<QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>>()>, std::stop_token);

QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::complete(
    QUuid exportID, double& pausedWaited, QUuid generation, std::stop_token stop)
{
    if (auto check = checkCancellation(generation, stop); !check)
        co_return check.failure();
    std::function<QCoro::Task<CorvaneOutcome<CorvaneExportProgress>>()> completion = [this, exportID, stop] {
        return m_credentials.withAccessToken<CorvaneExportProgress>(completionTokenValidity,
            [this, exportID, stop](const QString& token) { return m_api.complete(exportID, token, stop); });
    };
    for (;;) {
        auto asking = retrying<CorvaneExportProgress>(generation, false, completion, stop);
        CorvaneOutcome<CorvaneExportProgress> answer = co_await std::move(asking);
        if (answer || !answer.failure().kind.is(CorvaneClientError::Kind::ServerBusy))
            co_return answer;
        const CorvaneClientError& busy = *answer.failure().kind.client();
        const double wait = double(std::max<qint64>(1, busy.retryAfter().value_or(0)));
        if (pausedWaited + wait > pausedBudget)
            co_return failed<CorvaneExportProgress>(CorvaneClientError::handoffStillPaused(busy.message()),
                QStringLiteral("a busy completion would wait %1 s beyond %2 s already waited")
                    .arg(wait)
                    .arg(pausedWaited));
        pausedWaited += wait;
        auto waiting = sleep(wait, generation, stop);
        if (auto waited = co_await std::move(waiting); !waited)
            co_return waited.failure();
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
    }
}

QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::uploadMissingChunks(CorvaneExportProgress progress,
    CorvaneArtifact artifact, QUuid generation, ProgressHandler onProgress, std::stop_token stop)
{
    // The server's list is checked against the film as inspected before anything is read.
    if (const auto index = foreignChunk(progress.upload.missingChunks, artifact.byteSize))
        co_return failed<CorvaneExportProgress>(CorvaneClientError::invalidResponse(),
            QStringLiteral("the server asked for chunk %1 of a film of %2 chunks")
                .arg(*index)
                .arg(chunkCountOf(artifact.byteSize)));

    auto film = std::make_shared<FilmReader>(artifact.fileURL.toLocalFile());
    QFuture<CorvaneOutcome<void>> opening = QtConcurrent::run([film] { return film->open(); });
    if (auto opened = co_await opening; !opened)
        co_return opened.failure();

    QList<qint64> missing = progress.upload.missingChunks;
    std::sort(missing.begin(), missing.end());
    for (const qint64 index : missing) {
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        const qint64 offset = index * chunkSize;
        const qint64 length = std::min(artifact.byteSize - offset, chunkSize);
        QFuture<CorvaneOutcome<FilmChunk>> reading
            = QtConcurrent::run([film, offset, length] { return film->read(offset, length); });
        CorvaneOutcome<FilmChunk> chunk = co_await reading;
        if (!chunk)
            co_return chunk.failure();

        const QUuid exportID = progress.exportID;
        const QByteArray bytes = chunk->bytes;
        const QString digest = chunk->sha256;
        std::function<QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>>()> sending
            = [this, exportID, index, bytes, digest, stop] {
                  return m_credentials.withAccessToken<CorvaneChunkReceipt>(
                      requestTokenValidity, [this, exportID, index, bytes, digest, stop](const QString& token) {
                          return m_api.uploadChunk(exportID, index, bytes, digest, token, stop);
                      });
              };
        auto retried = retrying<CorvaneChunkReceipt>(generation, true, sending, stop);
        if (auto receipt = co_await std::move(retried); !receipt)
            co_return receipt.failure();

        CorvaneUploadProgress& upload = progress.upload;
        upload.receivedChunks = std::min(upload.receivedChunks + 1, upload.totalChunks);
        upload.missingChunks.removeAll(index);
        upload.bytesReceived = std::min(upload.receivedChunks * chunkSize, artifact.byteSize);
        upload.bytesTotal = artifact.byteSize;
        upload.percent
            = upload.totalChunks < 1 ? 100.0 : double(upload.receivedChunks) / double(upload.totalChunks) * 100;
        progress.state = CorvaneExportState::Uploading;
        progress.stage = CorvaneExportStage::Upload;
        progress.error.reset();
        if (onProgress)
            onProgress(CorvaneTransferUpdate::from(progress));
    }

    const QUuid exportID = progress.exportID;
    auto reading = m_credentials.withAccessToken<CorvaneExportProgress>(requestTokenValidity,
        [this, exportID, stop](const QString& token) { return m_api.exportProgress(exportID, token, stop); });
    CorvaneOutcome<CorvaneExportProgress> fresh = co_await std::move(reading);
    if (fresh && !fresh->upload.missingChunks.isEmpty()) {
        const QString language = CorvaneLanguage::current();
        co_return failed<CorvaneExportProgress>(
            CorvaneClientError::api(409, QStringLiteral("missing_chunks"),
                CorvaneL10n::t(QStringLiteral("corvane.error.missing_chunks"), language)),
            QStringLiteral("%1 chunks still missing after the upload").arg(fresh->upload.missingChunks.size()));
    }
    co_return fresh;
}

QCoro::Task<CorvaneOutcome<std::optional<CorvaneExportProgress>>> CorvaneUploader::cancel()
{
    using Answer = std::optional<CorvaneExportProgress>;
    if (!m_activeTransfer || !m_activeTransfer->exportID)
        co_return Answer();
    const ActiveTransfer transfer = *m_activeTransfer;
    const QUuid exportID = *transfer.exportID;

    auto asking = m_credentials.accessToken(requestTokenValidity);
    CorvaneOutcome<QString> token = co_await std::move(asking);
    if (!token)
        co_return token.failure();
    if (!mayCancel(transfer))
        co_return Answer();

    auto sending = m_api.cancel(exportID, token.value());
    CorvaneOutcome<CorvaneExportProgress> answer = co_await std::move(sending);
    if (!answer && answer.failure().kind.is(CorvaneClientError::Kind::Unauthorized)) {
        auto renewing = m_credentials.accessTokenAfterRejection(token.value());
        CorvaneOutcome<QString> renewed = co_await std::move(renewing);
        if (!renewed)
            co_return renewed.failure();
        if (!mayCancel(transfer))
            co_return Answer();
        auto resending = m_api.cancel(exportID, renewed.value());
        answer = co_await std::move(resending);
    }
    if (!answer)
        co_return answer.failure();
    if (answer->exportID != exportID || answer->state != CorvaneExportState::Cancelled)
        co_return failed<Answer>(CorvaneClientError::invalidResponse(),
            QStringLiteral("the cancel answer is export %1 in state %2")
                .arg(answer->exportID.toString(QUuid::WithoutBraces), rawValue(answer->state)));

    // The export is gone on the platform. The transfer stops when it still runs; its record goes
    // also when the transfer ended meanwhile. A transfer that took over keeps everything.
    if (mayCancel(transfer)) {
        if (isActive(transfer))
            m_cancelledGenerations.insert(transfer.generation);
        const auto stored = m_metadataStore.load(transfer.fingerprint);
        if (stored && transfer.idempotencyKey && stored->idempotencyKey == *transfer.idempotencyKey
            && stored->exportID == transfer.exportID)
            m_metadataStore.remove(transfer.fingerprint);
        if (isActive(transfer))
            m_activeTransfer.reset();
    }
    co_return Answer(std::move(answer).value());
}

void CorvaneUploader::removeResumeMetadataIfCurrent(const CorvaneResumeMetadata& metadata)
{
    const auto stored = m_metadataStore.load(metadata.requestFingerprint);
    if (stored && stored->idempotencyKey == metadata.idempotencyKey)
        m_metadataStore.remove(metadata.requestFingerprint);
}

} // namespace velmora
