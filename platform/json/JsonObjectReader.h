#pragma once

#include "platform/foundation/NamedCases.h"
#include "platform/foundation/Result.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <type_traits>
#include <utility>

namespace velmora {

// Reads the fields of one stored JSON object strictly: a required key must be there and hold a
// value of the right type, an optional one may be missing or null. The first failure is kept
// with its description; later reads after a failure keep that first description.
class JsonObjectReader {
    // What a Result-returning decode function yields on success.
    template<typename Decode> using DecodedType = typename std::invoke_result_t<Decode&, const QJsonValue&>::Value;

public:
    explicit JsonObjectReader(const QJsonObject& object);

    // The object held by `value`; sets `error` when it is something else.
    static std::optional<QJsonObject> object(const QJsonValue& value, QString* error);

    // A record read from the object held by `value`: `read` takes a reader of that object, reads
    // the fields and answers std::optional<Record>, nothing when a read failed. Anything but an
    // object, or a failed read, fails with the first failure's description.
    template<typename Read>
    static auto readObject(const QJsonValue& value, Read&& read)
        -> Result<typename std::invoke_result_t<Read&, JsonObjectReader&>::value_type>
    {
        using Record = typename std::invoke_result_t<Read&, JsonObjectReader&>::value_type;
        QString error;
        const auto found = object(value, &error);
        if (!found)
            return Result<Record>::failure(CommonFailure::Invalid, error);
        JsonObjectReader fields(*found);
        auto record = read(fields);
        if (!record || !fields.ok()) {
            return Result<Record>::failure(
                CommonFailure::Invalid, fields.ok() ? QStringLiteral("The record could not be read.") : fields.error());
        }
        return std::move(*record);
    }

    std::optional<QString> string(const QString& key);
    // Missing or null gives an empty inner optional; another type fails.
    std::optional<std::optional<QString>> optionalString(const QString& key);
    // A UUID in its 36-character hyphenated form, in either case.
    std::optional<QUuid> uuid(const QString& key);
    // A date by the stores' rule (seconds since 2001-01-01, or internet date-time text).
    std::optional<QDateTime> date(const QString& key);
    // Missing or null gives an empty inner optional; anything but a UUID text fails.
    std::optional<std::optional<QUuid>> optionalUuid(const QString& key);
    std::optional<double> number(const QString& key);
    std::optional<std::optional<double>> optionalNumber(const QString& key);
    // A whole number within the range of a signed 64-bit integer: 30 and 30.0 pass; 1.5, 1e19,
    // a boolean and a text do not.
    std::optional<qint64> integer(const QString& key);
    std::optional<std::optional<qint64>> optionalInteger(const QString& key);
    // Missing or null gives `whenAbsent`; anything but a whole number fails.
    qint64 integerOr(const QString& key, qint64 whenAbsent);
    // Missing or null gives `whenAbsent`; anything but a text fails.
    QString stringOr(const QString& key, const QString& whenAbsent);
    // Booleans are only JSON true and false, never numbers.
    std::optional<bool> boolean(const QString& key);
    std::optional<std::optional<bool>> optionalBoolean(const QString& key);
    // Missing or null gives `whenAbsent`; another type fails (and gives `whenAbsent`).
    bool optionalBoolean(const QString& key, bool whenAbsent);

    // A text naming a case of E by its raw value, matched exactly (letter case included); any
    // other text fails.
    template<NamedEnumeration E> std::optional<E> namedCase(const QString& key)
    {
        const auto text = string(key);
        if (!text)
            return std::nullopt;
        return caseOf<E>(key, *text);
    }

    // Missing or null gives `whenAbsent`; otherwise as namedCase().
    template<NamedEnumeration E> std::optional<E> namedCaseOr(const QString& key, E whenAbsent)
    {
        const auto text = optionalString(key);
        if (!text)
            return std::nullopt;
        if (!*text)
            return whenAbsent;
        return caseOf<E>(key, **text);
    }

