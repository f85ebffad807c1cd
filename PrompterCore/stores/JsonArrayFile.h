#pragma once

#include <QJsonArray>
#include <QMutex>
#include <QString>

namespace velmora {

// One JSON array kept as a whole file: read and told apart (missing, readable, unreadable, not a
// JSON array), moved aside when its content cannot be used, and rewritten whole, pretty-printed
// with sorted keys, atomically. Remembers the last read and write failures for the user
// interface; those two are safe to ask for from any thread, the rest belongs to one thread at a
// time.
class JsonArrayFile {
public:
    struct ReadResult {
        enum class Status { Missing, Ok, Unreadable, Undecodable };
        Status status = Status::Missing;
        QJsonArray array;
        QString error; // why the file could not be read or decoded
    };

    explicit JsonArrayFile(QString path);

    const QString& path() const { return m_path; }

    ReadResult read() const;
    // Moves the file aside (the newest copy as path + ".corrupt", older copies kept under
    // time-stamped names). False when it could not be moved: it then stays where it was.
    bool moveAside(const QString& reason);
    // Replaces the file with `array`. On failure the reason is logged and kept as the last write
    // error; a later success clears it.
    bool write(const QJsonArray& array);

    // Why the file could not be used when last read (empty when it could).
    QString readError() const;
    void setReadError(const QString& error);
    // Why the last write failed or was refused (empty when it succeeded).
    QString lastWriteError() const;
    void setWriteError(const QString& error);

private:
    QString m_path;
    mutable QMutex m_errorMutex;
    QString m_readError;
    QString m_writeError;
};

} // namespace velmora
