#pragma once

#include <QString>

namespace velmora {

// The secret store refused to read, write or delete the stored sign-in. The status is the
// store's code (platform/keychain/KeychainError: 2 could not delete, 3 and 4 access denied or a
// locked store, 5 no store, 7 anything else such as no session bus); a missing entry is never
// an error, it means nothing is stored.
class CorvaneCredentialError {
public:
    static CorvaneCredentialError keychain(int status) { return CorvaneCredentialError(status); }

    int status() const { return m_status; }

    // The text of "corvane.keychain" with the status in it, in CorvaneLanguage::current() or in
    // `language`.
    QString description() const;
    QString description(const QString& language) const;

    friend bool operator==(const CorvaneCredentialError&, const CorvaneCredentialError&) = default;

private:
    explicit CorvaneCredentialError(int status)
        : m_status(status)
    {
    }

    int m_status;
};

} // namespace velmora
