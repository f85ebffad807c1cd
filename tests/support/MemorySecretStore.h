#pragma once

#include "platform/keychain/SecretStore.h"

#include <QHash>
#include <QPair>

#include <optional>

namespace velmora::test {

// A secret store in memory that answers at once. A code set in failLoads, failSaves or
// failRemoves makes that operation fail with it until it is cleared.
class MemorySecretStore final : public SecretStore {
public:
    using Key = QPair<QString, QString>; // service, account

    QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> load(QString service, QString account) override;
    QCoro::Task<Result<void, KeychainError>> save(QString service, QString account, QByteArray data) override;
    QCoro::Task<Result<void, KeychainError>> remove(QString service, QString account) override;

    QHash<Key, QByteArray> secrets;
    std::optional<KeychainError> failLoads;
    std::optional<KeychainError> failSaves;
    std::optional<KeychainError> failRemoves;
    int loads = 0;
    int saves = 0;
};

} // namespace velmora::test
