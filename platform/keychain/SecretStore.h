#pragma once

#include "platform/foundation/Result.h"
#include "platform/keychain/KeychainError.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// Where small secrets are kept, each named by a service and an account. The application hands
// one to whatever keeps a secret (the desktop's secret store, KeychainSecretStore); tests hand an
// in-memory one. Every operation is awaited on the calling (main) thread. A missing secret is no
// failure: load() gives none.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> load(QString service, QString account) = 0;
    // Stores `data`, replacing what was stored under the same names.
    virtual QCoro::Task<Result<void, KeychainError>> save(QString service, QString account, QByteArray data) = 0;
    // Removes the secret; removing one that is not there succeeds.
    virtual QCoro::Task<Result<void, KeychainError>> remove(QString service, QString account) = 0;
};

} // namespace velmora
