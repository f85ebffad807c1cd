#pragma once

#include "app/platform/CorvaneAPIClient.h"
#include "app/platform/CorvaneArtifact.h"
#include "app/platform/CorvaneCreateExportRequest.h"
#include "app/platform/CorvaneCredentialManager.h"
#include "app/platform/CorvaneDestinationSelection.h"
#include "app/platform/CorvaneError.h"
#include "app/platform/CorvaneExportProgress.h"
#include "app/platform/CorvaneSubtitles.h"
#include "app/publishing/CorvaneExportSender.h"
#include "app/publishing/CorvaneResumeMetadata.h"
#include "app/publishing/CorvaneResumeMetadataStore.h"
#include "app/publishing/CorvaneTransferUpdate.h"
#include "platform/clock/Clock.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

namespace velmora {

// Carries one film to the course platform through the export protocol: the transfer that runs
// now (at most one; a newer one takes over from an older), the creation of its export or the
// resumption of the one a resume record names, its chunks, its completion, the following of the
// server's states until the export is ready, the rules by which requests that failed for passing
// reasons are repeated, every wait, and the cancellation of the running export on the platform.
//
// Each run of a transfer has a generation. Its work ends with Cancelled at the next cancellation
// test once the caller's stop token is requested, once cancel() has stopped it, or once another
// generation has become the active one. Every wait goes through the injected clock in slices of
// at most five seconds, with a cancellation test before each slice and after the last.
//
// Main thread only; the film is read and hashed on a worker thread, one chunk in memory at a time.
class CorvaneUploader final : public CorvaneExportSender {
public:
    // The only chunk size: every chunk but a film's last is exactly this long.
    static constexpr qint64 chunkSize = 5'242'880;
    // Total of paused hand-off and busy completion waits allowed in one transfer, in seconds.
    static constexpr double pausedBudget = 1800;
    // Attempts of one operation under the retry rules.
    static constexpr int maximumAttempts = 3;
    // A busy answer asking for this many seconds or more is not waited out by the retry rules.
    static constexpr qint64 longestBusyWait = 61;
    // The longest single wait; a longer one is cut into slices.
    static constexpr double sliceSeconds = 5;
    // Minimum remaining validity of the access token: every request, and the completion's.
    static constexpr double requestTokenValidity = 90;
    static constexpr double completionTokenValidity = 900;
    // Following the server once the film is sent: a status poll every two seconds, at most
    // maximumPolls of them; a status read every five seconds while it transcodes, at most
    // transcodeBudget seconds in all; at most maximumPausedHandoffs paused hand-offs acted on.
    static constexpr Clock::Duration pollInterval = std::chrono::seconds(2);
    static constexpr int maximumPolls = 600;
    static constexpr double transcodeInterval = 5;
    static constexpr double transcodeBudget = 21'600;
    static constexpr int maximumPausedHandoffs = 8;

    // The transfer running now.
    struct ActiveTransfer {
        QUuid generation;
        // The create request's fingerprint: the key of its resume record.
        QString fingerprint;
        std::optional<QString> idempotencyKey;
        // Present once a server answer has named the export.
        std::optional<QUuid> exportID;

        friend bool operator==(const ActiveTransfer&, const ActiveTransfer&) = default;
    };

    CorvaneUploader(CorvaneAPIClient& api, CorvaneCredentialManager& credentials,
        CorvaneResumeMetadataStore& metadataStore, Clock& clock);

    // The key of a create request's resume record: the SHA-256, in lower-case hex, of the request
    // as compact JSON with sorted keys and shortest round-trip numbers, so that the same request
    // gives the same key in every run.
    static CorvaneOutcome<QString> fingerprint(const CorvaneCreateExportRequest& request);

    // Brings `artifact` to `destination` and answers the export's final, ready state. Nothing is
    // stored or sent before the request and the film pass the upload rules. A resume record of
    // the same request (same fingerprint and workspace) continues its export; otherwise one is
    // made and stored before the first request, so that an interrupted send resumes with the
    // same idempotency key. An export that expired is started afresh once. `onProgress` hears of
    // every server answer acted on and of every chunk accepted. The send ends Cancelled once
    // `stop` is requested, once cancel() stopped it, or once a newer send took over; the resume
    // record stays for a later send, except after cancel(), a ready, failed or cancelled export,
    // and a second expiry.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> send(CorvaneArtifact artifact, QUuid workspaceID,
        CorvaneDestinationSelection destination, std::optional<CorvaneSubtitles> subtitles, ProgressHandler onProgress,
        std::stop_token stop) override;

    const std::optional<ActiveTransfer>& activeTransfer() const { return m_activeTransfer; }
    const QSet<QUuid>& cancelledGenerations() const { return m_cancelledGenerations; }

