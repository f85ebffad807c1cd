#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The course platform client's own texts, in Swedish and English, apart from the translations of
// the rest of the application: 51 keys, each with a text in both languages. A text holds at most
// one placeholder: "%@" for a text, "%d" for a whole number.
class CorvaneL10n {
public:
    // The text of `key` in `language`: Swedish when the language, lower-cased, begins with "sv",
    // else English (so "", "fi" and "nb" read English). A key the table lacks comes back as it
    // is. Never fails.
    static QString t(const QString& key, const QString& language);
    // The same text with its placeholder replaced by `argument`. The argument goes in as it is:
    // it is never read as a format, so a server's text holding "%@" or "%d" shows those
    // characters. Numbers are passed as plain decimal digits (QString::number).
    static QString t(const QString& key, const QString& language, const QString& argument);

    // The keys in the order of the table.
    static QStringList keys();
    // True when `language`, lower-cased, begins with "sv".
    static bool isSwedish(const QString& language);
};

} // namespace velmora
