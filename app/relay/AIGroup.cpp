/*
 * Finds the user's runtime folder in the environment and makes the shared folder inside it on
 * demand.
 */
#include "app/relay/AIGroup.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace velmora {

std::optional<QString> AIGroup::directory(const std::optional<QString>& runtimeDirectory)
{
    if (!runtimeDirectory || runtimeDirectory->isEmpty())
        return std::nullopt;
    const QString folder = QDir(*runtimeDirectory).filePath(QString::fromLatin1(folderName));
    if (!QDir(folder).exists()) {
        // The parent must exist before mkdir can work. mkdir takes the mode directly, so the new
        // folder is at no moment open to others.
        QDir().mkpath(*runtimeDirectory);
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    return folder;
}

std::optional<QString> AIGroup::runtimeDirectory()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

} // namespace velmora