    // Begins a transfer under a new generation, which takes over from any transfer running.
    QUuid beginTransfer(const QString& fingerprint, const QString& idempotencyKey, std::optional<QUuid> exportID);
    // Replaces the record of the active transfer while it still belongs to `transfer.generation`
    // (a newer transfer keeps its own); answers whether it did.
    bool updateTransfer(const ActiveTransfer& transfer);
    // Ends the transfer of `generation`: forgets that it was cancelled, and clears the active
    // transfer when it is still that one.
    void endTransfer(const QUuid& generation);

    // Cancelled when `stop` was requested, when cancel() stopped the generation, or when the
    // active transfer is absent or another one.
    CorvaneOutcome<void> checkCancellation(const QUuid& generation, const std::stop_token& stop) const;
    // The active transfer is `transfer`'s generation with the same export (both absent counts).
    bool isActive(const ActiveTransfer& transfer) const;

    // One wait of `duration` on the clock; Cancelled when `stop` was requested before or during it.
    QCoro::Task<CorvaneOutcome<void>> delay(Clock::Duration duration, std::stop_token stop);
    // Waits `seconds` in slices of at most sliceSeconds, testing for cancellation before each
    // slice and after the last; no more than one test for a wait that is not above 0.
    QCoro::Task<CorvaneOutcome<void>> sleep(double seconds, QUuid generation, std::stop_token stop);

    // Runs `operation` (one request with its token) at most maximumAttempts times: a busy answer
    // asking for less than longestBusyWait seconds is waited out (at least 1 s) when
    // `waitsOutBusy`; an answer of status 500 or more is repeated after 0.25 s, then 0.5 s. Any
    // other failure, and the third, is the answer. Made for CorvaneExportProgress and
    // CorvaneChunkReceipt.
    template<typename T>
    QCoro::Task<CorvaneOutcome<T>> retrying(QUuid generation, bool waitsOutBusy,
        std::function<QCoro::Task<CorvaneOutcome<T>>()> operation, std::stop_token stop);

    // Asks the platform to complete the export whose film it has whole. A busy answer is waited
    // out while `pausedWaited` (seconds already spent on paused and busy waits of this transfer,
    // raised by each wait) stays within pausedBudget; past it, HandoffStillPaused with the busy
    // answer's message, without waiting.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> complete(
        QUuid exportID, double& pausedWaited, QUuid generation, std::stop_token stop);

    // Sends the chunks that `progress` lists as missing, in ascending order, reporting the
    // progress after each, then reads the export's state back: the server's answer, or a 409
    // "missing_chunks" when it still lacks any. A missing list that names a chunk outside the
    // inspected film (below 0, at or past its chunk count) is InvalidResponse before the film is
    // opened; a film that no longer holds its inspected size is LocalFileChanged.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> uploadMissingChunks(CorvaneExportProgress progress,
        CorvaneArtifact artifact, QUuid generation, ProgressHandler onProgress, std::stop_token stop);

    // Cancels the active transfer's export on the platform. Nothing is sent, and none answered,
    // while no transfer runs, before its export exists, or once another transfer has taken over.
    // Once the platform confirms, the transfer stops (when it still runs) and its resume record
    // is removed when it still holds the transfer's key and export, also when the transfer ended
    // meanwhile. An answer that is not the cancelled export is InvalidResponse, and nothing changes.
    QCoro::Task<CorvaneOutcome<std::optional<CorvaneExportProgress>>> cancel() override;

    // Removes the stored record of `metadata`'s fingerprint while it holds the same idempotency key.
    void removeResumeMetadataIfCurrent(const CorvaneResumeMetadata& metadata);

private:
    // One attempt to bring the export `metadata` describes (or creates) to ready; gives
    // `metadata` the export's id once the server named it.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> transfer(CorvaneResumeMetadata& metadata,
        CorvaneCreateExportRequest createRequest, CorvaneArtifact artifact, std::optional<CorvaneSubtitles> subtitles,
        QUuid generation, ProgressHandler onProgress, std::stop_token stop);
    // The export's status, with a token valid for requestTokenValidity, renewed once when refused.
    QCoro::Task<CorvaneOutcome<CorvaneExportProgress>> readStatus(QUuid exportID, std::stop_token stop);
    // The end of a transfer in a final state: ready (its result checked), failed or cancelled,
    // each forgetting the resume record; none while the export is not finished.
    std::optional<CorvaneOutcome<CorvaneExportProgress>> settle(
        const CorvaneExportProgress& progress, const CorvaneResumeMetadata& metadata);
    // A new resume record of `fingerprint` under a fresh idempotency key, stored at once.
    CorvaneResumeMetadata freshRecord(const QString& fingerprint, const QUuid& workspaceID);

    // Whether cancel() may still act for `transfer`: it runs, or it ended and no other took over.
    bool mayCancel(const ActiveTransfer& transfer) const;

    CorvaneAPIClient& m_api;
    CorvaneCredentialManager& m_credentials;
    CorvaneResumeMetadataStore& m_metadataStore;
    Clock& m_clock;
    std::optional<ActiveTransfer> m_activeTransfer;
    QSet<QUuid> m_cancelledGenerations;
};

} // namespace velmora
