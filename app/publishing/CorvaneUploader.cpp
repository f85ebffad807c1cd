/*
 * Sends a film to the platform as one export and follows it to its end. send checks the request,
 * finds or makes a resume record under the request's fingerprint and runs transfer, which creates
 * or rereads the export, uploads the missing chunks, asks for completion and polls until settle
 * sees a final state. All of them share m_activeTransfer: a new send takes it over under a new
 * generation, and an older one learns of this from checkCancellation. cancel works beside a
 * running transfer and so has to test again after its waits whether its target is still the
 * current one. The record survives an interrupted transfer, which lets a later send of the same
 * request go on with the same export.
 */
#include "app/publishing/CorvaneUploader.h"

#include "app/platform/CorvaneChunkReceipt.h"
#include "app/platform/CorvaneHex.h"
#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/publishing/CorvaneUploadRules.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <limits>
#include <memory>
#include <variant>

namespace velmora {

namespace {

// Lets a function of any result type end with a client error; `detail` adds the circumstances and
// leaves the kind of error as it is.
template<typename T> CorvaneOutcome<T> failed(const CorvaneClientError& error, const QString& detail = {})
{
    return CorvaneError(error).failure(detail);
}

// Seconds as a clock duration for a wait; whole nanoseconds, as the clock counts them.
Clock::Duration waitOf(double seconds)
{
    // 0.25 s becomes 250'000'000; the cast cuts off what is left below one nanosecond.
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
    // Only keeps the path. Opening blocks and can fail, so it is left to open(), which runs on the
    // worker and can return the failure.
    explicit FilmReader(QString path)
        : m_file(std::move(path))
    {
    }

    // Blocking; on the worker thread.
    CorvaneOutcome<void> open()
    {
        // Unbuffered, as read() fetches large pieces into its own array and gains nothing from a
        // second buffer inside QFile.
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
        // The array starts with undefined content. It leaves this method only when `filled` has
        // reached `length`, so no undefined byte is ever hashed or sent.
        QByteArray bytes(length, Qt::Uninitialized);
        qint64 filled = 0;
        // QFile may deliver less than was asked for, so each round goes on behind the bytes
        // already there. A negative count is an error, zero the end of the file; without the break
        // at zero the loop would never end on a shortened film.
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
        // Hashed before the move on the next line empties `bytes`, and still on the worker, so the
        // caller's thread is not held up by it.
        QString digest = CorvaneHex::sha256(bytes);
        return FilmChunk { std::move(bytes), std::move(digest) };
    }

private:
    // Has a single read position, which seek and read share, so two reads must not overlap.
    // uploadMissingChunks keeps to this by awaiting one read before it starts the next.
    QFile m_file;
};

// The number of chunks of a film of `byteSize` bytes.
qint64 chunkCountOf(qint64 byteSize)
{
    // Without this an empty film would count as one chunk, because -1 divided by the chunk size is
    // cut to 0.
    if (byteSize <= 0)
        return 0;
    // Rounds up without adding the chunk size to byteSize, which could overflow. With chunks of 4
    // bytes, 8 bytes give 7 / 4 + 1 = 2 and 9 bytes give 8 / 4 + 1 = 3.
    return (byteSize - 1) / CorvaneUploader::chunkSize + 1;
}

// The first index of `missing` that names no chunk of the film, if any.
std::optional<qint64> foreignChunk(const QList<qint64>& missing, qint64 byteSize)
{
    // A film of 3 chunks has the indexes 0 to 2. An index of -1 would lead to a negative offset in
    // uploadMissingChunks, and 3 to a length of zero or less.
    const qint64 count = chunkCountOf(byteSize);
    for (const qint64 index : missing) {
        if (index < 0 || index >= count)
            return index;
    }
    return std::nullopt;
}

// Whether the export waits for its completion request: the film is (or is being) sent, or the
// platform waits for its finalizer.
bool awaitsCompletion(const CorvaneExportProgress& progress)
{
    switch (progress.state) {
    case CorvaneExportState::AwaitingUpload:
    case CorvaneExportState::Uploading:
    case CorvaneExportState::Verifying:
        return true;
    // Here only the stage tells whether the request is still due: a transcoding export is past it
    // and is just polled.
    case CorvaneExportState::Processing:
        return progress.stage == CorvaneExportStage::PendingFinalizer || progress.stage == CorvaneExportStage::Finalize;
    default:
        return false;
    }
}

// Leaves out Verifying: no chunks are sent in that state, although awaitsCompletion still asks for
// its completion.
bool isUploading(const CorvaneExportProgress& progress)
{
    return progress.state == CorvaneExportState::AwaitingUpload || progress.state == CorvaneExportState::Uploading;
}

// The server's words for a paused hand-off, else the generic ones.
QString pausedMessage(const CorvaneExportProgress& progress)
{
    const QString language = CorvaneLanguage::current();
    if (progress.error) {
        if (const auto message = progress.error->displayMessage(language))
            return *message;
    }
    return CorvaneL10n::t(QStringLiteral("corvane.paused.generic"), language);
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

// Takes the place of whatever transfer was active. The older one is not told; its generation no
// longer matches, so its next checkCancellation ends it. With the export ID of a resumed record,
// cancel can reach the export before its status has been read.
QUuid CorvaneUploader::beginTransfer(
    const QString& fingerprint, const QString& idempotencyKey, std::optional<QUuid> exportID)
{
    const QUuid generation = QUuid::createUuid();
    m_activeTransfer = ActiveTransfer { generation, fingerprint, idempotencyKey, exportID };
    return generation;
}

// Changes the details of the active transfer but not which one is active: a transfer that wakes up
// after another took over gets false and cannot put itself back.
bool CorvaneUploader::updateTransfer(const ActiveTransfer& transfer)
{
    if (!m_activeTransfer || m_activeTransfer->generation != transfer.generation)
        return false;
    m_activeTransfer = transfer;
    return true;
}

// send calls this on each way out once beginTransfer has run. It drops the cancel mark, which
// would otherwise stay in the set for good, and clears the active transfer only if it is still
// this one, so an old transfer that ends late leaves its successor alone.
void CorvaneUploader::endTransfer(const QUuid& generation)
{
    m_cancelledGenerations.remove(generation);
    if (m_activeTransfer && m_activeTransfer->generation == generation)
        m_activeTransfer.reset();
}

// Has to be asked again after a co_await: while a coroutine is suspended, the caller may stop it,
// cancel may mark it, or another send may take over.
CorvaneOutcome<void> CorvaneUploader::checkCancellation(const QUuid& generation, const std::stop_token& stop) const
{
    if (stop.stop_requested())
        return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("the caller stopped the transfer"));
    // Asked before the active transfer, because cancel both sets the mark and clears
    // m_activeTransfer. In the other order a cancelled transfer would be described as taken over.
    if (m_cancelledGenerations.contains(generation))
        return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("the transfer was cancelled"));
    if (!m_activeTransfer || m_activeTransfer->generation != generation)
        return failed<void>(CorvaneClientError::cancelled(), QStringLiteral("another transfer took over"));
    return {};
}

// The generation alone is not enough: when send restarts after an expired export it keeps its
// generation but gets a new export, and a cancel begun for the old one must not hit the new one.
bool CorvaneUploader::isActive(const ActiveTransfer& transfer) const
{
    return m_activeTransfer && m_activeTransfer->generation == transfer.generation
        && m_activeTransfer->exportID == transfer.exportID;
}

// No active transfer is fine too: it may have ended while cancel was waiting, and its export can
// still be cancelled on the platform. Only another transfer, or another export of the same one,
// forbids it.
bool CorvaneUploader::mayCancel(const ActiveTransfer& transfer) const
{
    return !m_activeTransfer || isActive(transfer);
}

// A stop does not wake the clock; it is noticed only before and after the wait. Long waits
// therefore go through sleep, which cuts them into slices.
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
    // Written as a negation so that NaN ends here too, like zero and negative values, instead of
    // reaching the loop.
    if (!(seconds > 0))
        co_return checkCancellation(generation, stop);
    double remaining = seconds;
    // Bounds how late a cancel is noticed to about one slice. With slices of 2 s, a wait of 5 s
    // would run as 2, 2 and 1. delay looks at the stop token only, so the generation is checked
    // here before each slice.
    do {
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check;
        const double slice = std::min(sliceSeconds, remaining);
        auto waiting = delay(waitOf(slice), stop);
        if (auto waited = co_await std::move(waiting); !waited)
            co_return waited;
        remaining -= slice;
    } while (remaining > 0);
    // Catches a cancel or takeover that came during the last slice.
    co_return checkCancellation(generation, stop);
}

