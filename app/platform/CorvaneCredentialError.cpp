/*
 * Words a secret store failure for the user: the overload without a language takes the current one
 * and calls the other, which puts the status number into the translated text.
 */
#include "app/platform/CorvaneCredentialError.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"

namespace velmora {

QString CorvaneCredentialError::description() const
{
    return description(CorvaneLanguage::current());
}

QString CorvaneCredentialError::description(const QString& language) const
{
    return CorvaneL10n::t(QStringLiteral("corvane.keychain"), language, QString::number(m_status));
}

} // namespace velmora
