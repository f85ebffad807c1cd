#include "platform/files/SafeFile.h"

#include "platform/logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velmora {

namespace {

template<typename T> FileResult<T> failed(FileFailure kind, const QString& path, const QString& why)
{
    qCWarning(lcFiles).noquote() << path << ':' << why;
    return FileResult<T>::failure(kind, QStringLiteral("%1: %2").arg(path, why));
}

} // namespace

FileResult<QByteArray> SafeFile::read(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return FileResult<QByteArray>::failure(FileFailure::Missing, QStringLiteral("%1 does not exist").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return failed<QByteArray>(
            FileFailure::Unreadable, path, QStringLiteral("cannot be read: ") + file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failed<QByteArray>(
            FileFailure::Unreadable, path, QStringLiteral("cannot be read: ") + file.errorString());
    return data;
}

FileResult<void> SafeFile::write(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return failed<void>(
            FileFailure::Unwritable, path, QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed<void>(FileFailure::Unwritable, path, QStringLiteral("cannot be written: ") + file.errorString());
    if (file.write(data) != data.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed<void>(FileFailure::Unwritable, path, QStringLiteral("cannot be written: ") + why);
    }
    if (!file.commit())
        return failed<void>(FileFailure::Unwritable, path, QStringLiteral("cannot be written: ") + file.errorString());
    return FileResult<void>::success();
}

FileResult<QString> SafeFile::moveAside(const QString& path)
{
    const QString corrupt = path + QStringLiteral(".corrupt");
    if (QFileInfo::exists(corrupt)) {
        const QDateTime stamp = QFileInfo(corrupt).lastModified().toUTC();
        const QString base = path + QStringLiteral(".corrupt-") + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString kept = base;
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = base + QLatin1Char('-') + QString::number(n);
        if (!QFile::rename(corrupt, kept))
            return failed<QString>(FileFailure::Unwritable, path,
                QStringLiteral("cannot be moved aside: the older copy %1 cannot be kept as %2").arg(corrupt, kept));
        qCInfo(lcFiles) << "kept the older undecodable copy as" << kept;
    }
    if (!QFile::rename(path, corrupt))
        return failed<QString>(FileFailure::Unwritable, path, QStringLiteral("cannot be moved aside to ") + corrupt);
    qCWarning(lcFiles) << "moved the undecodable file" << path << "aside to" << corrupt;
    return corrupt;
}

} // namespace velmora