// Calls `operation` anew for each attempt, as every attempt needs its own task. It repeats after a
// server error (status 500 or higher) and, if `waitsOutBusy` is set, after a busy answer with a
// short enough wait; success and other errors go straight back. An operation must therefore bear
// being sent twice: creation repeats the same key, a chunk the same index and digest.
template<typename T>
QCoro::Task<CorvaneOutcome<T>> CorvaneUploader::retrying(QUuid generation, bool waitsOutBusy,
    std::function<QCoro::Task<CorvaneOutcome<T>>()> operation, std::stop_token stop)
{
    for (int attempt = 0;; ++attempt) {
        auto running = operation();
        CorvaneOutcome<T> result = co_await std::move(running);
        // The last attempt is returned as it is, without a wait behind it. With a maximum of 4 the
        // attempts are 0 to 3, with three waits between them.
        if (result || attempt == maximumAttempts - 1)
            co_return result;
        const CorvaneError& error = result.failure().kind;
        // A busy answer that asks for longestBusyWait or more is not waited out; it reaches the
        // last return and ends the loop. A missing time counts as 0 and passes.
        if (waitsOutBusy && error.is(CorvaneClientError::Kind::ServerBusy)
            && error.client()->retryAfter().value_or(0) < longestBusyWait) {
            // At least one second, so that a missing or zero time does not turn into a burst of
            // requests.
            const double wait = double(std::max<qint64>(1, error.client()->retryAfter().value_or(0)));
            auto waiting = sleep(wait, generation, stop);
            if (auto waited = co_await std::move(waiting); !waited)
                co_return waited.failure();
            continue;
        }
        if (error.is(CorvaneClientError::Kind::Api) && error.client()->status() >= 500) {
            if (auto check = checkCancellation(generation, stop); !check)
                co_return check.failure();
            // Grows with the attempts: 250 ms after the first, 500 ms after the second, 750 ms
            // after the third. That is short enough for delay without slices.
            auto pausing = delay(std::chrono::milliseconds(250) * (attempt + 1), stop);
            if (auto paused = co_await std::move(pausing); !paused)
                co_return paused.failure();
            continue;
        }
        co_return result;
    }
}

