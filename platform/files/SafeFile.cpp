#include "platform/files/SafeFile.h"

#include "platform/logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

SafeFile::ReadResult SafeFile::read(const QString& path)
{
    ReadResult result;
    QFile file(path);
    if (!file.exists()) {
        result.status = ReadResult::Status::Missing;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ReadResult::Status::Unreadable;
        result.error = file.errorString();
        qCWarning(lcFiles) << "cannot read" << path << ':' << result.error;
        return result;
    }
    result.data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.status = ReadResult::Status::Unreadable;
        result.error = file.errorString();
        result.data.clear();
        qCWarning(lcFiles) << "cannot read" << path << ':' << result.error;
        return result;
    }
    result.status = ReadResult::Status::Ok;
    return result;
}

SafeFile::WriteResult SafeFile::write(const QString& path, const QByteArray& data)
{
    WriteResult result;
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        result.error = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        qCWarning(lcFiles) << "write of" << path << "failed:" << result.error;
        return result;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = file.errorString();
        qCWarning(lcFiles) << "write of" << path << "failed:" << result.error;
        return result;
    }
    if (file.write(data) != data.size()) {
        result.error = file.errorString();
        file.cancelWriting();
        qCWarning(lcFiles) << "write of" << path << "failed:" << result.error;
        return result;
    }
    if (!file.commit()) {
        result.error = file.errorString();
        qCWarning(lcFiles) << "write of" << path << "failed:" << result.error;
        return result;
    }
    result.ok = true;
    return result;
}

QString SafeFile::moveAside(const QString& path)
{
    const QString corrupt = path + QStringLiteral(".corrupt");
    if (QFileInfo::exists(corrupt)) {
        const QDateTime stamp = QFileInfo(corrupt).lastModified().toUTC();
        const QString base = path + QStringLiteral(".corrupt-") + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString kept = base;
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = base + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(corrupt, kept)) {
            qCWarning(lcFiles) << "cannot keep the older copy" << corrupt << "as" << kept;
            return {};
        }
        qCInfo(lcFiles) << "kept the older undecodable copy as" << kept;
    }
    if (!QFile::rename(path, corrupt)) {
        qCWarning(lcFiles) << "cannot move the undecodable file" << path << "aside";
        return {};
    }
    qCWarning(lcFiles) << "moved the undecodable file" << path << "aside to" << corrupt;
    return corrupt;
}

} // namespace velmora
