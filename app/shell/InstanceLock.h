#pragma once

#include "platform/foundation/Result.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace velmora {

// Why the application may not run on a data folder.
enum class InstanceLockFailure {
    AlreadyRunning, // another running process of the user holds the folder
    Unavailable, // the folder or its lock file cannot be made
};

// One running instance per data folder: a lock file in the folder, held for as long as the lock
// lives. Taken before any store reads the folder, so two processes never overwrite each other's
// files. A lock left behind by a process that no longer runs is taken over.
class InstanceLock {
public:
    static constexpr const char* fileName = "velmora.lock";

    // Creates `folder` when it is missing and takes its lock; fails as AlreadyRunning (naming the
    // holder's process in the detail) when another instance holds it, also one in this process.
    static Result<std::unique_ptr<InstanceLock>, InstanceLockFailure> acquire(const QString& folder);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    QString path() const { return m_path; }

private:
    explicit InstanceLock(const QString& path);

    QString m_path;
    QLockFile m_file;
};

} // namespace velmora
