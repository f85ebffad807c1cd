/*
 * Takes a downloaded archive to a checked bundle standing where the running one stood. The calls
 * go in the order makeWorkFolder, prepare, swap: the first gives a folder beside the bundle, the
 * second verifies the archive, unpacks it there and has checkBundle compare the tree with its
 * signed manifest, the third exchanges the two bundles. Nothing is kept between calls, so paths
 * and keys are passed in, and a failure at any step leaves the installed bundle in place.
 * removeLeftovers finds old work folders by the name prefix that makeWorkFolder gives them.
 */
#include "app/updater/UpdateInstallation.h"

#include "PrompterCore/update/Minisign.h"
#include "app/updater/UpdateKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace velmora {

namespace {

using Outcome = UpdateInstallation::Outcome<void>;

template<typename T> UpdateInstallation::Outcome<T> fail(UpdateFailure kind, const QString& detail)
{
    return UpdateInstallation::Outcome<T>::failure(kind, detail);
}

// Missing rights and a read-only file system count as a permission problem; other errors, such as
// a full disk, are plain I/O failures.
UpdateFailure kindOfErrno(int error)
{
    return error == EACCES || error == EPERM || error == EROFS ? UpdateFailure::NoWritePermission : UpdateFailure::Io;
}

template<typename T> UpdateInstallation::Outcome<T> failErrno(int error, const QString& what)
{
    const QString text = QString::fromLocal8Bit(std::strerror(error));
    return UpdateInstallation::Outcome<T>::failure(kindOfErrno(error), QStringLiteral("%1: %2").arg(what, text), text);
}

// For a bundle folder "Velmora.app" this gives ".Velmora.app.update-". Making and removing work
// folders both use it, so a change here also decides which old folders are still found.
QString workTemplatePrefix(const QString& bundlePath)
{
    const QFileInfo bundle(bundlePath);
    return QStringLiteral(".%1%2").arg(bundle.fileName(), QLatin1String(UpdateInstallation::workPrefix));
}

// A failed open or read still returns a well-formed digest, that of the bytes hashed so far. The
// result means something only when *ok is true.
QByteArray sha256Of(const QString& path, bool* ok)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *ok = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

UpdateSetup UpdateSetup::builtIn(const QString& bundlePath, const QString& executable)
{
    UpdateSetup setup;
    setup.bundlePath = bundlePath;
    setup.executable = executable;
    setup.updateKey = QString::fromLatin1(updateKeys::archives);
    setup.makerKey = QString::fromLatin1(updateKeys::manifests);
    return setup;
}

UpdateInstallation::Outcome<QString> UpdateInstallation::makeWorkFolder(const QString& bundlePath)
{
    const QFileInfo bundle(bundlePath);
    QByteArray pattern = QFile::encodeName(bundle.absolutePath() + u'/' + workTemplatePrefix(bundlePath)) + "XXXXXX";
    // mkdtemp replaces the six X in the array itself with a unique ending and creates the folder,
    // so the pattern holds the real name afterwards. The folder sits beside the bundle because the
    // later exchange cannot cross file systems.
    if (!::mkdtemp(pattern.data()))
        return failErrno<QString>(errno, QStringLiteral("cannot make a work folder beside %1").arg(bundlePath));
    return QFile::decodeName(pattern);
}

// Matches by name alone, so it would also take the work folder of an installation in progress;
// call it when none is running. Symbolic links are passed over, and a folder that cannot be
// removed is left without a report.
void UpdateInstallation::removeLeftovers(const QString& bundlePath)
{
    const QFileInfo bundle(bundlePath);
    QDir parent = bundle.absoluteDir();
    const QString prefix = workTemplatePrefix(bundlePath);
    const auto entries = parent.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& name : entries)
        if (name.startsWith(prefix))
            QDir(parent.filePath(name)).removeRecursively();
}

