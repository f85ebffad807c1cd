// ctest-labels: update-install
#include "app/updater/UpdateInstaller.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"
#include "support/Await.h"
#include "support/RecordingUpdatePresenter.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace velmora {
namespace {

using State = VelmoraUpdater::State;
using Files = std::map<QString, QByteArray>;

// A loopback HTTP server that answers every request with one status and body.
class TinyServer {
public:
    TinyServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied until
            // it gives null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces and is gathered until the blank line that
                    // ends its head. The buffer serves all connections, so requests have to come
                    // one after another.
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    m_request.clear();
                    // Status and body are read when the request is answered, so a test can change
                    // them between two installations. Content-Length is taken from the body and
                    // stays right after such a change.
                    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) + " X\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // Qt closes the connection only after the pending bytes are written, so the
                    // body is not cut off.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // listen() was given no port and got a free one from the system, so the address is known only
    // at run time.
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/update.tar.gz").arg(m_server.serverPort())); }

    int status = 200;
    QByteArray body;
    // Counts complete request heads; tests use it to prove that nothing was asked.
    int requests = 0;

private:
    QTcpServer m_server;
    QByteArray m_request;
};

// Runs a tool to its end and reports a failure with the tool's output. The result is returned as
// well, so that a caller can stop on it with ASSERT_TRUE.
bool run(const QString& program, const QStringList& arguments, const QString& in = {})
{
    QProcess process;
    // Puts the error output into the text shown on failure.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!in.isEmpty())
        process.setWorkingDirectory(in);
    process.start(program, arguments);
    // Gives the tool an end of input at once, so one that reads from it does not wait for the
    // whole minute.
    process.closeWriteChannel();
    // waitForFinished() is false for a tool that did not start or ran longer than 60 s, and the
    // exit code is looked at only after it succeeded.
    const bool done = process.waitForFinished(60000) && process.exitCode() == 0;
    EXPECT_TRUE(done) << program.toStdString() << ": " << process.readAll().toStdString();
    return done;
}

// Every file and link of a tree with its content, to show that nothing changed.
Files snapshot(const QString& root)
{
    Files files;
    // Hidden entries are included to notice stray dot files, and System to notice links whose
    // target is missing. Links to folders are listed but not followed.
    QDirIterator walk(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        const QString relative = QDir(root).relativeFilePath(entry.filePath());
        // Links are tested first, because isFile() looks through a link at its target and would
        // record the content instead of the link. Folders get no entry of their own.
        if (entry.isSymLink())
            files[relative] = "link:" + entry.symLinkTarget().toUtf8();
        else if (entry.isFile())
            files[relative] = test::readAll(entry.filePath());
    }
    return files;
}