// The template's body stands in this source file, so a caller elsewhere can link only to the
// result types named here: export answers and chunk receipts.
template QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::retrying(
    QUuid, bool, std::function<QCoro::Task<CorvaneOutcome<CorvaneExportProgress>>()>, std::stop_token);
template QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>> CorvaneUploader::retrying(
    QUuid, bool, std::function<QCoro::Task<CorvaneOutcome<CorvaneChunkReceipt>>()>, std::stop_token);

// `pausedWaited` belongs to transfer, and the waits here and those for paused hand-offs draw on
// the same pausedBudget. As a reference held by a coroutine it must outlive the task, which holds
// because transfer awaits the task in the frame that owns the variable.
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
        // Busy answers are not waited out inside retrying, since waits there would escape the
        // budget. They come back to this loop and are counted; server errors are still retried
        // there.
        auto asking = retrying<CorvaneExportProgress>(generation, false, completion, stop);
        CorvaneOutcome<CorvaneExportProgress> answer = co_await std::move(asking);
        if (answer || !answer.failure().kind.is(CorvaneClientError::Kind::ServerBusy))
            co_return answer;
        const CorvaneClientError& busy = *answer.failure().kind.client();
        const double wait = double(std::max<qint64>(1, busy.retryAfter().value_or(0)));
        // The wait is tested before it begins, so the budget is not overrun. With a budget of 60 s
        // and 50 s used, 10 s more still fit and 11 s end the transfer with the server's message.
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

