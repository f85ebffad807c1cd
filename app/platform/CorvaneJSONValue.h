#pragma once

#include "platform/foundation/Result.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace velmora {

// Any JSON value, as the free-form progress of a processing job carries it. Texts, members and
// elements sit in a shared immutable box, so copies are cheap and can be read from any thread.
//
// Nesting is bounded: a value holds at most maxDepth levels of objects and arrays. Decoding
// refuses deeper values, and percent() follows at most that many levels.
class CorvaneJSONValue {
public:
    enum class Kind { String, Number, Bool, Object, Array, Null };

    // Well inside the 1,024 levels that Qt's JSON parser accepts in a whole document.
    static constexpr int maxDepth = 256;

    static CorvaneJSONValue string(const QString& text);
    static CorvaneJSONValue number(double value);
    static CorvaneJSONValue boolean(bool value);
    static CorvaneJSONValue object(const QMap<QString, CorvaneJSONValue>& members);
    static CorvaneJSONValue array(const QList<CorvaneJSONValue>& elements);
    static CorvaneJSONValue null();

    Kind kind() const { return m_kind; }
    // The payload of the matching kind; empty, 0 or false for the others.
    QString text() const;
    double toNumber() const { return m_number; }
    bool toBool() const { return m_bool; }
    QMap<QString, CorvaneJSONValue> members() const;
    QList<CorvaneJSONValue> elements() const;

    // The percentage the value holds: a finite number bounded to 0 to 100; for an object, the
    // percentage of its "percent" member, followed through nested objects; none for anything
    // else, a number that is not finite, or a chain deeper than maxDepth.
    std::optional<double> percent() const;

    QJsonValue toJson() const;
    // null, a boolean (never a number), a number (as a double), a text, an object or an array,
    // each member and element by the same rule. A value nested deeper than maxDepth fails.
    static Result<CorvaneJSONValue> fromJson(const QJsonValue& value);

    // Same kind and equal payloads: numbers by floating-point equality, objects by equal keys
    // and values, arrays element by element.
    friend bool operator==(const CorvaneJSONValue& a, const CorvaneJSONValue& b);

private:
    struct Box;

    explicit CorvaneJSONValue(Kind kind);
    static Result<CorvaneJSONValue> decode(const QJsonValue& value, int depth);

    Kind m_kind;
    double m_number = 0;
    bool m_bool = false;
    std::shared_ptr<const Box> m_box;
};

} // namespace velmora
