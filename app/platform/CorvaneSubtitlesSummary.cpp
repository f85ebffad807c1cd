/*
 * Converts the summary to and from a JSON object, with the same three keys in both directions.
 */
#include "app/platform/CorvaneSubtitlesSummary.h"

#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneSubtitlesSummary::toJson() const
{
    return {
        { QStringLiteral("language"), language },
        { QStringLiteral("bytes"), bytes },
        { QStringLiteral("sha256"), sha256 },
    };
}

Result<CorvaneSubtitlesSummary> CorvaneSubtitlesSummary::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneSubtitlesSummary> {
        const auto language = fields.string(QStringLiteral("language"));
        const auto bytes = fields.integer(QStringLiteral("bytes"));
        const auto sha256 = fields.string(QStringLiteral("sha256"));
        // One check covers the three reads above; the values are dereferenced only after it, so a
        // failed read never reaches the struct.
        if (!fields.ok())
            return std::nullopt;
        return CorvaneSubtitlesSummary { *language, *bytes, *sha256 };
    });
}

} // namespace velmora