// Works on its own copy of `progress` and sends one chunk at a time, in order of index. The counts
// kept here serve the progress handler only; the result is a fresh answer from the server.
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

    // A sorted copy, because the loop removes sent indexes from progress.upload.missingChunks
    // while it runs.
    QList<qint64> missing = progress.upload.missingChunks;
    std::sort(missing.begin(), missing.end());
    for (const qint64 index : missing) {
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        const qint64 offset = index * chunkSize;
        // The last chunk may be shorter: with chunks of 4 bytes, a film of 10 bytes has chunk 2 at
        // offset 8 with a length of 2. The length is at least 1, since foreignChunk has ruled out
        // indexes beyond the end.
        const qint64 length = std::min(artifact.byteSize - offset, chunkSize);
        QFuture<CorvaneOutcome<FilmChunk>> reading
            = QtConcurrent::run([film, offset, length] { return film->read(offset, length); });
        CorvaneOutcome<FilmChunk> chunk = co_await reading;
        if (!chunk)
            co_return chunk.failure();

        const QUuid exportID = progress.exportID;
        const QByteArray bytes = chunk->bytes;
        const QString digest = chunk->sha256;
        // Captures by value, as retrying may call it several times. The copies of the QByteArray
        // share one buffer, so the chunk itself is not copied each time.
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
        // Counted here without asking the server, and held at the total so that an index listed
        // twice cannot push it past the end.
        upload.receivedChunks = std::min(upload.receivedChunks + 1, upload.totalChunks);
        upload.missingChunks.removeAll(index);
        // The short last chunk makes the cap necessary: 3 chunks of 4 bytes would be 12, while the
        // film has only 10.
        upload.bytesReceived = std::min(upload.receivedChunks * chunkSize, artifact.byteSize);
        upload.bytesTotal = artifact.byteSize;
        // An export without chunks is shown as done; dividing by its total of zero would give no
        // usable percentage.
        upload.percent
            = upload.totalChunks < 1 ? 100.0 : double(upload.receivedChunks) / double(upload.totalChunks) * 100;
        progress.state = CorvaneExportState::Uploading;
        progress.stage = CorvaneExportStage::Upload;
        // The error came with an earlier answer and would otherwise be reported again with each
        // chunk.
        progress.error.reset();
        if (onProgress)
            onProgress(CorvaneTransferUpdate::from(progress));
    }

    const QUuid exportID = progress.exportID;
    // What the server holds decides, not the local count: its answer is what transfer goes on
    // with.
    auto reading = m_credentials.withAccessToken<CorvaneExportProgress>(requestTokenValidity,
        [this, exportID, stop](const QString& token) { return m_api.exportProgress(exportID, token, stop); });
    CorvaneOutcome<CorvaneExportProgress> fresh = co_await std::move(reading);
    // Ends the transfer although each chunk was accepted. The resume record stays, so the next
    // send uploads just the chunks still listed. A failed read skips this test and is returned as
    // it is.
    if (fresh && !fresh->upload.missingChunks.isEmpty()) {
        const QString language = CorvaneLanguage::current();
        co_return failed<CorvaneExportProgress>(
            CorvaneClientError::api(409, QStringLiteral("missing_chunks"),
                CorvaneL10n::t(QStringLiteral("corvane.error.missing_chunks"), language)),
            QStringLiteral("%1 chunks still missing after the upload").arg(fresh->upload.missingChunks.size()));
    }
    co_return fresh;
}

