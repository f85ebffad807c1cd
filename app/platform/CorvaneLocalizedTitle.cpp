/*
 * Decides which text of a title to show, converts titles to and from JSON and compares them. A
 * title is either one literal or a map of texts per language code; decoding fills one of the two
 * or neither. Display and encoding look at the literal first, so one set by hand beside a map
 * hides the map. Comparison looks at both.
 */
#include "app/platform/CorvaneLocalizedTitle.h"

#include "app/platform/CorvaneText.h"
#include "platform/json/JsonObjectReader.h"

#include <QJsonObject>

namespace velmora {

const CorvaneLocalizedTitle& CorvaneLocalizedTitle::empty()
{
    static const CorvaneLocalizedTitle title;
    return title;
}

QString CorvaneLocalizedTitle::display(const QString& language) const
{
    if (literal)
        return *literal;
    // The keys are matched exactly, with no prefix rule: for "en-US" and a title with "sv" and
    // "en", the first key misses and the Swedish text is shown.
    for (const QString& key : { language, QStringLiteral("sv"), QStringLiteral("en") }) {
        const auto found = localized.constFind(key);
        if (found != localized.constEnd())
            return *found;
    }
    if (localized.isEmpty())
        return {};
    auto smallest = localized.cbegin();
    // Only a strictly smaller text replaces the current one, so among equal texts the one under
    // the lowest key stays.
    for (auto it = localized.cbegin(); it != localized.cend(); ++it) {
        if (CorvaneText::compare(*it, *smallest) < 0)
            smallest = it;
    }
    return *smallest;
}

QJsonValue CorvaneLocalizedTitle::toJson() const
{
    if (literal)
        return *literal;
    QJsonObject object;
    for (auto it = localized.cbegin(); it != localized.cend(); ++it)
        object.insert(it.key(), *it);
    return object;
}

Result<CorvaneLocalizedTitle> CorvaneLocalizedTitle::fromJson(const QJsonValue& value)
{
    if (value.isNull())
        return empty();
    if (value.isString())
        return CorvaneLocalizedTitle { value.toString(), {} };
    QString error;
    const auto object = JsonObjectReader::object(value, &error);
    if (!object) {
        return Result<CorvaneLocalizedTitle>::failure(CommonFailure::Invalid,
            QStringLiteral("A title must be a string or an object of strings; found %1.")
                .arg(JsonObjectReader::describe(value)));
    }
    CorvaneLocalizedTitle title;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // One value that is not a string fails the whole title; the texts gathered so far are
        // discarded.
        if (!it.value().isString()) {
            return Result<CorvaneLocalizedTitle>::failure(CommonFailure::Invalid,
                QStringLiteral("Expected to decode a string for title language \"%1\" but found %2 instead.")
                    .arg(it.key(), JsonObjectReader::describe(it.value())));
        }
        title.localized.insert(it.key(), it.value().toString());
    }
    return title;
}

bool operator==(const CorvaneLocalizedTitle& a, const CorvaneLocalizedTitle& b)
{
    if (a.literal.has_value() != b.literal.has_value())
        return false;
    if (a.literal && !CorvaneText::equivalent(*a.literal, *b.literal))
        return false;
    // With equal sizes, finding every key of a in b proves that the key sets match, so one pass is
    // enough.
    if (a.localized.size() != b.localized.size())
        return false;
    for (auto it = a.localized.cbegin(); it != a.localized.cend(); ++it) {
        const auto other = b.localized.constFind(it.key());
        if (other == b.localized.constEnd() || !CorvaneText::equivalent(*it, *other))
            return false;
    }
    return true;
}

} // namespace velmora
