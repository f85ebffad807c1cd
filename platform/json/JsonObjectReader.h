#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// Reads the fields of one stored JSON object strictly: a required key must be there and hold a
// value of the right type, an optional one may be missing or null. The first failure is kept
// with its description; later reads after a failure keep that first description.
class JsonObjectReader {
public:
    explicit JsonObjectReader(const QJsonObject& object);

    // The object held by `value`; sets `error` when it is something else.
    static std::optional<QJsonObject> object(const QJsonValue& value, QString* error);

    std::optional<QString> string(const QString& key);
    // Missing or null gives an empty inner optional; another type fails.
    std::optional<std::optional<QString>> optionalString(const QString& key);
    // A UUID in its 36-character hyphenated form, in either case.
    std::optional<QUuid> uuid(const QString& key);
    // A date by the stores' rule (seconds since 2001-01-01, or internet date-time text).
    std::optional<QDateTime> date(const QString& key);
    std::optional<double> number(const QString& key);
    std::optional<bool> boolean(const QString& key);
    // Missing or null gives `whenAbsent`; another type fails (and gives `whenAbsent`).
    bool optionalBoolean(const QString& key, bool whenAbsent);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // "a string", "a number", "a null value", ... for error descriptions.
    static QString describe(const QJsonValue& value);

private:
    std::optional<QJsonValue> required(const QString& key);
    void fail(const QString& error);
    void failStringExpected(const QString& key, const QJsonValue& value);
    // "a number", "a boolean": what the key should have held.
    void failExpected(const QString& expected, const QString& key, const QJsonValue& value);

    QJsonObject m_object;
    QString m_error;
};

} // namespace velmora
