#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The language of the course platform client: "sv" or "en". The client's texts, the language it
// asks the platform's pages and replies for, the support links and the updater all follow it.
class CorvaneLanguage {
public:
    // Asks the system afresh on every call: the first of the user's interface languages
    // (QLocale::uiLanguages(), from LANGUAGE, LC_ALL, LC_MESSAGES and LANG) decides by
    // choose(). Qt reads those variables once per process.
    static QString current();
    // "sv" when the first language, lower-cased, begins with "sv" ("sv-SE", "SV"); "sv" too when
    // there is none; "en" for anything else ("en", "de", "nb", "C").
    static QString choose(const QStringList& languages);
};

} // namespace velmora
