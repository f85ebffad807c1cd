/*
 * Keeps the talks and works out where each talk's pictures lie on disk. Both makeAssetsDirectory()
 * and imagePath() start from assetsDirectory(), so a created folder and a picture's path cannot
 * drift apart.
 */
#include "PrompterCore/stores/TalkStore.h"

#include "platform/logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora {

namespace {

// The execute bit is what lets the user enter a folder on Unix systems; reading and writing alone
// would not be enough.
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Makes the folder `path` readable by the user alone, unless a folder is already there.
FileResult<void> makeOwnerOnlyFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return FileResult<void>::success();
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    if (info.exists() || info.isSymLink())
        return FileResult<void>::failure(
            FileFailure::Unwritable, QStringLiteral("%1 cannot be made: something else stands there").arg(path));
    // mkdir() also fails when the folder appeared after the check above, for example from another
    // thread; the second look counts that as success.
    if (!QDir().mkdir(path, ownerOnly) && !QFileInfo(path).isDir())
        return FileResult<void>::failure(FileFailure::Unwritable, QStringLiteral("%1 cannot be made").arg(path));
    return FileResult<void>::success();
}

} // namespace

TalkStore::TalkStore(const QString& filePath, Clock& clock, QObject* parent)
    : ArrayFileStore<Talk>(
        filePath, clock, [&clock] { return QList<Talk> { Talk::sample(clock) }; },
        [&clock](const QJsonValue& value) { return Talk::fromJson(value, clock); }, parent)
{
}

TalkStore::~TalkStore() = default;

// With the store at "/data/talks.json" this gives "/data/talks/" and the id. The fixed upper case
// matters on case-sensitive file systems, where another spelling would be another folder.
QString TalkStore::assetsDirectory(const QUuid& talkId) const
{
    return QFileInfo(filePath()).absolutePath() + QStringLiteral("/talks/")
        + talkId.toString(QUuid::WithoutBraces).toUpper();
}

FileResult<QString> TalkStore::makeAssetsDirectory(const QUuid& talkId) const
{
    const QString folder = assetsDirectory(talkId);
    const QString dataFolder = QFileInfo(filePath()).absolutePath();
    // The data folder and its parents are made with default permissions; only the two folders
    // below it are restricted to the user.
    if (!QDir().mkpath(dataFolder)) {
        qCWarning(lcFiles) << "cannot make the data folder" << dataFolder;
        return FileResult<QString>::failure(
            FileFailure::Unwritable, QStringLiteral("%1 cannot be made").arg(dataFolder));
    }
    // The parent "talks" comes first because mkdir() makes a single level and fails when the
    // parent is missing.
    for (const QString& path : { QFileInfo(folder).absolutePath(), folder }) {
        if (const FileResult<void> made = makeOwnerOnlyFolder(path); !made) {
            qCWarning(lcFiles).noquote() << made.detail();
            return made.forward<QString>();
        }
    }
    return folder;
}

// "bild.png" gives a path whether or not the file exists; "../bild.png" holds a slash and gives
// nothing.
std::optional<QString> TalkStore::imagePath(const QUuid& talkId, QStringView imageName) const
{
    if (!isPlainFileName(imageName))
        return std::nullopt;
    return assetsDirectory(talkId) + QLatin1Char('/') + imageName.toString();
}

bool TalkStore::isPlainFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == QChar(0))
            return false;
    }
    return true;
}

} // namespace velmora
