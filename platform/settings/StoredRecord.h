#pragma once

#include "platform/foundation/NamedCases.h"

#include "platform/json/JsonObjectReader.h"
#include "platform/logging/Logging.h"
#include "platform/settings/Settings.h"

#include <QJsonDocument>

#include <optional>

namespace velmora {

// Reading and writing a settings record kept as compact JSON text under `key`. A record type
// gives toJson() and a strict static fromJson() answering Result<Record>.

// The record, or nothing when none is stored or it cannot be decoded; a bad record is logged and
// left where it is.
template<typename Record> std::optional<Record> loadStoredRecord(const Settings& settings, const QString& key)
{
    const std::optional<QJsonDocument> document = settings.json(key);
    if (!document)
        return std::nullopt;
    auto decoded = Record::fromJson(document->isObject() ? QJsonValue(document->object()) : QJsonValue());
    if (!decoded) {
        qCWarning(lcFiles).noquote() << "ignoring the settings record" << key << "-" << decoded.detail();
        return std::nullopt;
    }
    return std::move(decoded).value();
}

// A stored raw value read into its enumeration. An unknown raw value gives nothing and, when
// `error` is still empty, says why there; a missing key or another type fails the reader.
template<NamedEnumeration E>
std::optional<E> readStoredCase(JsonObjectReader& reader, const QString& key, QString* error)
{
    const std::optional<QString> raw = reader.string(key);
    if (!raw)
        return std::nullopt;
    std::optional<E> value = fromRawValue<E>(*raw);
    if (!value && error->isEmpty())
        *error = QStringLiteral("Cannot initialize from invalid raw value \"%1\" for key \"%2\".").arg(*raw, key);
    return value;
}

template<typename Record> void storeRecord(Settings& settings, const QString& key, const Record& record)
{
    settings.setJson(key, QJsonDocument(record.toJson()));
}

} // namespace velmora
