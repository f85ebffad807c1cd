#pragma once

#include <QString>
#include <QTemporaryDir>

namespace velmora::test {

// A fresh folder for one test, removed afterwards.
class TempDir {
public:
    TempDir() { m_dir.setAutoRemove(true); }
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Whole-file helpers for fixtures.
QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& data);

} // namespace velmora::test