// The order matters: the archive's signature is verified before tar reads a byte of it, the bundle
// is checked before its version is believed, and the version is compared last. On failure the
// unpacked files stay in workFolder, and the caller removes them.
UpdateInstallation::Outcome<UpdateInstallation::Unpacked> UpdateInstallation::prepare(const QString& archive,
    const QString& signatureText, const QString& workFolder, const UpdateSetup& setup, const QString& currentVersion)
{
    const auto signature = Minisign::Signature::fromText(signatureText);
    const auto key = Minisign::PublicKey::fromText(setup.updateKey);
    if (!signature || !key)
        return fail<Unpacked>(UpdateFailure::BadSignature, signature ? key.detail() : signature.detail());
    if (const auto verified = Minisign::verifyFile(archive, *signature, *key); !verified)
        return fail<Unpacked>(UpdateFailure::BadSignature, verified.detail());

    const QString extracted = workFolder + QStringLiteral("/extracted");
    if (!QDir().mkpath(extracted))
        return fail<Unpacked>(UpdateFailure::Io, QStringLiteral("cannot make %1").arg(extracted));
    QProcess tar;
    // Puts tar's error output into the stream that readAll returns below, where it becomes the
    // failure's detail.
    tar.setProcessChannelMode(QProcess::MergedChannels);
    tar.start(QStringLiteral("/usr/bin/tar"),
        { QStringLiteral("-xzf"), archive, QStringLiteral("-C"), extracted, QStringLiteral("--no-same-owner") });
    if (!tar.waitForStarted())
        return fail<Unpacked>(UpdateFailure::Io, QStringLiteral("tar: %1").arg(tar.errorString()));
    // The limit is in seconds and the wait in milliseconds, so the default 300 becomes 300000.
    // This blocks the calling thread.
    if (!tar.waitForFinished(static_cast<int>(setup.tarLimit.count() * 1000))) {
        tar.kill();
        // Waits for the killed process to end before the QProcess goes out of scope.
        tar.waitForFinished();
        return fail<Unpacked>(UpdateFailure::ExtractFailed, QStringLiteral("tar ran past its time limit"));
    }
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return fail<Unpacked>(UpdateFailure::ExtractFailed, QString::fromLocal8Bit(tar.readAll()).trimmed());

    QString bundle;
    QDirIterator entries(extracted, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        // isDir follows symbolic links, so links are ruled out separately; the bundle has to be a
        // real folder inside the archive. The first match is taken, at the top level alone.
        if (entry.fileName().endsWith(QLatin1String(".app")) && entry.isDir() && !entry.isSymLink()) {
            bundle = entry.filePath();
            break;
        }
    }
    if (bundle.isEmpty())
        return fail<Unpacked>(UpdateFailure::NoApp, QStringLiteral("no .app folder at the top of the archive"));

    const auto version = checkBundle(bundle, setup);
    if (!version)
        return version.forward<Unpacked>();
    // The version compared is the one in the signed manifest, not one announced with the release.
    // A correctly signed archive of the same or an older version ends here.
    if (!VelmoraUpdater::isNewer(*version, currentVersion))
        return fail<Unpacked>(
            UpdateFailure::NotNewer, QStringLiteral("update %1 is not newer than %2").arg(*version, currentVersion));
    return Unpacked { bundle, *version };
}

