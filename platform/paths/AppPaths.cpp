/*
 * Builds folder paths from Qt's standard locations and a fixed folder name; the path getters only
 * compose strings and create nothing, so ensureDir has to run before files are written there.
 */
#include "platform/paths/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace velmora {

QString AppPaths::dataDir()
{
    return dataDir(QString::fromLatin1(dataFolderName));
}

QString AppPaths::dataDir(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + name;
}

QString AppPaths::moviesDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

QString AppPaths::videosDir()
{
    return moviesDir() + QStringLiteral("/Velmora");
}

bool AppPaths::ensureDir(const QString& path)
{
    return QDir().mkpath(path);
}

} // namespace velmora
