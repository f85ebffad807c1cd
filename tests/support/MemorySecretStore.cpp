/*
 * Keeps secrets in a hash keyed by service and account, with failures that a test can switch on
 * per operation. Each operation checks its failure code before touching the hash, so a refused one
 * leaves the secrets unchanged.
 */
#include "support/MemorySecretStore.h"

namespace velmora::test {

namespace {

template<typename T> Result<T, KeychainError> refused(KeychainError code)
{
    return Result<T, KeychainError>::failure(code, QStringLiteral("the test store refused"));
}

} // namespace

QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> MemorySecretStore::load(QString service, QString account)
{
    // Counted before the refusal, so failed attempts show in the count too.
    ++loads;
    if (failLoads)
        co_return refused<std::optional<QByteArray>>(*failLoads);
    const auto found = secrets.constFind({ service, account });
    // A missing secret is a success holding nullopt, not a failure.
    co_return found == secrets.constEnd() ? std::optional<QByteArray>() : std::optional<QByteArray>(*found);
}

QCoro::Task<Result<void, KeychainError>> MemorySecretStore::save(QString service, QString account, QByteArray data)
{
    ++saves;
    if (failSaves)
        co_return refused<void>(*failSaves);
    secrets.insert({ service, account }, data);
    co_return Result<void, KeychainError>();
}

QCoro::Task<Result<void, KeychainError>> MemorySecretStore::remove(QString service, QString account)
{
    if (failRemoves)
        co_return refused<void>(*failRemoves);
    secrets.remove({ service, account });
    co_return Result<void, KeychainError>();
}

} // namespace velmora::test
