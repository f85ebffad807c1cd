#pragma once

#include <QString>
#include <QUuid>

namespace velmora {

// The two written forms of an identifier on the platform's wire.
class CorvaneUuid {
public:
    // In JSON bodies: 36 characters, upper-case hexadecimal digits.
    static QString body(const QUuid& id);
    // In addresses: 36 characters, lower-case hexadecimal digits.
    static QString path(const QUuid& id);
};

} // namespace velmora
