#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace velmora {

// One modal alert of the updater: the message, the informative text under it and the buttons in
// their order; no buttons means the single default button. Every text is shown as plain text.
struct UpdateAlert {
    QString message;
    QString informative;
    QStringList buttons;

    friend bool operator==(const UpdateAlert&, const UpdateAlert&) = default;
};

// Where the updater tells the user: message boxes in the application, a recorder in tests.
class UpdatePresenter {
public:
    virtual ~UpdatePresenter() = default;

    // Shows `alert` and completes with the index of the chosen button in `alert.buttons`; -1
    // when it was closed without one (or had the single default button).
    virtual QCoro::Task<int> alert(UpdateAlert alert) = 0;
    // Opens a page in the desktop's browser.
    virtual void openUrl(const QUrl& url) = 0;
};

} // namespace velmora
