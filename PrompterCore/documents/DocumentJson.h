#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/foundation/Result.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace velmora {

// The JSON forms that the talk documents share beyond JsonObjectReader: a list of texts, and an
// enumeration with associated values, stored as an object with exactly one key, the case's raw
// value, that holds an object with the payload.
class DocumentJson {
public:
    // The description of a tagged object with none or more than one of the case keys.
    static QString wrongCaseCount() { return QStringLiteral("Invalid number of keys found, expected one."); }

    // The required array of texts under `key`; sets `error` when the key is missing or holds
    // anything but an array of texts.
    static std::optional<QStringList> stringList(const QJsonObject& object, const QString& key, QString* error);
    static QJsonArray toArray(const QStringList& texts);

    // {"<raw value of kind>": payload}.
    template<NamedEnumeration E> static QJsonObject tagged(E kind, const QJsonObject& payload = {})
    {
        return QJsonObject { { rawValue(kind), payload } };
    }

    // The case and payload of a tagged object. Keys that name no case are ignored; none or more
    // than one case key fails with wrongCaseCount(), a payload that is not an object fails too.
    template<NamedEnumeration E> static Result<std::pair<E, QJsonObject>> untag(const QJsonValue& value)
    {
        using Decoded = Result<std::pair<E, QJsonObject>>;
        QString error;
        const auto object = JsonObjectReader::object(value, &error);
        if (!object)
            return Decoded::failure(CommonFailure::Invalid, error);
        std::optional<E> found;
        int count = 0;
        for (const E kind : allCases<E>()) {
            if (object->contains(rawValue(kind))) {
                found = kind;
                ++count;
            }
        }
        if (count != 1)
            return Decoded::failure(CommonFailure::Invalid, wrongCaseCount());
        const QString key = rawValue(*found);
        const QJsonValue payload = object->value(key);
        if (!payload.isObject()) {
            return Decoded::failure(CommonFailure::Invalid,
                QStringLiteral("Expected to decode an object for key \"%1\" but found %2 instead.")
                    .arg(key, JsonObjectReader::describe(payload)));
        }
        return Decoded(std::pair<E, QJsonObject>(*found, payload.toObject()));
    }
};

} // namespace velmora
