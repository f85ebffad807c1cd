/*
 * Converts the platform's error body between JSON and its record, and picks the text a user may
 * see. Decoding is lenient: only a value that is not an object fails, while a malformed field is
 * dropped by itself, so one bad field does not cost the caller the rest.
 */
#include "app/platform/CorvaneAPIErrorBody.h"

#include "platform/json/JsonObjectReader.h"

#include <cmath>

namespace velmora {

namespace {

std::optional<QString> textOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Rounding goes up and comes before the integer conversion, so a delay of 0.4 becomes 1 and the
// wait is never shorter than the server asked.
std::optional<qint64> delayOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const auto whole = JsonObjectReader::wholeNumber(QJsonValue(std::ceil(value.toDouble())));
    if (!whole || *whole < 0)
        return std::nullopt;
    return whole;
}

} // namespace

std::optional<QString> CorvaneAPIErrorBody::displayMessage(const QString& language) const
{
    // When text() yields nothing the search goes on with `message`, so having `messages` does not
    // by itself decide the result.
    if (messages) {
        if (auto text = messages->text(language))
            return text;
    }
    if (message) {
        const QString trimmed = message->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

QJsonObject CorvaneAPIErrorBody::toJson() const
{
    QJsonObject object;
    if (code)
        object.insert(QStringLiteral("code"), *code);
    if (error)
        object.insert(QStringLiteral("error"), *error);
    if (message)
        object.insert(QStringLiteral("message"), *message);
    if (messages)
        object.insert(QStringLiteral("messages"), messages->toJson());
    if (retryable)
        object.insert(QStringLiteral("retryable"), *retryable);
    if (retryAfter)
        object.insert(QStringLiteral("retry_after"), *retryAfter);
    return object;
}

Result<CorvaneAPIErrorBody> CorvaneAPIErrorBody::fromJson(const QJsonValue& value)
{
    QString failure;
    const auto object = JsonObjectReader::object(value, &failure);
    if (!object)
        return Result<CorvaneAPIErrorBody>::failure(CommonFailure::Invalid, failure);
    CorvaneAPIErrorBody body;
    // value() gives Undefined for a missing key, which the type tests treat like null or a wrong
    // type: the field stays absent.
    body.code = textOf(object->value(QStringLiteral("code")));
    body.error = textOf(object->value(QStringLiteral("error")));
    body.message = textOf(object->value(QStringLiteral("message")));
    if (auto messages = CorvaneLocalizedMessages::fromJson(object->value(QStringLiteral("messages"))))
        body.messages = std::move(messages).value();
    const QJsonValue retryable = object->value(QStringLiteral("retryable"));
    // Without the type test toBool() would give false for a missing field, and "not stated" would
    // read as "not retryable".
    if (retryable.isBool())
        body.retryable = retryable.toBool();
    body.retryAfter = delayOf(object->value(QStringLiteral("retry_after")));
    return body;
}

} // namespace velmora
