#pragma once

#include "app/platform/CorvaneCredentialError.h"
#include "platform/foundation/Result.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <optional>

namespace velmora {

// Where the one token record of the signed-in creator is kept. Every operation is awaited; a
// store refusal is a CorvaneCredentialError.
class CorvaneTokenVault {
public:
    virtual ~CorvaneTokenVault() = default;

    // The stored bytes, or none when nothing is stored.
    virtual QCoro::Task<Result<std::optional<QByteArray>, CorvaneCredentialError>> load() = 0;
    // Stores `data`, replacing any record.
    virtual QCoro::Task<Result<void, CorvaneCredentialError>> save(QByteArray data) = 0;
    // Removes the record; removing a record that is not there succeeds.
    virtual QCoro::Task<Result<void, CorvaneCredentialError>> remove() = 0;
};

} // namespace velmora
