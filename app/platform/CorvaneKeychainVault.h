#pragma once

#include "app/platform/CorvaneTokenVault.h"
#include "platform/keychain/KeychainItem.h"

#include <QString>

namespace velmora {

// The token record in the desktop's secret store, as one secret named by a service and an
// account (the application's are "corvane.velmora.corvane.oauth.v1" and "velmora-mac-v1": the
// stored sign-ins depend on them). Without a reachable, unlocked Secret Service every operation
// fails with the store's code; the record is never written anywhere else.
class CorvaneKeychainVault final : public CorvaneTokenVault {
public:
    CorvaneKeychainVault(QString service, QString account);

    QCoro::Task<Result<std::optional<QByteArray>, CorvaneCredentialError>> load() override;
    QCoro::Task<Result<void, CorvaneCredentialError>> save(QByteArray data) override;
    QCoro::Task<Result<void, CorvaneCredentialError>> remove() override;

private:
    KeychainItem m_item;
};

} // namespace velmora