// Sets up a signed running bundle, three key pairs and a local server. The members are public
// because the table of faults below works on the fixture through a plain reference, from functions
// that are not its members.
class UpdateInstallerTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // "update" signs archives, "maker" signs manifests, and "foreign" is known to neither
        // check. -W makes keys without a password, so signing never asks for one.
        for (const char* name : { "update", "maker", "foreign" })
            ASSERT_TRUE(run("minisign",
                { "-G", "-W", "-p", dir.file(QString(name) + ".pub"), "-s", dir.file(QString(name) + ".key") }));
        QDir().mkpath(dir.file("opt"));
        makeBundle(bundlePath(), "1.0", { { "velmora", "#!/bin/sh\necho one\n" }, { "lib/data.txt", "one" } });
        // Taken after makeBundle(), so that it includes the manifest and its signature.
        before = snapshot(bundlePath());
        setup.bundlePath = bundlePath();
        setup.executable = "velmora";
        setup.updateKey = QString::fromUtf8(test::readAll(dir.file("update.pub")));
        setup.makerKey = QString::fromUtf8(test::readAll(dir.file("maker.pub")));
        // TinyServer speaks plain HTTP on the loopback address, so without this the archive would
        // not be fetched at all.
        setup.allowLoopbackHttp = true;
    }

    QString bundlePath() const { return dir.file("opt/Velmora.app"); }

    // A bundle with the given files, listed in a manifest signed by `signer`.
    void makeBundle(const QString& path, const QString& version, const Files& files, const QString& signer = "maker",
        const QString& identifier = "corvane.velmora")
    {
        // The signature covers only the manifest, and the manifest covers the files by their
        // hashes. A file changed after this call therefore leaves the signature valid and breaks
        // the match with its hash. The manifest itself is not listed.
        QJsonObject listed;
        for (const auto& [name, content] : files) {
            QDir().mkpath(QFileInfo(path + "/" + name).absolutePath());
            test::writeAll(path + "/" + name, content);
            listed[name] = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        }
        QJsonObject manifest { { "identifier", identifier }, { "files", listed } };
        // An empty version leaves the key out instead of writing an empty text.
        if (!version.isEmpty())
            manifest["version"] = version;
        test::writeAll(path + "/manifest.json", QJsonDocument(manifest).toJson());
        run("minisign",
            { "-S", "-s", dir.file(signer + ".key"), "-m", path + "/manifest.json", "-x",
                path + "/manifest.json.minisig" });
    }

    // The staging folder packed as the served archive, signed with `signer`'s key.
    void publish(const QString& signer = "update")
    {
        // Packing "." from inside the staging folder puts the bundle at the top level of the
        // archive and not below "staging".
        ASSERT_TRUE(run("tar", { "-czf", dir.file("update.tar.gz"), "-C", dir.file("staging"), "." }));
        ASSERT_TRUE(run("minisign",
            { "-S", "-s", dir.file(signer + ".key"), "-m", dir.file("update.tar.gz"), "-x",
                dir.file("update.minisig") }));
        server.body = test::readAll(dir.file("update.tar.gz"));
        // The release claims 9.9 whatever the bundle's manifest says. The tests can so tell which
        // of the two counts: a manifest with 2.0 ends as 2.0, and one with 1.0 is not newer.
        release
            = { "9.9", server.url(), QString::fromLatin1(test::readAll(dir.file("update.minisig")).toBase64()), {} };
    }

    // The same names as in the running bundle with other contents, so a replaced file can be told
    // from an old one.
    Files newFiles() const { return { { "velmora", "#!/bin/sh\necho two\n" }, { "lib/data.txt", "two" } }; }

    // Runs one installation with a new updater of version 1.0 and returns the state it ended in.
    // `setup` and `release` are read at the call, so tests change them beforehand.
    State install(Distribution distribution = Distribution::Direct)
    {
        VelmoraUpdater updater(distribution, "1.0", services());
        UpdateInstaller installer(updater, network, setup, [] {});
        test::await(installer.install(release));
        return updater.state();
    }

    // The running bundle is as it was and nothing was left beside it.
    void expectUntouched()
    {
        // Contents are compared first, then the names beside the bundle, where a half-finished
        // installation would leave its folder.
        EXPECT_EQ(snapshot(bundlePath()), before);
        EXPECT_EQ(QDir(dir.file("opt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { "Velmora.app" });
    }

    // Declared first, because `settings` takes its path from it; being destroyed in reverse order,
    // the members that use the folder go before it does.
    test::TempDir dir;
    Settings settings { dir.file("settings.ini") };
    VirtualClock clock;
    QNetworkAccessManager network;
    test::RecordingUpdatePresenter presenter;
    VelmoraUpdater::Services services() { return { settings, clock, network, presenter }; }
    TinyServer server;
    UpdateSetup setup;
    VelmoraUpdater::Release release;
    Files before;
};

TEST_F(UpdateInstallerTest, ASignedNewerReleaseTakesThePlaceOfTheRunningOne)
{
    makeBundle(dir.file("staging/Velmora.app"), "2.0", newFiles());
    publish();
    // 2.0 comes from the manifest, not the 9.9 that the release claims.
    EXPECT_EQ(install(), State::readyToRestart("2.0"));
    EXPECT_EQ(test::readAll(bundlePath() + "/lib/data.txt"), "two");

    // The old tree waits beside the bundle until the next start.
    const QStringList beside = QDir(dir.file("opt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The new bundle and the old tree. removeLeftovers() is given the bundle's path and must clear
    // what lies beside it but not the bundle itself.
    ASSERT_EQ(beside.size(), 2);
    UpdateInstallation::removeLeftovers(bundlePath());
    EXPECT_EQ(QDir(dir.file("opt")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { "Velmora.app" });
}

TEST_F(UpdateInstallerTest, TransportFaultsLeaveTheApplicationAlone)
{
    makeBundle(dir.file("staging/Velmora.app"), "2.0", newFiles());
    publish();
    const QString serverText = VelmoraUpdater::textOf(UpdateFailure::Server);
    // 206 carries only a part and 304 no content, so neither may pass for a complete archive,
    // although both lie outside the error range. The archive served here is valid, so only the
    // status can cause the failure.
    for (int status : { 206, 304, 404 }) {
        server.status = status;
        EXPECT_EQ(install(), State::failed(serverText)) << status;
        expectUntouched();
    }
    server.status = 200;
    setup.allowLoopbackHttp = false;
    // The count from the loop above is kept, so that an equal count afterwards proves the address
    // was refused before any request.
    const int requests = server.requests;
    EXPECT_EQ(install(), State::failed(serverText));
    EXPECT_EQ(server.requests, requests);
    expectUntouched();
}

TEST_F(UpdateInstallerTest, EveryFaultOfTheReleaseGivesItsText)
{
    // `make` prepares the staging folder and the served archive with a single fault, so that
    // `failure` can be put down to it.
    struct Case {
        const char* name;
        std::function<void(UpdateInstallerTest&)> make;
        UpdateFailure failure;
    };
    const auto staged = [](UpdateInstallerTest& t) { return t.dir.file("staging/Velmora.app"); };
    const Case cases[] = {
        { "foreign archive key",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles());
                t.publish("foreign");
            },
            UpdateFailure::BadSignature },
        { "signature of another archive",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles());
                t.publish();
                // One byte more after signing: the signature is genuine but no longer fits what is
                // served.
                t.server.body += "x";
            },
            UpdateFailure::BadSignature },
        { "manifest by a foreign key",
            [&](UpdateInstallerTest& t) {
                // The archive is signed with the right key here, so the fault shows only in the
                // manifest of the unpacked bundle.
                t.makeBundle(staged(t), "2.0", t.newFiles(), "foreign");
                t.publish();
            },
            UpdateFailure::WrongSigner },
        { "another identifier",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles(), "maker", "corvane.other");
                t.publish();
            },
            UpdateFailure::WrongSigner },
        { "changed file",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles());
                // Changed after the manifest was made but before packing. The archive's signature
                // therefore holds, and only the hash in the manifest can give the change away.
                test::writeAll(staged(t) + "/lib/data.txt", "evil");
                t.publish();
            },
            UpdateFailure::WrongSigner },
        { "missing file",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles());
                QFile::remove(staged(t) + "/lib/data.txt");
                t.publish();
            },
            UpdateFailure::WrongSigner },
        { "unlisted file",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles());
                // The reverse of the missing file: everything listed is there and correct, but the
                // bundle holds more than the manifest names.
                test::writeAll(staged(t) + "/extra", "x");
                t.publish();
            },
            UpdateFailure::WrongSigner },
        { "link out of the bundle",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "2.0", t.newFiles());
                QFile::link("/etc/passwd", staged(t) + "/lib/out");
                t.publish();
            },
            UpdateFailure::WrongSigner },
        { "nested bundle",
            [&](UpdateInstallerTest& t) {
                // The bundle itself is valid but lies one folder too deep in the archive.
                t.makeBundle(t.dir.file("staging/sub/Velmora.app"), "2.0", t.newFiles());
                t.publish();
            },
            UpdateFailure::NoApp },
        { "name differs in case",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(t.dir.file("staging/Velmora.APP"), "2.0", t.newFiles());
                t.publish();
            },
            UpdateFailure::NoApp },
        { "same version",
            [&](UpdateInstallerTest& t) {
                // Equal to the running version, which is not enough, even though the release
                // claims 9.9.
                t.makeBundle(staged(t), "1.0", t.newFiles());
                t.publish();
            },
            UpdateFailure::NotNewer },
        { "no version",
            [&](UpdateInstallerTest& t) {
                t.makeBundle(staged(t), "", t.newFiles());
                t.publish();
            },
            UpdateFailure::NotNewer },
        { "not an archive",
            [&](UpdateInstallerTest& t) {
                // publish() would pack a real archive, so the steps are done by hand. The text is
                // signed with the right key and gets past the signature check, which leaves
                // unpacking as the step that fails.
                test::writeAll(t.dir.file("update.tar.gz"), "plain text");
                QDir().mkpath(t.dir.file("staging"));
                run("minisign",
                    { "-S", "-s", t.dir.file("update.key"), "-m", t.dir.file("update.tar.gz"), "-x",
                        t.dir.file("update.minisig") });
                t.server.body = test::readAll(t.dir.file("update.tar.gz"));
                t.release = { "9", t.server.url(),
                    QString::fromLatin1(test::readAll(t.dir.file("update.minisig")).toBase64()), {} };
            },
            UpdateFailure::ExtractFailed },
    };
    for (const Case& c : cases) {
        // Without this the next archive would also contain what the row before left in the folder.
        QDir(dir.file("staging")).removeRecursively();
        c.make(*this);
        EXPECT_EQ(install(), State::failed(VelmoraUpdater::textOf(c.failure))) << c.name;
        expectUntouched();
    }
}

