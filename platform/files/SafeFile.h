#pragma once

#include "platform/foundation/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

// Why a file could not be used.
enum class FileFailure {
    Missing, // it does not exist
    Unreadable, // it exists but cannot be read
    Undecodable, // it was read, but its content cannot be used
    Unwritable, // it could not be written or moved
};

template<typename T> using FileResult = Result<T, FileFailure>;

// Reading and writing whole files the way every store does: a write replaces the file
// atomically or not at all, a file that exists but cannot be read is told apart from a missing
// one, and a file that cannot be decoded is moved aside, never deleted. Failures carry the
// system's reason in their detail.
class SafeFile {
public:
    // The whole content; fails as Missing or Unreadable.
    static FileResult<QByteArray> read(const QString& path);

    // Writes `data` to a temporary file beside `path` and renames it over `path`; `path` keeps its
    // old content when anything fails (Unwritable). Creates missing parent folders.
    static FileResult<void> write(const QString& path, const QByteArray& data);

    // Moves an undecodable file to `path` + ".corrupt". An older ".corrupt" copy is kept under a
    // time-stamped name (`path` + ".corrupt-yyyyMMdd-HHmmss", from that copy's modification time)
    // so that no earlier copy is lost. Gives the new path; fails as Unwritable when the file could
    // not be moved (it then stays where it was).
    static FileResult<QString> moveAside(const QString& path);

    // Removes, from `folder`, the temporary files that a save of one of `fileNames` leaves behind
    // when the process is killed before it finishes (where the file system cannot make unnamed
    // temporary files). Only safe while no other process may be saving there: the application
    // calls it at start, once it holds its single-instance lock. Gives the removed paths.
    static QStringList removeStaleTemporaries(const QString& folder, const QStringList& fileNames);
};

} // namespace velmora
