#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace velmora {

// The course platform account as the user sees it: signed out, signing in, signed in (with the
// person's name and e-mail when known), or the text of the last failure, shown as it stands.
class CorvaneAccountState {
public:
    enum class Kind { SignedOut, SigningIn, SignedIn, Error };

    CorvaneAccountState() = default; // signed out
    static CorvaneAccountState signedOut() { return {}; }
    static CorvaneAccountState signingIn();
    static CorvaneAccountState signedIn(std::optional<QString> name = {}, std::optional<QString> email = {});
    static CorvaneAccountState error(const QString& text);

    Kind kind() const { return m_kind; }
    const std::optional<QString>& name() const { return m_name; }
    const std::optional<QString>& email() const { return m_email; }
    // The failure's text of Error; empty otherwise.
    const QString& errorText() const { return m_errorText; }

    friend bool operator==(const CorvaneAccountState&, const CorvaneAccountState&) = default;

private:
    Kind m_kind = Kind::SignedOut;
    std::optional<QString> m_name;
    std::optional<QString> m_email;
    QString m_errorText;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::CorvaneAccountState)
