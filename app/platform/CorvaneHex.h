#pragma once

#include <QByteArrayView>
#include <QString>

namespace velmora {

// The form of every digest the client computes: SHA-256 as 64 lower-case hexadecimal digits.
class CorvaneHex {
public:
    static QString sha256(QByteArrayView bytes);
    // Bytes as lower-case hexadecimal, two digits per byte.
    static QString hex(QByteArrayView bytes);
};

} // namespace velmora
