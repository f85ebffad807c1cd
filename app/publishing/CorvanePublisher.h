#pragma once

#include "app/platform/CorvaneAccount.h"
#include "app/platform/CorvanePublishRequest.h"
#include "app/platform/CorvanePublisherLink.h"
#include "app/publishing/CorvaneExportSender.h"
#include "app/publishing/CorvanePublishDestination.h"
#include "app/publishing/CorvanePublishProgressStream.h"

#include <memory>

namespace velmora {

class Clock;
class CorvaneResumeMetadataStore;

// Turns one film and one destination into a publication: the film is inspected, sent by the
// uploader, and every answer on the way becomes a CorvanePublishProgress of the stream, which
// ends with one ready step carrying what the platform made, or with the error. It keeps nothing
// between publications; whether an earlier upload is continued is the uploader's resume records'
// business.
class CorvanePublisher final : public CorvanePublisherLink {
public:
    explicit CorvanePublisher(std::unique_ptr<CorvaneExportSender> uploader);

    // The account's publisher: an uploader over the account's client and credentials, with
    // `store`'s resume records and `clock`'s waits.
    static CorvaneAccount::PublisherFactory factory(CorvaneResumeMetadataStore& store, Clock& clock);

    // A publication of the film at `filePath`, with `destination` as the upload sends it.
    static CorvanePublishRequest request(const QString& filePath, const QUuid& workspaceID,
        const CorvanePublishDestination& destination, std::optional<double> durationSeconds, std::optional<int> width,
        std::optional<int> height, const std::optional<CorvaneSubtitles>& subtitles, bool autoTranscribe);

    // Starts at once. Subtitles together with the platform's transcription end the stream with
    // that error before any step; otherwise "preparing" comes first. A stream dropped by its
    // reader stops the upload, which ends Cancelled.
    std::unique_ptr<CorvanePublishStream> publish(const CorvanePublishRequest& request) override;
    // Cancels the running export on the platform: true when the platform confirmed it, false
    // when none ran (nothing is sent then) or the cancellation failed.
    QCoro::Task<bool> cancel() override;

private:
    std::unique_ptr<CorvaneExportSender> m_uploader;
};

} // namespace velmora
