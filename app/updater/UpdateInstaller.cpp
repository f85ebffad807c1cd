/*
 * Carries a release from its address to a bundle in place, and later starts that bundle in a new
 * process. install is a coroutine on the object's thread: it awaits download, hands the blocking
 * steps to a worker thread, and reports progress and failure through the updater's state. restart
 * belongs after a successful install, as the swap has by then put the new program at the path it
 * starts.
 */
#include "app/updater/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace velmora {

namespace {

using Outcome = UpdateInstallation::Outcome<void>;

bool isLoopback(const QUrl& url)
{
    return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost");
}

} // namespace

UpdateInstaller::UpdateInstaller(VelmoraUpdater& updater, QNetworkAccessManager& network, UpdateSetup setup,
    std::function<void()> requestQuit, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_network(network)
    , m_setup(std::move(setup))
    , m_requestQuit(std::move(requestQuit))
{
}

void UpdateInstaller::fail(const Failure<UpdateFailure>& failure)
{
    m_updater.setState(VelmoraUpdater::State::failed(VelmoraUpdater::describe(failure)));
}

// The release is taken by value because the coroutine still reads it after suspending, when a
// caller's object could be gone. In builds other than Direct it returns without touching the
// state.
QCoro::Task<> UpdateInstaller::install(VelmoraUpdater::Release release)
{
    if (m_updater.distribution() != Distribution::Direct)
        co_return;
    m_updater.setState(VelmoraUpdater::State::downloading());
    if (m_setup.bundlePath.isEmpty()) {
        fail({ UpdateFailure::Io, tr("Velmora körs inte från en installerad app och kan inte uppdatera sig själv."),
            QStringLiteral("not running from an installed bundle") });
        co_return;
    }
    const auto work = UpdateInstallation::makeWorkFolder(m_setup.bundlePath);
    if (!work) {
        fail(work.failure());
        co_return;
    }
    const QString archive = *work + QStringLiteral("/update.tar.gz");
    // The object can be destroyed while the coroutine is suspended. After each co_await, self has
    // to be tested before any member is used.
    QPointer<UpdateInstaller> self(this);
    const auto downloaded = co_await download(release.url, archive);
    if (!self)
        co_return;
    if (!downloaded) {
        QDir(*work).removeRecursively();
        fail(downloaded.failure());
        co_return;
    }

    m_updater.setState(VelmoraUpdater::State::installing());
    // The worker gets copies, so it does not depend on this object staying alive.
    const UpdateSetup setup = m_setup;
    const QString current = m_updater.currentVersion();
    const QString workFolder = *work;
    const QString signature = release.signature;
    // Named first: GCC 12 destroys a capturing lambda twice when it is a temporary in co_await.
    auto steps = [archive, signature, workFolder, setup, current] {
        // The swap follows in the same task, and just when prepare succeeded. A failed swap is
        // passed on in prepare's result type, so both kinds of failure reach the one test below.
        auto outcome = UpdateInstallation::prepare(archive, signature, workFolder, setup, current);
        if (outcome) {
            if (auto swapped = UpdateInstallation::swap(outcome->bundle, setup.bundlePath); !swapped)
                return swapped.forward<UpdateInstallation::Unpacked>();
        }
        return outcome;
    };
    auto future = QtConcurrent::run(std::move(steps));
    auto prepared = co_await future;
    if (!self)
        co_return;
    if (!prepared) {
        // Before a completed swap the work folder holds nothing but the download and unpacked
        // files, so all of it can go. After the swap it holds the old bundle, so the success path
        // removes the archive alone.
        QDir(workFolder).removeRecursively();
        fail(prepared.failure());
        co_return;
    }
    // The old tree now stands where the new one was unpacked; it stays until the next start, as
    // the running program may still read from it.
    QFile::remove(archive);
    m_updater.setState(VelmoraUpdater::State::readyToRestart(prepared->version));
}

// Writes the body to path piece by piece, so the archive is not held in memory as a whole. A
// partial file is left on failure; install removes it with the work folder.
QCoro::Task<Outcome> UpdateInstaller::download(QUrl url, QString path)
{
    const bool allowed = url.scheme() == QLatin1String("https")
        || (m_setup.allowLoopbackHttp && url.scheme() == QLatin1String("http") && isLoopback(url));
    if (!allowed)
        co_return Outcome::failure(
            UpdateFailure::Server, QStringLiteral("refusing to download over %1").arg(url.scheme()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        co_return Outcome::failure(UpdateFailure::Io, file.errorString(), file.errorString());

    QNetworkRequest request(url);
    // Qt then follows redirects but refuses one from https to http, which the scheme test above
    // could not see.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    qint64 written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    QNetworkReply* raw = reply.get();
    connect(raw, &QNetworkReply::readyRead, raw, [&] {
        const QByteArray piece = raw->readAll();
        if (tooLarge || writeFailed)
            return;
        // Tested before writing: with 1073741800 bytes written, a piece of 24 just reaches the
        // limit of 1073741824 and is kept, while one of 25 stops the download. The flag is set
        // before abort, which itself ends the reply.
        if (written + piece.size() > UpdateInstallation::maxArchiveSize) {
            tooLarge = true;
            raw->abort();
            return;
        }
        if (file.write(piece) != piece.size()) {
            writeFailed = true;
            raw->abort();
            return;
        }
        written += piece.size();
    });
    // A reply that has already finished will not signal again, and awaiting it would hang.
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    // The two flags come first because abort also leaves an error on the reply, which would hide
    // the real cause.
    if (tooLarge)
        co_return Outcome::failure(UpdateFailure::Server, QStringLiteral("the archive is larger than 1 GiB"));
    if (writeFailed)
        co_return Outcome::failure(UpdateFailure::Io, file.errorString(), file.errorString());
    // The status is tested before the reply's error because Qt reports an HTTP 404 as an error
    // too. This way a 404 is a Server failure, while a connection lost after a 200 falls through
    // to Io.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        co_return Outcome::failure(UpdateFailure::Server, QStringLiteral("HTTP status %1").arg(status.toInt()));
    if (raw->error() != QNetworkReply::NoError)
        co_return Outcome::failure(UpdateFailure::Io, raw->errorString(), raw->errorString());
    if (!status.isValid())
        co_return Outcome::failure(UpdateFailure::Server, QStringLiteral("no HTTP response"));
    // Written bytes may still sit in QFile's buffer, so a full disk can show up as late as this.
    if (!file.flush())
        co_return Outcome::failure(UpdateFailure::Io, file.errorString(), file.errorString());
    co_return Outcome();
}

void UpdateInstaller::restart(qint64 pid)
{
    const qint64 waitFor = pid > 0 ? pid : QCoreApplication::applicationPid();
    const QString program = m_setup.bundlePath + u'/' + m_setup.executable;
    // kill -0 sends no signal and just tests whether the process exists, here every 0.2 seconds.
    // exec then replaces the shell with the program.
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; exec \"$0\"").arg(waitFor);
    // The program's path reaches the shell as $0, never as part of the script.
    QProcess::startDetached(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), script, program });
    // Comes after the shell is started, since the quit may end this process. Without a callback
    // the shell goes on waiting until the process ends some other way.
    if (m_requestQuit)
        m_requestQuit();
}

} // namespace velmora
