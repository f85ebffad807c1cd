#pragma once

#include "platform/foundation/Result.h"

#include "app/updater/VelmoraUpdater.h"

#include <QString>

#include <chrono>

namespace velmora {

// Where the running application lives and what an update must prove. The application is a
// self-contained folder (the bundle) whose "manifest.json" lists every file with its SHA-256 and
// is signed with the maker's key; the update archive is signed with the update key.
struct UpdateSetup {
    QString bundlePath; // the running bundle; empty when running from a build tree
    QString executable; // the program inside the bundle, relative to it
    QString updateKey; // minisign public key of update archives
    QString makerKey; // minisign public key of bundle manifests
    QString identifier = QStringLiteral("corvane.velmora");
    bool allowLoopbackHttp = false; // tests only: plain http to 127.0.0.1
    std::chrono::seconds tarLimit { 300 };

    // The setup of an installed application, with the keys built into it.
    static UpdateSetup builtIn(const QString& bundlePath, const QString& executable);
};

// The blocking steps of an installation, run off the main thread. Each failure carries the
// updater's kind.
class UpdateInstallation {
public:
    template<typename T> using Outcome = Result<T, UpdateFailure>;

    static constexpr qint64 maxArchiveSize = qint64(1) << 30;
    static constexpr const char* workPrefix = ".update-";

    // A hidden sibling of the bundle, on the same file system, for one installation.
    static Outcome<QString> makeWorkFolder(const QString& bundlePath);
    // Sibling work folders left by earlier installations.
    static void removeLeftovers(const QString& bundlePath);

    // Verifies the archive, unpacks it and checks the bundle inside; gives the bundle's path and
    // version.
    struct Unpacked {
        QString bundle;
        QString version;
    };
    static Outcome<Unpacked> prepare(const QString& archive, const QString& signatureText, const QString& workFolder,
        const UpdateSetup& setup, const QString& currentVersion);

    // The bundle's manifest: signed by the maker, the right identifier, every file listed with its
    // hash and nothing else; gives the manifest's version.
    static Outcome<QString> checkBundle(const QString& bundle, const UpdateSetup& setup);

    // Exchanges the new bundle with the running one in one step.
    static Outcome<void> swap(const QString& newBundle, const QString& bundlePath);
};

} // namespace velmora