TEST_F(UpdateInstallerTest, AReadOnlyFolderGivesTheWritePermissionText)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    makeBundle(dir.file("staging/Velmora.app"), "2.0", newFiles());
    publish();
    // The folder can be read and entered but not written to, so the new bundle cannot be put in
    // place there.
    QFile::setPermissions(dir.file("opt"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(install(), State::failed(VelmoraUpdater::textOf(UpdateFailure::NoWritePermission)));
    // Write permission is given back before the checks, and the temporary folder needs it to be
    // removed at the end.
    QFile::setPermissions(dir.file("opt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    expectUntouched();
}

TEST_F(UpdateInstallerTest, StoreBuildsAndBuildTreesDoNotInstall)
{
    makeBundle(dir.file("staging/Velmora.app"), "2.0", newFiles());
    publish();
    // A store build stays idle and not failed, and it must not even fetch the archive.
    EXPECT_EQ(install(Distribution::AppStore), State::idle());
    EXPECT_EQ(server.requests, 0);
    // Without a bundle path there is nothing to replace, so the installation fails before the
    // first request. Only the kind is compared, not the text.
    setup.bundlePath.clear();
    EXPECT_EQ(install().kind, State::Kind::Failed);
    EXPECT_EQ(server.requests, 0);
    expectUntouched();
}

TEST_F(UpdateInstallerTest, TheRelaunchWaitsForTheOldProcess)
{
    const QString marker = dir.file("marker");
    // The bundle's program becomes a script that leaves a file behind, so its start can be seen
    // from outside.
    test::writeAll(bundlePath() + "/velmora", QString("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    // The script can be started only with the execute permission.
    QFile::setPermissions(bundlePath() + "/velmora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Plays the old process. It sleeps far longer than the wait below, so it ends only when the
    // test kills it.
    QProcess dummy;
    dummy.start("sleep", { "30" });
    ASSERT_TRUE(dummy.waitForStarted());

    VelmoraUpdater updater(Distribution::Direct, "1.0", services());
    bool quitAsked = false;
    UpdateInstaller installer(updater, network, setup, [&] { quitAsked = true; });
    installer.restart(dummy.processId());
    EXPECT_TRUE(quitAsked);
    // Real time, because the relaunch waits for a real process and not on the virtual clock.
    QThread::msleep(600);
    EXPECT_FALSE(QFile::exists(marker)) << "the new program ran while the old process lived";

    dummy.kill();
    // This also collects the ended child; until then its process id would stay in use and could
    // pass for a living process.
    ASSERT_TRUE(dummy.waitForFinished());
    QElapsedTimer waited;
    waited.start();
    // The new program starts on its own some time after the kill, so the file is polled for up to
    // 20 s.
    while (!QFile::exists(marker) && waited.elapsed() < 20000)
        QThread::msleep(50);
    EXPECT_TRUE(QFile::exists(marker));
}

} // namespace
} // namespace velmora
