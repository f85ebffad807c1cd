#pragma once

#include "app/platform/CorvaneTokenVault.h"

#include <QByteArray>

#include <optional>

namespace velmora::test {

// A token vault in memory that answers at once. A status set in failLoads, failSaves or
// failRemoves makes that operation fail with keychain(status) until it is cleared.
class MemoryTokenVault final : public CorvaneTokenVault {
public:
    QCoro::Task<Result<std::optional<QByteArray>, CorvaneCredentialError>> load() override;
    QCoro::Task<Result<void, CorvaneCredentialError>> save(QByteArray data) override;
    QCoro::Task<Result<void, CorvaneCredentialError>> remove() override;

    std::optional<QByteArray> stored;
    std::optional<int> failLoads;
    std::optional<int> failSaves;
    std::optional<int> failRemoves;
    int saves = 0;
    int removes = 0;
};

} // namespace velmora::test
