/*
 * Reads string arguments without converting other JSON types, and wraps text in quotes without
 * escaping quotes already inside it.
 */
#include "app/ai/ToolArguments.h"

#include <QJsonValue>

namespace velmora {

std::optional<QString> textOf(const QJsonObject& arguments, const QString& key)
{
    const QJsonValue value = arguments.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace velmora
