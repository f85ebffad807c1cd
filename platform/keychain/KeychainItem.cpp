/*
 * Loads, saves and removes one secret in the desktop's store, addressed by service and account.
 * Each operation builds a QKeychain job, lets run() suspend the coroutine until the job has
 * finished, and then turns the job's status into a Result. A missing entry counts as success when
 * loading or removing.
 */
#include "platform/keychain/KeychainItem.h"

#include <qt6keychain/keychain.h>

#include <QCoro/QCoroSignal>

#include <memory>

namespace velmora {

namespace {

// The coroutine can resume from inside the job's finished signal, so destroying the job at once
// could delete an object that is still emitting.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template<typename J> using JobPointer = std::unique_ptr<J, LaterDelete>;

// Starts the job and waits on this thread's event loop until it has finished (a store that is
// missing may answer before start() returns).
QCoro::Task<> run(QKeychain::Job& job)
{
    // The caller reads the error and data after the job has finished, and JobPointer owns it, so
    // the job must not delete itself.
    job.setAutoDelete(false);
    // Without a secure store the job fails rather than keeping the secret in plain text.
    job.setInsecureFallback(false);
    bool finished = false;
    const auto connection = QObject::connect(&job, &QKeychain::Job::finished, [&finished] { finished = true; });
    job.start();
    // If the signal came during start(), waiting for it now would never end.
    if (!finished)
        co_await qCoro(&job, &QKeychain::Job::finished);
    QObject::disconnect(connection);
}

Failure<KeychainError> failureOf(const QKeychain::Job& job)
{
    // The cast relies on KeychainError having the same numbers as QKeychain's codes.
    return { KeychainError(job.error()), {}, job.errorString() };
}

} // namespace

KeychainItem::KeychainItem(QString service, QString account)
    : m_service(std::move(service))
    , m_account(std::move(account))
{
}

QCoro::Task<Result<std::optional<QByteArray>, KeychainError>> KeychainItem::load() const
{
    const JobPointer<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(m_account);
    co_await run(*job);
    // An empty optional means no entry, which differs from an entry holding empty data.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QByteArray>();
    if (job->error() != QKeychain::NoError)
        co_return failureOf(*job);
    co_return std::optional<QByteArray>(job->binaryData());
}

QCoro::Task<Result<void, KeychainError>> KeychainItem::save(QByteArray data) const
{
    const JobPointer<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(m_account);
    job->setBinaryData(data);
    co_await run(*job);
    if (job->error() != QKeychain::NoError)
        co_return failureOf(*job);
    co_return Result<void, KeychainError>();
}

QCoro::Task<Result<void, KeychainError>> KeychainItem::remove() const
{
    const JobPointer<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(m_account);
    co_await run(*job);
    // Removing an entry that is already gone succeeds, so the call can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return failureOf(*job);
    co_return Result<void, KeychainError>();
}

} // namespace velmora