// Asks the platform to cancel the active export and, once it confirms, stops the transfer and
// drops its record. An empty answer means that nothing was cancelled here: there was no export
// yet, or another one took its place while this call was waiting.
QCoro::Task<CorvaneOutcome<std::optional<CorvaneExportProgress>>> CorvaneUploader::cancel()
{
    using Answer = std::optional<CorvaneExportProgress>;
    if (!m_activeTransfer || !m_activeTransfer->exportID)
        co_return Answer();
    // A copy, since m_activeTransfer may be replaced or cleared during each co_await below.
    // mayCancel and isActive compare this copy with the state of the moment.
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
    // Renews the token by hand so that mayCancel can be asked between the renewal and the second
    // try. There is no third: a second rejection is returned as an error.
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
    // Any other answer leaves the transfer running and its record in place.
    if (answer->exportID != exportID || answer->state != CorvaneExportState::Cancelled)
        co_return failed<Answer>(CorvaneClientError::invalidResponse(),
            QStringLiteral("the cancel answer is export %1 in state %2")
                .arg(answer->exportID.toString(QUuid::WithoutBraces), rawValue(answer->state)));

    // The export is gone on the platform. The transfer stops when it still runs; its record goes
    // also when the transfer ended meanwhile. A transfer that took over keeps everything.
    if (mayCancel(transfer)) {
        // Marked only while the transfer runs, because its endTransfer removes the mark again. A
        // mark for a transfer that has ended would stay in the set.
        if (isActive(transfer))
            m_cancelledGenerations.insert(transfer.generation);
        // A later send of the same request stores its record under the same fingerprint. Key and
        // export ID must both match, so that only the record of the cancelled export is removed.
        const auto stored = m_metadataStore.load(transfer.fingerprint);
        if (stored && transfer.idempotencyKey && stored->idempotencyKey == *transfer.idempotencyKey
            && stored->exportID == transfer.exportID)
            m_metadataStore.remove(transfer.fingerprint);
        if (isActive(transfer))
            m_activeTransfer.reset();
    }
    co_return Answer(std::move(answer).value());
}

// Two requests share a resume record only if their encoded bodies are equal byte for byte. A
// changed title or other subtitles thus lead to an export of their own.
CorvaneOutcome<QString> CorvaneUploader::fingerprint(const CorvaneCreateExportRequest& request)
{
    // The body's own encoding: compact, sorted keys, shortest round-trip numbers.
    const auto bytes = request.encode();
    if (!bytes)
        return CorvaneError::unencodableRequest().failure(bytes.detail());
    return CorvaneHex::sha256(bytes.value());
}

// Saved before the create request goes out. If its answer gets lost, the next send finds the key
// without an export ID and asks again under the same key, so the platform can recognise the
// repeat.
CorvaneResumeMetadata CorvaneUploader::freshRecord(const QString& fingerprint, const QUuid& workspaceID)
{
    CorvaneResumeMetadata record { fingerprint, workspaceID,
        QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(), std::nullopt, m_clock.now() };
    m_metadataStore.save(record);
    return record;
}

// The order of the steps matters: all refusals come before the record is made and before
// beginTransfer, so a request that is refused stores nothing and does not disturb a transfer
// already running.
QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::send(CorvaneArtifact artifact, QUuid workspaceID,
    CorvaneDestinationSelection destination, std::optional<CorvaneSubtitles> subtitles, ProgressHandler onProgress,
    std::stop_token stop)
{
    using Outcome = CorvaneOutcome<CorvaneExportProgress>;
    if (const auto refused = CorvaneUploadRules::validateRequest(artifact, destination, subtitles))
        co_return failed<CorvaneExportProgress>(*refused, QStringLiteral("the upload rules refused the request"));
    if (const auto problem = CorvaneUploadRules::validateLocalArtifact(artifact)) {
        if (const auto* film = std::get_if<CorvaneArtifactError>(&*problem))
            co_return CorvaneError::artifact(*film).failure(QStringLiteral("the film's name gives another type"));
        co_return failed<CorvaneExportProgress>(
            std::get<CorvaneClientError>(*problem), QStringLiteral("the film is no longer as it was inspected"));
    }
    const CorvaneCreateExportRequest createRequest
        = CorvaneCreateExportRequest::make(workspaceID, CorvaneArtifactRequest(artifact), destination, subtitles);
    // A request too large to send is refused before anything is stored.
    if (const auto body = CorvaneAPIClient::createExportBody(createRequest); !body)
        co_return body.failure();
    const CorvaneOutcome<QString> print = fingerprint(createRequest);
    if (!print)
        co_return print.failure();

    CorvaneResumeMetadata metadata;
    const std::optional<CorvaneResumeMetadata> stored = m_metadataStore.load(print.value());
    // A record that does not fit the fingerprint or the workspace is not resumed but replaced by a
    // fresh one.
    if (stored && stored->requestFingerprint == print.value() && stored->workspaceID == workspaceID)
        metadata = *stored;
    else
        metadata = freshRecord(print.value(), workspaceID);

    const QUuid generation = beginTransfer(metadata.requestFingerprint, metadata.idempotencyKey, metadata.exportID);
    bool restarted = false;
    // Runs at most twice: the second round comes only after an expired export, and `restarted`
    // rules out a third.
    for (;;) {
        // `metadata` goes in by reference. transfer writes the new export ID into it, and the
        // steps after a failure work with that state.
        auto running = transfer(metadata, createRequest, artifact, subtitles, generation, onProgress, stop);
        Outcome outcome = co_await std::move(running);
        if (outcome) {
            endTransfer(generation);
            co_return outcome;
        }
        const Failure<CorvaneError> failure = outcome.failure();
        const bool expired = failure.kind.client() && CorvaneUploadRules::isExportExpired(*failure.kind.client());
        if (expired && !restarted) {
            // The export is gone on the platform: once, a new one under a new key.
            removeResumeMetadataIfCurrent(metadata);
            // Asked before a new record is made: a transfer that was cancelled or taken over must
            // not start another export.
            if (auto check = checkCancellation(generation, stop); !check) {
                endTransfer(generation);
                co_return check.failure();
            }
            metadata = freshRecord(metadata.requestFingerprint, workspaceID);
            // Same generation, no export ID: a cancel still under way for the expired export no
            // longer matches, and a new cancel finds nothing to do until the new ID is known.
            updateTransfer({ generation, metadata.requestFingerprint, metadata.idempotencyKey, std::nullopt });
            restarted = true;
            continue;
        }
        // Expired for the second time: the record goes, but this send ends with the error. After
        // other failures the record is left as transfer left it, for a later send to resume.
        if (expired)
            removeResumeMetadataIfCurrent(metadata);
        auto clearing = m_credentials.clearIfUnauthorized(failure.kind);
        co_await std::move(clearing);
        endTransfer(generation);
        co_return failure;
    }
}

