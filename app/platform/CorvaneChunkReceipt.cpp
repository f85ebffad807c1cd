/*
 * Writes and reads the reply to a sent chunk with the same six keys, so what toJson() writes has
 * every key fromJson() asks for.
 */
#include "app/platform/CorvaneChunkReceipt.h"

#include "app/platform/CorvaneUuid.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneChunkReceipt::toJson() const
{
    return {
        { QStringLiteral("version"), version },
        { QStringLiteral("export_id"), CorvaneUuid::body(exportID) },
        { QStringLiteral("ok"), ok },
        { QStringLiteral("replayed"), replayed },
        { QStringLiteral("receivedChunks"), receivedChunks },
        { QStringLiteral("totalChunks"), totalChunks },
    };
}

Result<CorvaneChunkReceipt> CorvaneChunkReceipt::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneChunkReceipt> {
        const auto version = fields.integer(QStringLiteral("version"));
        const auto exportID = fields.uuid(QStringLiteral("export_id"));
        const auto ok = fields.boolean(QStringLiteral("ok"));
        const auto replayed = fields.boolean(QStringLiteral("replayed"));
        const auto receivedChunks = fields.integer(QStringLiteral("receivedChunks"));
        const auto totalChunks = fields.integer(QStringLiteral("totalChunks"));
        // All six fields are read before this one test, and the stars below rely on it.
        if (!fields.ok())
            return std::nullopt;
        // Filled by position: the two flags and the two counts stand side by side with equal
        // types, so a swap would compile unnoticed.
        return CorvaneChunkReceipt { *version, *exportID, *ok, *replayed, *receivedChunks, *totalChunks };
    });
}

} // namespace velmora