// Compares the tree with the manifest in both directions. Each file found on disk is taken out of
// the manifest's list and its hash compared; a file without an entry fails at once, and an entry
// left at the end is a missing file. All failures are reported as WrongSigner, with the detail
// telling them apart.
UpdateInstallation::Outcome<QString> UpdateInstallation::checkBundle(const QString& bundle, const UpdateSetup& setup)
{
    const auto wrong = [](const QString& detail) { return fail<QString>(UpdateFailure::WrongSigner, detail); };
    const QString manifestPath = bundle + QStringLiteral("/manifest.json");
    const QString signaturePath = manifestPath + QStringLiteral(".minisig");
    QFile signatureFile(signaturePath);
    // The size limit keeps an oversized file from being read into memory; the manifest below has
    // its own limit of 16 MiB.
    if (!signatureFile.open(QIODevice::ReadOnly) || signatureFile.size() > 4096)
        return wrong(QStringLiteral("the manifest has no signature"));
    const auto signature = Minisign::Signature::fromText(QString::fromUtf8(signatureFile.readAll()));
    const auto key = Minisign::PublicKey::fromText(setup.makerKey);
    if (!signature || !key)
        return wrong(QStringLiteral("manifest signature or maker key unreadable"));
    QFile manifestFile(manifestPath);
    if (!manifestFile.open(QIODevice::ReadOnly) || manifestFile.size() > (qint64(16) << 20))
        return wrong(QStringLiteral("the manifest cannot be read"));
    // Read once, so the bytes parsed below are the same bytes the signature was verified against.
    const QByteArray manifestBytes = manifestFile.readAll();
    if (const auto verified = Minisign::verifyData(manifestBytes, *signature, *key); !verified)
        return wrong(QStringLiteral("the manifest is not signed by the maker: %1").arg(verified.detail()));

    // Bytes that are not a JSON object give an empty object here, whose empty identifier then
    // fails the comparison with the expected one.
    const QJsonObject manifest = QJsonDocument::fromJson(manifestBytes).object();
    if (manifest.value(QLatin1String("identifier")).toString() != setup.identifier)
        return wrong(QStringLiteral("the manifest names another application"));
    const QString version = manifest.value(QLatin1String("version")).toString();
    QJsonObject files = manifest.value(QLatin1String("files")).toObject();

    const QString root = QFileInfo(bundle).canonicalFilePath();
    const QDir rootDir(root);
    // Subdirectories are walked, but links to folders are not followed, so links turn up as
    // entries of their own.
    QDirIterator walk(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        const QString relative = rootDir.relativeFilePath(entry.filePath());
        if (entry.isSymLink()) {
            const QString target = entry.canonicalFilePath();
            // A dangling link has an empty canonical path and is refused. The slash in the prefix
            // matters: with root "/opt/V.app", a target in "/opt/V.app2" would pass a bare
            // startsWith. Links that stay inside need no manifest entry.
            if (target.isEmpty() || !(target == root || target.startsWith(root + u'/')))
                return wrong(QStringLiteral("%1 leads out of the bundle").arg(relative));
            continue;
        }
        if (entry.isDir())
            continue;
        // The manifest cannot hold its own hash, and its signature is made after it. The names are
        // relative to the root, so a manifest.json in a subfolder still has to be listed.
        if (relative == QLatin1String("manifest.json") || relative == QLatin1String("manifest.json.minisig"))
            continue;
        if (!entry.isFile())
            return wrong(QStringLiteral("%1 is not a plain file").arg(relative));
        // Taking the entry out marks the file as seen. An absent entry comes back undefined, so it
        // fails the same test as one that is not a string.
        const QJsonValue listed = files.take(relative);
        if (!listed.isString())
            return wrong(QStringLiteral("%1 is not in the manifest").arg(relative));
        bool ok = false;
        const QByteArray digest = sha256Of(entry.filePath(), &ok);
        if (!ok || digest != listed.toString().toLatin1().toLower())
            return wrong(QStringLiteral("%1 does not match the manifest").arg(relative));
    }
    if (!files.isEmpty())
        return wrong(QStringLiteral("%1 is missing").arg(files.keys().constFirst()));
    return version;
}

// Both paths must exist, on one file system. The exchange is atomic, so bundlePath names a
// complete bundle at every moment; afterwards the old one stands at newBundle.
UpdateInstallation::Outcome<void> UpdateInstallation::swap(const QString& newBundle, const QString& bundlePath)
{
    const QByteArray from = QFile::encodeName(newBundle);
    const QByteArray to = QFile::encodeName(bundlePath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0)
        return failErrno<void>(errno, QStringLiteral("cannot put the new bundle in place of %1").arg(bundlePath));
    return {};
}

} // namespace velmora
