/*
 * Holds any JSON value as an immutable tree and converts it from and to Qt's JSON types. The kind
 * decides where the content lives: numbers and flags in the value itself, texts, objects and
 * arrays in a shared constant box. Only those three kinds have a box, so the kind is checked
 * before the box is touched. Decoding limits the nesting depth, and percent() follows nested
 * objects under the same limit.
 */
#include "app/platform/CorvaneJSONValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace velmora {

// Its containers hold the enclosing type itself, so a value keeps only a pointer to the box. One
// struct serves three kinds, and the two members a kind does not use stay empty.
struct CorvaneJSONValue::Box {
    QString text;
    QMap<QString, CorvaneJSONValue> members;
    QList<CorvaneJSONValue> elements;
};

CorvaneJSONValue::CorvaneJSONValue(Kind kind)
    : m_kind(kind)
{
}

CorvaneJSONValue CorvaneJSONValue::string(const QString& text)
{
    CorvaneJSONValue value(Kind::String);
    value.m_box = std::make_shared<const Box>(Box { text, {}, {} });
    return value;
}

CorvaneJSONValue CorvaneJSONValue::number(double number)
{
    CorvaneJSONValue value(Kind::Number);
    value.m_number = number;
    return value;
}

CorvaneJSONValue CorvaneJSONValue::boolean(bool flag)
{
    CorvaneJSONValue value(Kind::Bool);
    value.m_bool = flag;
    return value;
}

CorvaneJSONValue CorvaneJSONValue::object(const QMap<QString, CorvaneJSONValue>& members)
{
    CorvaneJSONValue value(Kind::Object);
    value.m_box = std::make_shared<const Box>(Box { {}, members, {} });
    return value;
}

CorvaneJSONValue CorvaneJSONValue::array(const QList<CorvaneJSONValue>& elements)
{
    CorvaneJSONValue value(Kind::Array);
    value.m_box = std::make_shared<const Box>(Box { {}, {}, elements });
    return value;
}

CorvaneJSONValue CorvaneJSONValue::null()
{
    return CorvaneJSONValue(Kind::Null);
}

QString CorvaneJSONValue::text() const
{
    // The other kinds answer with an empty text, so a caller that must tell them from an empty
    // string has to look at the kind. members() and elements() work the same way.
    return m_kind == Kind::String ? m_box->text : QString();
}

QMap<QString, CorvaneJSONValue> CorvaneJSONValue::members() const
{
    return m_kind == Kind::Object ? m_box->members : QMap<QString, CorvaneJSONValue>();
}

QList<CorvaneJSONValue> CorvaneJSONValue::elements() const
{
    return m_kind == Kind::Array ? m_box->elements : QList<CorvaneJSONValue>();
}

std::optional<double> CorvaneJSONValue::percent() const
{
    // A loop, not recursion: a chain of objects costs no stack, and stops at maxDepth.
    const CorvaneJSONValue* value = this;
    // The bound is inclusive because decode accepts a number at depth maxDepth, below maxDepth
    // nested objects. {"percent": {"percent": 140}} takes three rounds: two objects, then the
    // number, which gives 100.
    for (int depth = 0; depth <= maxDepth; ++depth) {
        switch (value->m_kind) {
        case Kind::Number: {
            const double x = value->m_number;
            // Checked before clamping: NaN fails both comparisons below and would come out
            // unchanged, and infinity would pass for 100.
            if (!std::isfinite(x))
                return std::nullopt;
            // Clamps to 0 to 100: -3 gives 0, 42.5 stays as it is.
            return x <= 0 ? 0.0 : (x > 100 ? 100.0 : x);
        }
        case Kind::Object: {
            const auto& members = value->m_box->members;
            const auto found = members.constFind(QStringLiteral("percent"));
            if (found == members.constEnd())
                return std::nullopt;
            // Points into the box of the object just searched. The outermost value keeps the whole
            // chain alive, so nothing is copied on the way down.
            value = &found.value();
            break;
        }
        case Kind::String:
        case Kind::Bool:
        case Kind::Array:
        case Kind::Null:
            // A text is not parsed, so {"percent": "40"} has no percentage.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QJsonValue CorvaneJSONValue::toJson() const
{
    switch (m_kind) {
    case Kind::String:
        return m_box->text;
    case Kind::Number:
        return m_number;
    case Kind::Bool:
        return m_bool;
    case Kind::Object: {
        QJsonObject object;
        for (auto it = m_box->members.cbegin(); it != m_box->members.cend(); ++it)
            object.insert(it.key(), it->toJson());
        return object;
    }
    case Kind::Array: {
        QJsonArray array;
        for (const CorvaneJSONValue& element : m_box->elements)
            array.append(element.toJson());
        return array;
    }
    case Kind::Null:
        break;
    }
    // An explicit null keeps the member's key when the value goes into an object; inserting an
    // undefined value would remove it.
    return QJsonValue(QJsonValue::Null);
}

Result<CorvaneJSONValue> CorvaneJSONValue::fromJson(const QJsonValue& value)
{
    // The outermost value is at depth 0.
    return decode(value, 0);
}

Result<CorvaneJSONValue> CorvaneJSONValue::decode(const QJsonValue& value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Object:
    case QJsonValue::Array:
        break;
    case QJsonValue::Undefined:
        // Undefined is what Qt returns for a key that does not exist. It fails here instead of
        // turning into null, so missing and null stay distinct.
        return Result<CorvaneJSONValue>::failure(CommonFailure::Invalid, QStringLiteral("Unsupported JSON value"));
    }
    // Only containers get this far, since scalars have already returned. With a limit of 2, [[1]]
    // would decode, but [[[]]] would fail because its innermost array sits at depth 2. The check
    // comes before the recursion and so bounds the stack it uses.
    if (depth >= maxDepth) {
        return Result<CorvaneJSONValue>::failure(
            CommonFailure::Invalid, QStringLiteral("JSON value nested deeper than %1 levels").arg(maxDepth));
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QMap<QString, CorvaneJSONValue> members;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            auto member = decode(it.value(), depth + 1);
            // The first bad member ends the decoding, and its failure is passed up unchanged
            // through all levels.
            if (!member)
                return member;
            members.insert(it.key(), std::move(member).value());
        }
        // Qualified because the local `object` hides the factory of the same name; `array` below
        // does the same.
        return CorvaneJSONValue::object(members);
    }
    const QJsonArray array = value.toArray();
    QList<CorvaneJSONValue> elements;
    elements.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto decoded = decode(element, depth + 1);
        if (!decoded)
            return decoded;
        elements.append(std::move(decoded).value());
    }
    return CorvaneJSONValue::array(elements);
}

bool operator==(const CorvaneJSONValue& a, const CorvaneJSONValue& b)
{
    // Once the kinds match, both sides have a box or neither has, so the cases below can
    // dereference both.
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case CorvaneJSONValue::Kind::String:
        return a.m_box->text == b.m_box->text;
    case CorvaneJSONValue::Kind::Number:
        return a.m_number == b.m_number;
    case CorvaneJSONValue::Kind::Bool:
        return a.m_bool == b.m_bool;
    case CorvaneJSONValue::Kind::Object:
        // Values that share a box are equal without comparing their contents, which spares walking
        // the whole tree; otherwise the members are compared recursively.
        return a.m_box == b.m_box || a.m_box->members == b.m_box->members;
    case CorvaneJSONValue::Kind::Array:
        return a.m_box == b.m_box || a.m_box->elements == b.m_box->elements;
    case CorvaneJSONValue::Kind::Null:
        return true;
    }
    return false;
}

} // namespace velmora
