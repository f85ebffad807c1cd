/*
 * Each call builds a KeychainItem from the two names and awaits the item's operation of the same
 * name. The item is a local of the coroutine, so it stays alive until the store has answered, and
 * nothing is kept between calls.
 */
#include "platform/keychain/KeychainSecretStore.h"

#include "platform/keychain/KeychainItem.h"

namespace velmora {

QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> KeychainSecretStore::load(
    QString service, QString account)
{
    const KeychainItem item(std::move(service), std::move(account));
    co_return co_await item.load();
}

QCoro::Task<Result<void, KeychainError>> KeychainSecretStore::save(QString service, QString account, QByteArray data)
{
    const KeychainItem item(std::move(service), std::move(account));
    co_return co_await item.save(std::move(data));
}

QCoro::Task<Result<void, KeychainError>> KeychainSecretStore::remove(QString service, QString account)
{
    const KeychainItem item(std::move(service), std::move(account));
    co_return co_await item.remove();
}

} // namespace velmora
