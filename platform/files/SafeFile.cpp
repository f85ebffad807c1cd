/*
 * Reads and replaces whole files, sets undecodable ones aside and clears the leftovers of
 * interrupted saves. read(), write() and moveAside() return failures as a FileResult whose text
 * names the path, logged through failed() except for a missing file. Writing goes through
 * QSaveFile, so the old content stays in place until commit(). The temporaries this can leave
 * behind are what removeStaleTemporaries() looks for.
 */
#include "platform/files/SafeFile.h"

#include "platform/logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

template<typename T> FileResult<T> failed(FileFailure kind, const QString& path, const QString& why)
{
    qCWarning(lcFiles).noquote() << path << ':' << why;
    return FileResult<T>::failure(kind, QStringLiteral("%1: %2").arg(path, why));
}

// The system's reason for the last failure of `file`. QSaveFile reports some failures (a full
// disk found while committing) as an unknown error; the system's own text is then in errno.
QString reason(const QFileDevice& file)
{
    // Taken first, since the calls below may change errno.
    const int systemError = errno;
    if (file.error() != QFileDevice::NoError && file.errorString() != QLatin1String("Unknown error"))
        return file.errorString();
    if (systemError != 0)
        return QString::fromLocal8Bit(std::strerror(systemError));
    return file.errorString();
}

// The name QSaveFile gives its temporary file when the file system cannot make an unnamed one:
// the file's name, a dot and six letters or digits.
bool isTemporaryOf(const QString& candidate, const QString& fileName)
{
    // With "a.json" (6 characters), "a.json.Xy12Zq" has 13 and passes, while "a.json.corrupt" has
    // 14 and does not, so a copy set aside is not taken for a temporary.
    constexpr qsizetype suffix = 7;
    if (candidate.size() != fileName.size() + suffix || !candidate.startsWith(fileName)
        || candidate.at(fileName.size()) != u'.')
        return false;
    for (qsizetype i = fileName.size() + 1; i < candidate.size(); ++i) {
        const char16_t c = candidate.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

} // namespace

FileResult<QByteArray> SafeFile::read(const QString& path)
{
    QFile file(path);
    // A missing file gets its own kind and no log entry, so callers can tell it from one that
    // exists but cannot be read.
    if (!file.exists())
        return FileResult<QByteArray>::failure(FileFailure::Missing, QStringLiteral("%1 does not exist").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return failed<QByteArray>(
            FileFailure::Unreadable, path, QStringLiteral("cannot be read: ") + file.errorString());
    QByteArray data = file.readAll();
    // readAll() has no error result and may return only part of the file, so the file's error
    // state decides.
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
        return failed<void>(FileFailure::Unwritable, path, QStringLiteral("cannot be written: ") + reason(file));
    // A full disk takes part of a write without an error; the next write then says why it stopped.
    for (qint64 done = 0; done < data.size();) {
        // Cleared so that reason() cannot report an errno left by an earlier call.
        errno = 0;
        // If 6000 of 10000 bytes are taken, the next round offers the remaining 4000 from offset
        // 6000. A result of 0 counts as a failure too, or the loop would never end.
        const qint64 written = file.write(data.constData() + done, data.size() - done);
        if (written <= 0) {
            // The reason is read before cancelWriting(), which can change the error state.
            const QString why = reason(file);
            file.cancelWriting();
            return failed<void>(FileFailure::Unwritable, path, QStringLiteral("cannot be written: ") + why);
        }
        done += written;
    }
    errno = 0;
    // Empty data skips the loop and still commits, which leaves an empty file at the path.
    if (!file.commit())
        return failed<void>(FileFailure::Unwritable, path, QStringLiteral("cannot be written: ") + reason(file));
    return FileResult<void>::success();
}

FileResult<QString> SafeFile::moveAside(const QString& path)
{
    const QString corrupt = path + QStringLiteral(".corrupt");
    // QFile::rename() does not overwrite, so an earlier copy must first give up the ".corrupt"
    // name. The latest copy thus has the plain name, and older ones carry their modification time
    // in UTC.
    if (QFileInfo::exists(corrupt)) {
        const QDateTime stamp = QFileInfo(corrupt).lastModified().toUTC();
        const QString base = path + QStringLiteral(".corrupt-") + stamp.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString kept = base;
        // When the stamped name is taken as well, "-2", "-3" and so on are tried until one is
        // free.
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

QStringList SafeFile::removeStaleTemporaries(const QString& folder, const QStringList& fileNames)
{
    QStringList removed;
    const QDir dir(folder);
    // Hidden entries are listed because the temporary of a file whose name starts with a dot is
    // hidden too.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // The match is by name alone, so this must not run while a save of one of these files is
        // under way in the folder.
        const bool ours = std::any_of(
            fileNames.cbegin(), fileNames.cend(), [&](const QString& name) { return isTemporaryOf(entry, name); });
        if (!ours)
            continue;
        const QString path = dir.filePath(entry);
        if (QFile::remove(path)) {
            qCInfo(lcFiles) << "removed the temporary file" << path << "of a save that never finished";
            removed.append(path);
        } else {
            qCWarning(lcFiles) << "cannot remove the temporary file" << path;
        }
    }
    return removed;
}

} // namespace velmora