// A single try, outside retrying: a failed read ends the transfer, and the next send picks up the
// export from its record.
QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::readStatus(QUuid exportID, std::stop_token stop)
{
    auto reading = m_credentials.withAccessToken<CorvaneExportProgress>(requestTokenValidity,
        [this, exportID, stop](const QString& token) { return m_api.exportProgress(exportID, token, stop); });
    co_return co_await std::move(reading);
}

// A value ends the transfer, none means that the export is still under way. Must be called only
// with an answer that describes this request's export, because it may remove the record.
std::optional<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::settle(
    const CorvaneExportProgress& progress, const CorvaneResumeMetadata& metadata)
{
    switch (progress.state) {
    case CorvaneExportState::Ready:
        // A ready export that does not say where its result lies keeps its record: the next
        // send asks again instead of making a second lesson.
        if (const auto incomplete = CorvaneUploadRules::validateReadyResult(progress))
            return failed<CorvaneExportProgress>(*incomplete, QStringLiteral("the ready answer lacks its result"));
        removeResumeMetadataIfCurrent(metadata);
        return CorvaneOutcome<CorvaneExportProgress>(progress);
    // With the record gone, the next send creates a new export under a new key instead of reading
    // the failed one again.
    case CorvaneExportState::Failed:
        removeResumeMetadataIfCurrent(metadata);
        return failed<CorvaneExportProgress>(
            CorvaneUploadRules::serverFailure(progress), QStringLiteral("the platform reports the export failed"));
    case CorvaneExportState::Cancelled:
        removeResumeMetadataIfCurrent(metadata);
        return failed<CorvaneExportProgress>(
            CorvaneClientError::cancelled(), QStringLiteral("the platform reports the export cancelled"));
    default:
        return std::nullopt;
    }
}

