#pragma once

#include <QWidget>

class QAbstractButton;
class QPushButton;

namespace velmora {

class FormSection;
class ThemeText;
class VelmoraPublishing;

// The settings window's "Konto" pane: signing in to Corvane and out again. It keeps no state of
// its own; its face follows the account: signed out (with the last error and notice), waiting
// for the browser, or signed in with who is signed in.
class CorvaneSettingsView : public QWidget {
    Q_OBJECT

public:
    enum class Face { SignedOut, Waiting, SignedIn };

    explicit CorvaneSettingsView(VelmoraPublishing& publishing, QWidget* parent = nullptr);

    Face face() const;
    // "Inloggad"'s value: the name and the e-mail address that are known, joined by " · ".
    QString signedInAs() const;

private:
    void showState();

    VelmoraPublishing& m_publishing;
    FormSection* m_section = nullptr;
    QWidget* m_signedOut = nullptr;
    ThemeText* m_error = nullptr;
    ThemeText* m_signedOutNotice = nullptr;
    QWidget* m_waiting = nullptr;
    QWidget* m_signedIn = nullptr;
    ThemeText* m_who = nullptr;
    ThemeText* m_signedInNotice = nullptr;
};

} // namespace velmora
