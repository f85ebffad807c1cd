/*
 * Reads typed values out of a JSON object and keeps the first error met on the way. The typed
 * readers get their value through required(), check its type and record a mismatch through fail();
 * most of the optional readers wrap them in whenPresent(), which deals with a missing key or null
 * first. A failed read does not stop later ones, so a caller can read all its fields in a row and
 * then check ok() once. The static functions hold no reader state and hand their failures back to
 * the caller.
 */
#include "platform/json/JsonObjectReader.h"

#include "platform/dates/InternetDate.h"

namespace velmora {

JsonObjectReader::JsonObjectReader(const QJsonObject& object)
    : m_object(object)
{
}

std::optional<QJsonObject> JsonObjectReader::object(const QJsonValue& value, QString* error)
{
    if (value.isObject())
        return value.toObject();
    // `error` may be null when the caller only needs to know whether the value is an object.
    if (error)
        *error = QStringLiteral("Expected to decode an object but found %1 instead.").arg(describe(value));
    return std::nullopt;
}

QString JsonObjectReader::describe(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("a null value");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    // Undefined is what QJsonObject::value() gives for a key that is not there, hence "nothing"
    // rather than "a null value".
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// `error` must not be empty: ok() tests the text itself, so an empty description would leave the
// reader looking successful.
void JsonObjectReader::fail(const QString& error)
{
    if (m_error.isEmpty())
        m_error = error;
}

void JsonObjectReader::failStringExpected(const QString& key, const QJsonValue& value)
{
    failExpected(QStringLiteral("a string"), key, value);
}

void JsonObjectReader::failExpected(const QString& expected, const QString& key, const QJsonValue& value)
{
    // One arg() call fills all three places in a single pass, so a key that itself contains "%3"
    // is printed as it stands.
    fail(QStringLiteral("Expected to decode %1 for key \"%2\" but found %3 instead.")
             .arg(expected, key, describe(value)));
}

// The outer optional tells whether the read worked, the inner one whether there was a value. With
// a key "n": {} or {"n": null} gives an engaged outer and an empty inner optional, {"n": 5} read
// as a number gives both engaged, and {"n": "x"} gives an empty outer one, the error having been
// recorded by `read`.
template<typename T, typename Read>
std::optional<std::optional<T>> JsonObjectReader::whenPresent(const QString& key, Read&& read)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<std::optional<T>>(std::in_place);
    const std::optional<T> found = read();
    if (!found)
        return std::nullopt;
    return std::optional<std::optional<T>>(std::in_place, *found);
}

std::optional<QJsonValue> JsonObjectReader::required(const QString& key)
{
    // constFind() tells a missing key from one that holds null. The null is returned as a value,
    // so string() reports it as a wrong type and nested() can pass it to its decoder.
    const auto it = m_object.constFind(key);
    if (it == m_object.constEnd()) {
        fail(QStringLiteral("No value associated with key \"%1\".").arg(key));
        return std::nullopt;
    }
    return it.value();
}

std::optional<QString> JsonObjectReader::string(const QString& key)
{
    const auto value = required(key);
    if (!value)
        return std::nullopt;
    if (!value->isString()) {
        failStringExpected(key, *value);
        return std::nullopt;
    }
    return value->toString();
}

std::optional<std::optional<QString>> JsonObjectReader::optionalString(const QString& key)
{
    return whenPresent<QString>(key, [this, &key] { return string(key); });
}

std::optional<QUuid> JsonObjectReader::uuidFromText(const QString& text)
{
    // QUuid also takes braces and returns the null UUID for anything it cannot read, so the form
    // is checked here and the null UUID accepted only when it is spelled out.
    const QUuid id = QUuid::fromString(text);
    const bool hyphenated = text.size() == 36 && !text.startsWith(QLatin1Char('{'));
    // The length test turns away the braced form (38 characters) and the one without hyphens (32).
    // A 36-character text that QUuid cannot parse comes back as the null UUID and is caught by the
    // second test.
    if (!hyphenated || (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000")))
        return std::nullopt;
    return id;
}

std::optional<QUuid> JsonObjectReader::uuid(const QString& key)
{
    const auto text = string(key);
    if (!text)
        return std::nullopt;
    const auto id = uuidFromText(*text);
    if (!id)
        fail(QStringLiteral("Attempted to decode UUID from invalid UUID string: %1").arg(*text));
    return id;
}

std::optional<std::optional<QUuid>> JsonObjectReader::optionalUuid(const QString& key)
{
    return whenPresent<QUuid>(key, [this, &key] { return uuid(key); });
}

std::optional<QDateTime> JsonObjectReader::date(const QString& key)
{
    const auto value = required(key);
    if (!value)
        return std::nullopt;
    QString error;
    // The description is the decoder's own and goes to fail() as it is, without the key being
    // added.
    auto date = InternetDate::decode(*value, &error);
    if (!date)
        fail(error);
    return date;
}

std::optional<double> JsonObjectReader::number(const QString& key)
{
    const auto value = required(key);
    if (!value)
        return std::nullopt;
    if (!value->isDouble()) {
        failExpected(QStringLiteral("a number"), key, *value);
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<std::optional<double>> JsonObjectReader::optionalNumber(const QString& key)
{
    return whenPresent<double>(key, [this, &key] { return number(key); });
}

std::optional<qint64> JsonObjectReader::wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() answers its default for a fraction and for a number outside the range; a real
    // value is the same whatever the default.
    const qint64 withZero = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, which differ, so it is refused. A stored 0 gives 0 twice
    // and a stored 1 gives 1 twice, so neither is mistaken for a default.
    if (withZero != value.toInteger(1))
        return std::nullopt;
    return withZero;
}

Result<qint64> JsonObjectReader::integerValue(const QJsonValue& value)
{
    if (const auto whole = wholeNumber(value))
        return *whole;
    // Fractions end up here too, so 1.5 gets the same description as a number beyond the range.
    if (value.isDouble()) {
        return Result<qint64>::failure(CommonFailure::Invalid,
            QStringLiteral("Parsed JSON number <%1> does not fit in Int64.").arg(value.toDouble()));
    }
    return Result<qint64>::failure(
        CommonFailure::Invalid, QStringLiteral("Expected to decode Int64 but found %1 instead.").arg(describe(value)));
}

std::optional<qint64> JsonObjectReader::integer(const QString& key)
{
    const auto value = required(key);
    if (!value)
        return std::nullopt;
    const auto whole = wholeNumber(*value);
    if (!whole) {
        if (value->isDouble()) {
            // The key is filled in last, so a "%1" or "%2" inside it is not taken for a
            // placeholder.
            fail(QStringLiteral("Parsed JSON number <%1> for key \"%2\" does not fit in Int64.")
                     .arg(value->toDouble())
                     .arg(key));
        } else {
            failExpected(QStringLiteral("a whole number"), key, *value);
        }
    }
    return whole;
}

std::optional<std::optional<qint64>> JsonObjectReader::optionalInteger(const QString& key)
{
    return whenPresent<qint64>(key, [this, &key] { return integer(key); });
}

qint64 JsonObjectReader::integerOr(const QString& key, qint64 whenAbsent)
{
    // A value of the wrong type also gives `whenAbsent`, but with the error recorded. Only ok()
    // tells that case from a missing key. stringOr() works the same way.
    const auto found = optionalInteger(key);
    return found && *found ? **found : whenAbsent;
}

QString JsonObjectReader::stringOr(const QString& key, const QString& whenAbsent)
{
    const auto found = optionalString(key);
    return found && *found ? **found : whenAbsent;
}

std::optional<bool> JsonObjectReader::boolean(const QString& key)
{
    const auto value = required(key);
    if (!value)
        return std::nullopt;
    if (!value->isBool()) {
        failExpected(QStringLiteral("a boolean"), key, *value);
        return std::nullopt;
    }
    return value->toBool();
}

std::optional<std::optional<bool>> JsonObjectReader::optionalBoolean(const QString& key)
{
    return whenPresent<bool>(key, [this, &key] { return boolean(key); });
}

// The second argument selects this overload, which gives a plain bool; as the result cannot show a
// failure, callers have to look at ok().
bool JsonObjectReader::optionalBoolean(const QString& key, bool whenAbsent)
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return whenAbsent;
    if (!value.isBool()) {
        failExpected(QStringLiteral("a boolean"), key, value);
        return whenAbsent;
    }
    return value.toBool();
}

} // namespace velmora
