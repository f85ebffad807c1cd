/*
 * Prepares a child process environment rooted in a temporary home, and searches a folder tree for
 * files containing given bytes. Used one after the other, they show whether a child left a secret
 * readable on disk.
 */
#include "support/PrivateSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace velmora::test {

QProcessEnvironment privateSessionEnvironment(const TempDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
             "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_KEYRING_CONTROL" })
        environment.remove(QString::fromLatin1(name));
    QDir(home.path()).mkpath(QStringLiteral("run"));
    // The folder must exist before its mode can be set; the XDG rules require a runtime folder
    // that only its owner can access.
    QFile::setPermissions(home.file(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.file(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.file(QStringLiteral(".cache")));
    return environment;
}

QStringList filesHolding(const QString& folder, const QByteArray& secret)
{
    QStringList found;
    // Without Hidden the search would miss .local, .config and .cache, where the environment above
    // sends data.
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            found.append(file.fileName());
    }
    return found;
}

} // namespace velmora::test
