#pragma once

#include <QString>

namespace velmora {

// Texts of the platform's records compared as Unicode strings: canonically equivalent texts are
// equal ("é" precomposed or as "e" with a combining accent), and order goes by the code points
// of the canonically composed form (ICU NFC), not by UTF-16 units.
class CorvaneText {
public:
    static bool equivalent(const QString& a, const QString& b);
    // Below 0 when `a` comes first, 0 when equivalent, above 0 when `b` comes first.
    static int compare(const QString& a, const QString& b);
};

} // namespace velmora
