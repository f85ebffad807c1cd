#pragma once

#include "platform/files/SafeFile.h"

#include <QJsonArray>
#include <QString>

namespace velmora {

// One JSON array kept as a whole file: read and told apart (missing, unreadable, not a JSON
// array), moved aside when its content cannot be used, and rewritten whole, pretty-printed with
// sorted keys, atomically.
class JsonArrayFile {
public:
    explicit JsonArrayFile(QString path);

    const QString& path() const { return m_path; }

    // The array; fails as Missing, Unreadable, or Undecodable when it is not a JSON array.
    FileResult<QJsonArray> read() const;
    // Moves the file aside (the newest copy as path + ".corrupt", older copies kept under
    // time-stamped names). When it cannot be moved it stays where it was.
    FileResult<QString> moveAside(const QString& reason);
    // Replaces the file with `array`.
    FileResult<void> write(const QJsonArray& array);

private:
    QString m_path;
};

} // namespace velmora
