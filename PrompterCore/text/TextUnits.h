#pragma once

#include <QString>
#include <QStringView>

namespace velmora {

// Counting and cutting text in user-perceived characters (extended grapheme clusters).
class TextUnits {
public:
    static qsizetype graphemeCount(QStringView text);
    // The first `count` user-perceived characters of `text` (all of it when it is shorter).
    static QStringView leftGraphemes(QStringView text, qsizetype count);
    // Canonical composition (NFC).
    static QString nfc(QStringView text);
};

} // namespace velmora
