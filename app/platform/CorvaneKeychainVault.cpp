/*
 * Adapts a single keychain item to the token vault interface: each operation awaits the matching
 * call on the item and passes a success on, while a failure goes through one shared helper that
 * turns the store's error into a credential error.
 */
#include "app/platform/CorvaneKeychainVault.h"

namespace velmora {

namespace {

Failure<CorvaneCredentialError> refused(const Failure<KeychainError>& failure)
{
    // The store's kind travels on as the integer inside the credential error, which also supplies
    // the message; the detail is carried over as it came.
    const auto error = CorvaneCredentialError::keychain(int(failure.kind));
    return { error, error.description(), failure.detail };
}

} // namespace

CorvaneKeychainVault::CorvaneKeychainVault(QString service, QString account)
    : m_item(std::move(service), std::move(account))
{
}

QCoro::Task<Result<std::optional<QByteArray>, CorvaneCredentialError>> CorvaneKeychainVault::load()
{
    auto loaded = co_await m_item.load();
    if (!loaded)
        co_return refused(loaded.failure());
    co_return std::move(loaded).value();
}

QCoro::Task<Result<void, CorvaneCredentialError>> CorvaneKeychainVault::save(QByteArray data)
{
    const auto saved = co_await m_item.save(std::move(data));
    if (!saved)
        co_return refused(saved.failure());
    co_return Result<void, CorvaneCredentialError>();
}

QCoro::Task<Result<void, CorvaneCredentialError>> CorvaneKeychainVault::remove()
{
    const auto removed = co_await m_item.remove();
    if (!removed)
        co_return refused(removed.failure());
    co_return Result<void, CorvaneCredentialError>();
}

} // namespace velmora
