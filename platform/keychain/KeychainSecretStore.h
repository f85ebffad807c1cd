#pragma once

#include "platform/keychain/SecretStore.h"

namespace velmora {

// The desktop's secret store (the Secret Service) behind SecretStore, one KeychainItem per call.
// No fallback: without a reachable, unlocked store every operation fails with the store's code.
class KeychainSecretStore final : public SecretStore {
public:
    QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> load(QString service, QString account) override;
    QCoro::Task<Result<void, KeychainError>> save(QString service, QString account, QByteArray data) override;
    QCoro::Task<Result<void, KeychainError>> remove(QString service, QString account) override;
};

} // namespace velmora
