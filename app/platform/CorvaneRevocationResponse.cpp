/*
 * Converts the revoke endpoint's answer to JSON and back, with a single required flag and no
 * default for it.
 */
#include "app/platform/CorvaneRevocationResponse.h"

#include "platform/json/JsonObjectReader.h"

namespace velmora {

QJsonObject CorvaneRevocationResponse::toJson() const
{
    return { { QStringLiteral("revoked"), revoked } };
}

Result<CorvaneRevocationResponse> CorvaneRevocationResponse::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(
        value, [](JsonObjectReader& fields) -> std::optional<CorvaneRevocationResponse> {
            const auto revoked = fields.boolean(QStringLiteral("revoked"));
            // Tests whether the value was read, not what it is: {"revoked": false} decodes
            // successfully.
            if (!revoked)
                return std::nullopt;
            return CorvaneRevocationResponse { *revoked };
        });
}

} // namespace velmora
