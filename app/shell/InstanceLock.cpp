/*
 * Turns a data folder into a held lock or a typed failure. acquire() makes the folder first, then
 * builds the lock object on the file path and tries the lock. On success the caller owns the
 * object, and destroying it releases the lock through its QLockFile member. Each failure carries
 * an English detail and a Swedish text passed through translate().
 */
#include "app/shell/InstanceLock.h"

#include "platform/logging/Logging.h"
#include "platform/paths/AppPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace velmora {

using LockResult = Result<std::unique_ptr<InstanceLock>, InstanceLockFailure>;

InstanceLock::InstanceLock(const QString& path)
    : m_path(path)
    , m_file(path)
{
    // Only a holder that no longer runs makes a lock stale, never its age: the application runs
    // for days.
    m_file.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

LockResult InstanceLock::acquire(const QString& folder)
{
    const QString path = QDir(folder).filePath(QLatin1String(fileName));
    if (!AppPaths::ensureDir(folder))
        return LockResult::failure(InstanceLockFailure::Unavailable,
            QStringLiteral("cannot create the data folder %1").arg(folder),
            QCoreApplication::translate("InstanceLock", "Datamappen %1 går inte att skapa.").arg(folder));
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<InstanceLock> lock(new InstanceLock(path));
    // A timeout of 0 means no waiting: a folder in use is reported at once.
    if (lock->m_file.tryLock(0)) {
        qCInfo(lcApp) << "holding" << path;
        return LockResult(std::move(lock));
    }
    if (lock->m_file.error() == QLockFile::LockFailedError) {
        // These values stay as they are when the holder's details cannot be read; the detail then
        // names process 0.
        qint64 pid = 0;
        QString host;
        QString application;
        lock->m_file.getLockInfo(&pid, &host, &application);
        return LockResult::failure(InstanceLockFailure::AlreadyRunning,
            QStringLiteral("%1 is held by process %2 (%3) on %4").arg(path).arg(pid).arg(application, host),
            QCoreApplication::translate("InstanceLock", "Velmora körs redan."));
    }
    return LockResult::failure(InstanceLockFailure::Unavailable,
        QStringLiteral("cannot create the lock file %1").arg(path),
        QCoreApplication::translate("InstanceLock", "Datamappen %1 går inte att använda.").arg(folder));
}

} // namespace velmora
