/*
 * Asks the file manager over the session bus to show a folder, without waiting for the reply. If
 * there is no bus, or the call comes back with an error, the desktop opens the folder instead.
 */
#include "app/settings/FolderReveal.h"

#include "platform/logging/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace velmora {

void FolderReveal::reveal(const QString& folder)
{
    QDir().mkpath(folder);
    const QUrl url = QUrl::fromLocalFile(folder);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(url);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes URIs, so a space in the path goes out as %20. The second argument is the
    // startup id, left empty.
    call << QStringList { url.toString(QUrl::FullyEncoded) } << QString();
    // The watcher and the connection belong to this object: if it is destroyed before the reply,
    // the fallback does not run either.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [url](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (!finished->isError())
            return;
        qCInfo(lcApp).noquote() << "no file manager on the session bus:" << finished->error().message();
        QDesktopServices::openUrl(url);
    });
}

} // namespace velmora
