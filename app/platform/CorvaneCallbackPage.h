#pragma once

#include <QString>

namespace velmora {

// The small page the browser shows when the loopback receiver has taken the sign-in's answer.
// It holds fixed texts of the platform's table only, never anything of the request.
class CorvaneCallbackPage {
public:
    // One line of HTML in CorvaneLanguage::current() or in `language`: the "done" texts when
    // `signedIn`, else the "did not finish" texts.
    static QString html(bool signedIn);
    static QString html(bool signedIn, const QString& language);
};

} // namespace velmora
