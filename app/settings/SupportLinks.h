#pragma once

#include <QString>
#include <QUrl>

namespace velmora {

// Where the Help menu and the about pane lead: the maker's support and privacy pages in the
// user's language ("sv" or "en"), the store terms and a message to the support mailbox. The web
// site, the mailbox and the terms page are settings of the build.
class SupportLinks {
public:
    // "sv" when `language` (the course platform client's language) begins with "sv", else "en".
    static QString languageCode(const QString& language);

    // Base address, language code, "/apps/".
    static QUrl support(const QString& language);
    // Base address, language code, "/apps/privacy/".
    static QUrl privacy(const QString& language);
    static QUrl terms();
    static QUrl mail();

    // The same for the user's current language.
    static QUrl support();
    static QUrl privacy();
};

} // namespace velmora
