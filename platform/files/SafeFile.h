#pragma once

#include <QByteArray>
#include <QString>

namespace velmora {

// Reading and writing whole files the way every store does: a write replaces the file
// atomically or not at all, a file that exists but cannot be read is told apart from a missing
// one, and a file that cannot be decoded is moved aside, never deleted.
class SafeFile {
public:
    struct ReadResult {
        enum class Status { Ok, Missing, Unreadable };
        Status status = Status::Missing;
        QByteArray data;
        QString error; // why the file could not be read (Unreadable only)

        bool ok() const { return status == Status::Ok; }
    };

    struct WriteResult {
        bool ok = false;
        QString error; // empty on success

        explicit operator bool() const { return ok; }
    };

    static ReadResult read(const QString& path);

    // Writes `data` to a temporary file beside `path` and renames it over `path`; `path` keeps its
    // old content when anything fails. Creates missing parent folders.
    static WriteResult write(const QString& path, const QByteArray& data);

    // Moves an undecodable file to `path` + ".corrupt". An older ".corrupt" copy is kept under a
    // time-stamped name (`path` + ".corrupt-yyyyMMdd-HHmmss", from that copy's modification time)
    // so that no earlier copy is lost. Returns the new path, or an empty string when the file
    // could not be moved (it then stays where it was).
    static QString moveAside(const QString& path);
};

} // namespace velmora
