/*
 * Holds a single token in an optional, which the three operations read, replace or clear. Each
 * checks its own failure status first, so a refused call changes neither the token nor the counts.
 */
#include "support/MemoryTokenVault.h"

namespace velmora::test {

namespace {

Failure<CorvaneCredentialError> refusal(int status)
{
    const auto error = CorvaneCredentialError::keychain(status);
    return { error, error.description(), QStringLiteral("refused by the test") };
}

} // namespace

QCoro::Task<Result<std::optional<QByteArray>, CorvaneCredentialError>> MemoryTokenVault::load()
{
    if (failLoads)
        co_return refusal(*failLoads);
    // A copy: the task's co_return moves from what it is given.
    std::optional<QByteArray> copy = stored;
    co_return copy;
}

QCoro::Task<Result<void, CorvaneCredentialError>> MemoryTokenVault::save(QByteArray data)
{
    if (failSaves)
        co_return refusal(*failSaves);
    // Unlike an attempt counter, this rises only when the save goes through.
    ++saves;
    stored = std::move(data);
    co_return Result<void, CorvaneCredentialError>();
}

QCoro::Task<Result<void, CorvaneCredentialError>> MemoryTokenVault::remove()
{
    if (failRemoves)
        co_return refusal(*failRemoves);
    ++removes;
    // Removing from an empty vault succeeds and is counted as well.
    stored.reset();
    co_return Result<void, CorvaneCredentialError>();
}

} // namespace velmora::test
