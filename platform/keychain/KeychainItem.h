#pragma once

#include "platform/foundation/Result.h"
#include "platform/keychain/KeychainError.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// One secret of the desktop's secret store (the Secret Service over D-Bus), named by a service
// and an account. Every operation is a job of the store awaited on the calling (main) thread;
// nothing blocks while the store answers. There is no fallback: without a reachable, unlocked
// store every operation fails with the store's code, and the secret is never written to a file.
// The secret itself never reaches the log; a failure's detail is the store's own message.
class KeychainItem {
public:
    KeychainItem(QString service, QString account);

    const QString& service() const { return m_service; }
    const QString& account() const { return m_account; }

    // The stored bytes, or none when the store holds no such entry.
    QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> load() const;
    // Stores `data`, replacing what was stored.
    QCoro::Task<Result<void, KeychainError>> save(QByteArray data) const;
    // Removes the entry; removing an entry that is not there succeeds.
    QCoro::Task<Result<void, KeychainError>> remove() const;

private:
    QString m_service;
    QString m_account;
};

} // namespace velmora
