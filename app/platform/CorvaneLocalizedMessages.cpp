/*
 * Chooses which of two optional translations to show and converts the pair to and from JSON.
 */
#include "app/platform/CorvaneLocalizedMessages.h"

#include "app/platform/CorvaneL10n.h"
#include "platform/json/JsonObjectReader.h"

namespace velmora {

std::optional<QString> CorvaneLocalizedMessages::text(const QString& language) const
{
    const std::optional<QString>& wanted = CorvaneL10n::isSwedish(language) ? sv : en;
    // The list holds pointers, so no text is copied before one is chosen. With Swedish wanted, sv
    // = "  " and en = " Hi ", the first candidate trims to nothing and the second returns "Hi".
    // When English is wanted it is simply tried twice.
    for (const std::optional<QString>* candidate : { &wanted, &en, &sv }) {
        if (!*candidate)
            continue;
        const QString trimmed = (*candidate)->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QJsonObject CorvaneLocalizedMessages::toJson() const
{
    QJsonObject object;
    if (sv)
        object.insert(QStringLiteral("sv"), *sv);
    if (en)
        object.insert(QStringLiteral("en"), *en);
    return object;
}

Result<CorvaneLocalizedMessages> CorvaneLocalizedMessages::fromJson(const QJsonValue& value)
{
    return JsonObjectReader::readObject(value, [](JsonObjectReader& fields) -> std::optional<CorvaneLocalizedMessages> {
        const auto sv = fields.optionalString(QStringLiteral("sv"));
        const auto en = fields.optionalString(QStringLiteral("en"));
        // Has to come before the dereferences below, which rely on both reads having succeeded.
        if (!fields.ok())
            return std::nullopt;
        return CorvaneLocalizedMessages { *sv, *en };
    });
}

} // namespace velmora
