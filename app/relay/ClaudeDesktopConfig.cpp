/*
 * Merges one server entry into an existing JSON configuration and writes the result back. The
 * update reads the file, hands its bytes to the merge, which touches no file itself, and writes
 * only when the merge gave content. The default folder is looked up separately, and the caller
 * passes the folder in.
 */
#include "app/relay/ClaudeDesktopConfig.h"

#include "platform/files/SafeFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <pwd.h>
#include <unistd.h>

namespace velmora {

std::optional<QByteArray> ClaudeDesktopConfig::adding(const QString& command, const std::optional<QByteArray>& existing)
{
    QJsonObject root;
    if (existing && !existing->isEmpty()) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(*existing, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        root = document.object();
    }
    const QJsonValue servers = root.value(QStringLiteral("mcpServers"));
    // Other servers stay, while an earlier "velmora" entry is replaced whole, so repeating the
    // call adds no duplicate. If "mcpServers" is absent or not an object, an array for example, a
    // new object takes its place.
    QJsonObject merged = servers.isObject() ? servers.toObject() : QJsonObject();
    merged.insert(QStringLiteral("velmora"),
        QJsonObject {
            { QStringLiteral("command"), command }, { QStringLiteral("args"), QJsonArray { QStringLiteral("mcp") } } });
    root.insert(QStringLiteral("mcpServers"), merged);
    // QJsonObject keeps its members sorted by key, at every level.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QString> ClaudeDesktopConfig::defaultFolder()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir(configured).filePath(QStringLiteral("Claude"));
    // The user database is asked by effective user ID, so the HOME variable has no influence here.
    const passwd* user = ::getpwuid(::geteuid());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/')
        return std::nullopt;
    return QDir(QFile::decodeName(user->pw_dir)).filePath(QStringLiteral(".config/Claude"));
}

ClaudeDesktopConfig::Outcome ClaudeDesktopConfig::update(const QString& folder, const QString& command)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(fileName));
    const FileResult<QByteArray> read = SafeFile::read(path);
    // A file that is there but cannot be read is never replaced: it may hold other servers.
    if (!read && read.failure().kind != FileFailure::Missing)
        return Outcome::Unusable;
    // A missing file reaches the merge as no content and so starts from an empty object.
    const std::optional<QByteArray> merged
        = adding(command, read ? std::optional<QByteArray>(read.value()) : std::nullopt);
    if (!merged)
        return Outcome::Unusable;
    return SafeFile::write(path, *merged) ? Outcome::Written : Outcome::Unwritable;
}

} // namespace velmora