    // A nested value read by `decode`, a function from the QJsonValue to a Result. Its failure
    // fails the reader, with the key named in the description. A missing key fails; a null is
    // handed to `decode` like any other value.
    template<typename Decode> auto nested(const QString& key, Decode&& decode) -> std::optional<DecodedType<Decode>>
    {
        const auto found = required(key);
        if (!found)
            return std::nullopt;
        return decodeValue(key, *found, decode);
    }

    // Missing or null gives an empty inner optional; anything else goes to `decode`.
    template<typename Decode>
    auto optionalNested(const QString& key, Decode&& decode) -> std::optional<std::optional<DecodedType<Decode>>>
    {
        using T = DecodedType<Decode>;
        const QJsonValue found = m_object.value(key);
        if (found.isUndefined() || found.isNull())
            return std::optional<std::optional<T>>(std::in_place);
        auto decoded = decodeValue(key, found, decode);
        if (!decoded)
            return std::nullopt;
        return std::optional<std::optional<T>>(std::in_place, std::move(*decoded));
    }

    // A required array whose every element `decode` reads; one bad element fails the reader.
    template<typename Decode>
    auto list(const QString& key, Decode&& decode) -> std::optional<QList<DecodedType<Decode>>>
    {
        const auto found = required(key);
        if (!found)
            return std::nullopt;
        return decodeList(key, *found, decode);
    }

    // As list(), but a missing key or null gives the empty list.
    template<typename Decode>
    auto optionalList(const QString& key, Decode&& decode) -> std::optional<QList<DecodedType<Decode>>>
    {
        const QJsonValue found = m_object.value(key);
        if (found.isUndefined() || found.isNull())
            return QList<DecodedType<Decode>>();
        return decodeList(key, found, decode);
    }

    // Fails the reader with `error` unless it has failed already: for checks that go beyond the
    // type of one value.
    void fail(const QString& error);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // "a string", "a number", "a null value", ... for error descriptions.
    static QString describe(const QJsonValue& value);

    // The reader's rules for one value, for values that do not sit under a key (array elements,
    // a whole reply).
    static std::optional<qint64> wholeNumber(const QJsonValue& value);
    static std::optional<QUuid> uuidFromText(const QString& text);
    static Result<qint64> integerValue(const QJsonValue& value);

private:
    template<NamedEnumeration E> std::optional<E> caseOf(const QString& key, const QString& text)
    {
        const auto found = fromRawValue<E>(text);
        if (!found)
            fail(QStringLiteral("Cannot initialize from invalid raw value \"%1\" for key \"%2\".").arg(text, key));
        return found;
    }

    template<typename Decode>
    std::optional<DecodedType<Decode>> decodeValue(const QString& key, const QJsonValue& value, Decode& decode)
    {
        auto decoded = decode(value);
        if (!decoded) {
            fail(QStringLiteral("Under key \"%1\": %2").arg(key, decoded.detail()));
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    template<typename Decode>
    std::optional<QList<DecodedType<Decode>>> decodeList(const QString& key, const QJsonValue& value, Decode& decode)
    {
        if (!value.isArray()) {
            failExpected(QStringLiteral("an array"), key, value);
            return std::nullopt;
        }
        const QJsonArray elements = value.toArray();
        QList<DecodedType<Decode>> decoded;
        decoded.reserve(elements.size());
        for (qsizetype i = 0; i < elements.size(); ++i) {
            auto element = decode(elements.at(i));
            if (!element) {
                fail(QStringLiteral("Under key \"%1\", index %2: %3").arg(key).arg(i).arg(element.detail()));
                return std::nullopt;
            }
            decoded.append(std::move(element).value());
        }
        return decoded;
    }

    std::optional<QJsonValue> required(const QString& key);
    // Missing or null gives an empty inner optional, anything else what `read` answers.
    template<typename T, typename Read> std::optional<std::optional<T>> whenPresent(const QString& key, Read&& read);
    void failStringExpected(const QString& key, const QJsonValue& value);
    // "a number", "a boolean": what the key should have held.
    void failExpected(const QString& expected, const QString& key, const QJsonValue& value);

    QJsonObject m_object;
    QString m_error;
};

} // namespace velmora