// Runs in three steps: get the export, by creating or rereading it; upload what is missing; then
// loop between completion and polling until settle has an end or a limit is reached. It does not
// call endTransfer or retry an expired export; both are left to send, whose `metadata` it changes
// in place.
QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> CorvaneUploader::transfer(CorvaneResumeMetadata& metadata,
    CorvaneCreateExportRequest createRequest, CorvaneArtifact artifact, std::optional<CorvaneSubtitles> subtitles,
    QUuid generation, ProgressHandler onProgress, std::stop_token stop)
{
    using Outcome = CorvaneOutcome<CorvaneExportProgress>;
    // Every answer acted on must describe this request's export; the caller hears of it.
    const auto take = [&](const CorvaneExportProgress& progress) -> std::optional<Outcome> {
        if (const auto mismatch = CorvaneUploadRules::validateProgressIdentity(
                progress, createRequest.workspaceID, createRequest.destination, subtitles))
            return Outcome(CorvaneError(*mismatch).failure(QStringLiteral("the progress describes another export")));
        if (onProgress)
            onProgress(CorvaneTransferUpdate::from(progress));
        return std::nullopt;
    };
    const auto chunkSizeRefused = [](const CorvaneExportProgress& progress) {
        return failed<CorvaneExportProgress>(CorvaneClientError::invalidServerChunkSize(progress.upload.chunkSize),
            QStringLiteral("the server asks for chunks of %1 bytes").arg(progress.upload.chunkSize));
    };

    if (auto check = checkCancellation(generation, stop); !check)
        co_return check.failure();
    std::optional<CorvaneExportProgress> first;
    // Without an ID the export is created under the stored key, also when an earlier send got no
    // answer to the same request. With one, nothing is created and the server tells how far it
    // got.
    if (!metadata.exportID) {
        const QString key = metadata.idempotencyKey;
        std::function<QCoro::Task<Outcome>()> creating = [this, createRequest, key, stop] {
            return m_credentials.withAccessToken<CorvaneExportProgress>(
                requestTokenValidity, [this, createRequest, key, stop](const QString& token) {
                    return m_api.createExport(createRequest, key, token, stop);
                });
        };
        auto retried = retrying<CorvaneExportProgress>(generation, true, creating, stop);
        Outcome created = co_await std::move(retried);
        if (!created)
            co_return created;
        // Asked before the save: if another send took over meanwhile, the stored record may be its
        // own and must not be overwritten.
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        metadata.exportID = created->exportID;
        metadata.updatedAt = m_clock.now();
        // Saved before the first chunk is sent, so that an upload broken off later resumes this
        // export with its remaining chunks.
        m_metadataStore.save(metadata);
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        first = std::move(created).value();
    } else {
        auto reading = readStatus(*metadata.exportID, stop);
        Outcome read = co_await std::move(reading);
        if (!read)
            co_return read;
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        first = std::move(read).value();
    }
    const CorvaneExportProgress& answer = *first;
    // Up to here a newly created export has no ID in m_activeTransfer, and cancel would find
    // nothing to do.
    updateTransfer({ generation, metadata.requestFingerprint, metadata.idempotencyKey, answer.exportID });
    // Before settle, which may remove the record: an answer about another export must not cost
    // this request its record.
    if (auto refused = take(answer))
        co_return std::move(*refused);
    if (auto end = settle(answer, metadata))
        co_return std::move(*end);

    CorvaneExportProgress current = answer;
    if (answer.state == CorvaneExportState::Processing) {
        // Offsets and counts here are computed with the uploader's own chunkSize, so another size
        // on the server would cut the film at other places. Once the export is transcoding no
        // chunks are needed, and the size is not compared.
        if (answer.stage != CorvaneExportStage::Transcode && answer.upload.chunkSize != chunkSize)
            co_return chunkSizeRefused(answer);
    } else {
        if (answer.upload.chunkSize != chunkSize)
            co_return chunkSizeRefused(answer);
        // A paused hand-off can also be in an uploading state. It gets no chunks but goes on to
        // the loop, which waits and asks for completion.
        if (isUploading(answer) && !answer.isPausedHandoff()) {
            auto uploading = uploadMissingChunks(answer, artifact, generation, onProgress, stop);
            Outcome uploaded = co_await std::move(uploading);
            if (!uploaded)
                co_return uploaded;
            current = std::move(uploaded).value();
        }
    }

    // True when the next round must ask for completion before it polls. After one request it turns
    // false, and only a paused hand-off sets it again.
    bool completing = awaitsCompletion(current);
    // These limits hold for the whole transfer and are not reset between rounds. Only a restart by
    // send begins with new ones.
    double pausedWaited = 0;
    int pausedHandoffs = 0;
    int polls = 0;
    double transcodeWaited = 0;
    for (;;) {
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        if (completing) {
            if (current.isPausedHandoff()) {
                if (++pausedHandoffs > maximumPausedHandoffs)
                    co_return failed<CorvaneExportProgress>(
                        CorvaneClientError::handoffStillPaused(pausedMessage(current)),
                        QStringLiteral("paused hand-off number %1").arg(pausedHandoffs));
                // Relies on a paused hand-off carrying an error body. The server's time counts,
                // but at least one second.
                const double wait = double(std::max<qint64>(1, current.error->retryAfter.value_or(1)));
                if (pausedWaited + wait > pausedBudget)
                    co_return failed<CorvaneExportProgress>(
                        CorvaneClientError::handoffStillPaused(pausedMessage(current)),
                        QStringLiteral("a paused hand-off would wait %1 s beyond %2 s already waited")
                            .arg(wait)
                            .arg(pausedWaited));
                pausedWaited += wait;
                auto waiting = sleep(wait, generation, stop);
                if (auto waited = co_await std::move(waiting); !waited)
                    co_return waited.failure();
            }
            auto asking = complete(current.exportID, pausedWaited, generation, stop);
            Outcome completed = co_await std::move(asking);
            if (!completed)
                co_return completed;
            if (auto refused = take(*completed))
                co_return std::move(*refused);
            current = std::move(completed).value();
            // From now on the export is polled, even if the answer still names a state that
            // awaitsCompletion would accept.
            completing = false;
        }

        if (auto end = settle(current, metadata))
            co_return std::move(*end);
        // Skips the poll: the completion branch waits as long as the server asks and then sends
        // the request again.
        if (isUploading(current) && current.isPausedHandoff()) {
            completing = true;
            continue;
        }
        if (current.state == CorvaneExportState::Processing && current.stage == CorvaneExportStage::Transcode) {
            // Transcoding has its own interval and budget and does not use up polls. With an
            // interval of 10 s and a budget of 30 s, three waits would fit and the fourth would
            // end the transfer. The record stays, so a later send goes on watching the same
            // export.
            if (transcodeWaited + transcodeInterval > transcodeBudget)
                co_return failed<CorvaneExportProgress>(CorvaneClientError::stillTranscoding(),
                    QStringLiteral("still transcoding after %1 s").arg(transcodeWaited));
            auto waiting = sleep(transcodeInterval, generation, stop);
            if (auto waited = co_await std::move(waiting); !waited)
                co_return waited.failure();
            transcodeWaited += transcodeInterval;
        } else {
            // Covers verifying and the other processing stages. Counted before the wait, so
            // exactly maximumPolls polls are made before the timeout.
            if (++polls > maximumPolls)
                co_return failed<CorvaneExportProgress>(
                    CorvaneClientError::api(408, QStringLiteral("poll_timeout"),
                        CorvaneL10n::t(QStringLiteral("corvane.error.poll_timeout"), CorvaneLanguage::current())),
                    QStringLiteral("%1 polls without an end").arg(maximumPolls));
            auto pausing = delay(pollInterval, stop);
            if (auto paused = co_await std::move(pausing); !paused)
                co_return paused.failure();
        }
        // The wait through delay above looks at the stop token only; a cancel or takeover is found
        // here, before another request goes out.
        if (auto check = checkCancellation(generation, stop); !check)
            co_return check.failure();
        auto reading = readStatus(current.exportID, stop);
        Outcome read = co_await std::move(reading);
        if (!read)
            co_return read;
        if (auto refused = take(*read))
            co_return std::move(*refused);
        current = std::move(read).value();
    }
}

// The key tells whether the stored record is still this transfer's. A newer send may have put its
// own under the same fingerprint, and that one must stay.
void CorvaneUploader::removeResumeMetadataIfCurrent(const CorvaneResumeMetadata& metadata)
{
    const auto stored = m_metadataStore.load(metadata.requestFingerprint);
    if (stored && stored->idempotencyKey == metadata.idempotencyKey)
        m_metadataStore.remove(metadata.requestFingerprint);
}

} // namespace velmora
