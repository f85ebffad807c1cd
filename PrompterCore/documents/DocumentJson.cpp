/*
 * Converts lists of texts to and from JSON arrays for the slide documents. Reading is strict and
 * hands back a description of the first problem found, while writing has no failure path.
 */
#include "PrompterCore/documents/DocumentJson.h"

#include <QJsonArray>

namespace velmora {

std::optional<QStringList> DocumentJson::stringList(const QJsonObject& object, const QString& key, QString* error)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        *error = QStringLiteral("No value associated with key \"%1\".").arg(key);
        return std::nullopt;
    }
    // A stored null ends up here, not in the missing-key branch above. An empty array passes and
    // gives an empty list.
    if (!it->isArray()) {
        *error = QStringLiteral("Expected to decode an array for key \"%1\" but found %2 instead.")
                     .arg(key, JsonObjectReader::describe(*it));
        return std::nullopt;
    }
    const QJsonArray array = it->toArray();
    QStringList texts;
    texts.reserve(array.size());
    // One wrong element rejects the whole list: ["a", 3] fails at index 1 and the text already
    // gathered is dropped.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isString()) {
            *error = QStringLiteral("Expected to decode a string at \"%1\"[%2] but found %3 instead.")
                         .arg(key)
                         .arg(i)
                         .arg(JsonObjectReader::describe(element));
            return std::nullopt;
        }
        texts.append(element.toString());
    }
    return texts;
}

QJsonArray DocumentJson::toArray(const QStringList& texts)
{
    return QJsonArray::fromStringList(texts);
}

} // namespace velmora
