/*
 * Converts the server's upload count to and from JSON. Reading goes in two stages: the reader
 * first checks that the keys are there with the right types, then the values are checked for
 * range. A failure at either stage gives no record at all.
 */
#include "app/platform/CorvaneUploadProgress.h"

#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>

namespace velmora {

QJsonObject CorvaneUploadProgress::toJson() const
{
    QJsonArray missing;
    // The array is written even when no chunk is missing, as [], because fromJson requires the
    // key.
    for (const qint64 index : missingChunks)
        missing.append(index);
    return {
        { QStringLiteral("chunk_size"), chunkSize },
        { QStringLiteral("total_chunks"), totalChunks },
        { QStringLiteral("received_chunks"), receivedChunks },
        { QStringLiteral("missing_chunks"), missing },
        { QStringLiteral("bytes_received"), bytesReceived },
        { QStringLiteral("bytes_total"), bytesTotal },
        { QStringLiteral("percent"), percent },
    };
}

Result<CorvaneUploadProgress> CorvaneUploadProgress::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneUploadProgress> {
        const auto chunkSize = fields.integer(QStringLiteral("chunk_size"));
        const auto totalChunks = fields.integer(QStringLiteral("total_chunks"));
        const auto receivedChunks = fields.integer(QStringLiteral("received_chunks"));
        auto missingChunks = fields.list(QStringLiteral("missing_chunks"), JsonObjectReader::integerValue);
        const auto bytesReceived = fields.integer(QStringLiteral("bytes_received"));
        const auto bytesTotal = fields.integer(QStringLiteral("bytes_total"));
        const auto percent = fields.number(QStringLiteral("percent"));
        if (!fields.ok())
            return std::nullopt;
        // The counts are checked before the indices, so the total used as a bound below is known
        // not to be negative.
        for (const qint64 count : { *chunkSize, *totalChunks, *receivedChunks, *bytesReceived, *bytesTotal }) {
            if (count < 0) {
                fields.fail(QStringLiteral("An upload count is below 0: %1").arg(count));
                return std::nullopt;
            }
        }
        for (const qint64 index : *missingChunks) {
            // With 4 chunks in total, indices 0 to 3 pass and 4 fails; with 0 chunks any index
            // fails, and only an empty list passes.
            if (index < 0 || index >= *totalChunks) {
                fields.fail(
                    QStringLiteral("Missing chunk %1 is outside the film's %2 chunks").arg(index).arg(*totalChunks));
                return std::nullopt;
            }
        }
        // The list is moved, which is why it is not const above; its order and any duplicates are
        // kept.
        return CorvaneUploadProgress { *chunkSize, *totalChunks, *receivedChunks, std::move(*missingChunks),
            *bytesReceived, *bytesTotal, *percent };
    });
}

} // namespace velmora
