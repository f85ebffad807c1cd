/*
 * Runs each publication as a coroutine that inspects the film, passes it to the sender and turns
 * every update into a step on the stream the caller reads. The caller owns that stream and the
 * coroutine only watches it, so after each wait it looks whether the stream still exists before
 * writing to it. The stream's stop token links the two sides: it is read after the inspection and
 * also handed to the sender.
 */
#include "app/publishing/CorvanePublisher.h"

#include "app/platform/CorvaneArtifact.h"
#include "app/publishing/CorvaneUploader.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"

#include <QPointer>
#include <QUrl>

namespace velmora {

namespace {

// Widens an optional pixel length to the 64-bit type the inspection takes; an unknown length stays
// unknown.
std::optional<qint64> pixels(std::optional<int> length)
{
    return length ? std::optional<qint64>(*length) : std::nullopt;
}

// One publication, from the inspection to the ready step. It runs on while nobody awaits it and
// delivers only while its stream exists.
QCoro::Task<> run(CorvaneExportSender& uploader, CorvanePublishRequest request,
    QPointer<CorvanePublishProgressStream> stream, std::stop_token stop)
{
    const auto cancelled = [] { return CorvaneError(CorvaneClientError::cancelled()); };
    // Both ways to get subtitles at once are refused before the film is touched, so the stream
    // closes without a single step.
    if (request.subtitles && request.autoTranscribe) {
        stream->close(CorvaneError(CorvaneClientError::subtitlesWithAutoTranscribe()));
        co_return;
    }
    stream->deliver(CorvanePublishProgress::preparing());

    auto inspecting = CorvaneArtifact::inspect(
        QUrl::fromLocalFile(request.filePath), request.durationSeconds, pixels(request.width), pixels(request.height));
    const Result<CorvaneArtifact, CorvaneArtifactError> artifact = co_await std::move(inspecting);
    // The reader may have dropped the stream during the inspection; with nobody left to tell, the
    // film is not sent.
    if (!stream)
        co_return;
    // A stop is tested before the inspection's own result, so a stopped publication reads as
    // cancelled even if the film was also unusable.
    if (stop.stop_requested()) {
        stream->close(cancelled());
        co_return;
    }
    if (!artifact) {
        stream->close(CorvaneError::artifact(artifact.failure()));
        co_return;
    }

    // The callback holds its own guarded pointer, because updates can arrive after the stream is
    // gone.
    auto sending = uploader.send(
        artifact.value(), request.workspaceID, request.destination, request.subtitles,
        [stream](const CorvaneTransferUpdate& update) {
            if (stream)
                stream->deliver(CorvanePublishProgress::from(update));
        },
        stop);
    const CorvaneOutcome<CorvaneExportProgress> sent = co_await std::move(sending);
    if (!stream)
        co_return;
    // Any failure after a stop request is reported as cancelled, whatever kind the sender gave. A
    // send that succeeded in spite of the stop still goes on to the ready step.
    if (!sent) {
        stream->close(stop.stop_requested() ? cancelled() : sent.failure().kind);
        co_return;
    }
    const CorvaneExportProgress& done = sent.value();
    stream->deliver(CorvanePublishProgress::ready(
        { done.exportID, done.result.lessonID, done.result.videoID, done.result.assetID, done.result.transcodeJobID }));
    // Closing without an error marks success, and it has to follow the ready step that carries the
    // ids.
    stream->close(std::nullopt);
}

} // namespace

CorvanePublisher::CorvanePublisher(std::unique_ptr<CorvaneExportSender> uploader)
    : m_uploader(std::move(uploader))
{
}

// The returned function keeps references to the store and the clock, so both must outlive it.
CorvaneAccount::PublisherFactory CorvanePublisher::factory(CorvaneResumeMetadataStore& store, Clock& clock)
{
    return [&store, &clock](CorvaneAPIClient& api, CorvaneCredentialManager& credentials) {
        return std::make_unique<CorvanePublisher>(std::make_unique<CorvaneUploader>(api, credentials, store, clock));
    };
}

CorvanePublishRequest CorvanePublisher::request(const QString& filePath, const QUuid& workspaceID,
    const CorvanePublishDestination& destination, std::optional<double> durationSeconds, std::optional<int> width,
    std::optional<int> height, const std::optional<CorvaneSubtitles>& subtitles, bool autoTranscribe)
{
    return { filePath, workspaceID, destination.selection(autoTranscribe, subtitles.has_value()), durationSeconds,
        width, height, subtitles, autoTranscribe };
}

std::unique_ptr<CorvanePublishStream> CorvanePublisher::publish(const CorvanePublishRequest& request)
{
    auto stream = std::make_unique<CorvanePublishProgressStream>();
    const QPointer<CorvanePublishProgressStream> reader(stream.get());
    detach(run(*m_uploader, request, reader, stream->stopToken()), stream.get());
    return stream;
}

QCoro::Task<bool> CorvanePublisher::cancel()
{
    auto cancelling = m_uploader->cancel();
    const CorvaneOutcome<std::optional<CorvaneExportProgress>> answer = co_await std::move(cancelling);
    if (!answer) {
        qCWarning(lcPublishing) << "the running export could not be cancelled:" << answer.failure().text();
        co_return false;
    }
    // A success can still hold no progress, which means no export was running and gives false.
    co_return answer->has_value();
}

} // namespace velmora
