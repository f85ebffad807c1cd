/*
 * Runs the application's local MCP endpoint and answers its messages. A start fetches the bearer
 * token, then listens on a socket or a loopback port, and keeps the server only when no stop came
 * in between. Messages reach handle(), which passes tool calls to m_tools; confirm() either parks
 * an action in m_pending for the creator or runs it once approved in the chat. Coroutines here can
 * outlive the object, so they hold a QPointer to it and test that after a wait before touching
 * members. Connection requests go through the same start and then pass the token on.
 */
#include "app/ai/VelmoraAI.h"

#include "app/ai/RenderTools.h"
#include "app/ai/TalkEditTools.h"
#include "app/relay/AIGroup.h"
#include "app/relay/ClaudeDesktopConfig.h"
#include "app/relay/LoopbackListeners.h"

#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"
#include "platform/keychain/SecretStore.h"
#include "platform/logging/Logging.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

#include <QCoro/QCoroSignal>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

using Answer = MCPServer::Answer;

Answer rpcFailure(MCPFailure kind, QString message)
{
    return MCPServer::RPCError { kind, {}, std::move(message) };
}

// A stored token is used when it is long enough and fits an HTTP header as it is.
std::optional<QString> usableToken(const QByteArray& stored)
{
    // The size counts bytes: 31 are refused, while the 48 hex digits that newToken() makes pass.
    if (stored.size() < VelmoraAI::minimumTokenLength)
        return std::nullopt;
    for (const char c : stored) {
        // The range is printable ASCII without the space, so one line break or blank rejects the
        // whole token. Bytes from 128 up fail either way: as signed char they are negative and
        // below '!', as unsigned char they are above '~'.
        if (c < '!' || c > '~')
            return std::nullopt;
    }
    return QString::fromLatin1(stored);
}

QString keyringText(const Failure<KeychainError>& failure)
{
    // The text starts with a space so that callers can append it directly to a sentence; a kind
    // with the value 2 gives " (keyring code 2)".
    return QStringLiteral(" (keyring code %1)").arg(int(failure.kind));
}

} // namespace

VelmoraAI::Setup VelmoraAI::Setup::current()
{
    Setup setup;
    setup.distribution = currentDistribution();
    setup.runtimeDirectory = AIGroup::runtimeDirectory();
    setup.version = QStringLiteral(VELMORA_VERSION);
    setup.randomBytes = [](int count) -> std::optional<QByteArray> {
        // sodium_init() may be called again and again: it returns 1 when the library is already
        // set up, and only a negative value is a failure.
        if (sodium_init() < 0)
            return std::nullopt;
        // The bytes can stay uninitialized because randombytes_buf() overwrites the whole array.
        QByteArray bytes(count, Qt::Uninitialized);
        randombytes_buf(bytes.data(), size_t(bytes.size()));
        return bytes;
    };
    setup.takeLibrary = AppPaths::videosDir();
    // The path is built from the executable's folder, so it does not depend on the working
    // directory.
    setup.relayPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora-relay"));
    return setup;
}

// m_tools is built from m_pace, which works because the class declares m_pace first; members are
// initialized in the order of declaration, not in the order of this list.
VelmoraAI::VelmoraAI(Setup setup, Settings& settings, SecretStore& secrets, TalkLibrary& library, PaceProfile& pace,
    Clock& clock, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_settings(settings)
    , m_secrets(secrets)
    , m_clock(clock)
    , m_pace(pace)
    , m_tools(library, m_pace, clock)
{
    TalkEditTools::install(m_tools, clock, m_setup.distribution);
    RenderTools::install(m_tools, nullptr);
    m_tools.setApproval(this);
    m_tools.setTakeLibrary(m_setup.takeLibrary);
}

VelmoraAI::~VelmoraAI()
{
    // The server is stopped directly, since stop() would also emit signals from an object that is
    // being destroyed.
    if (m_server)
        m_server->stop();
}

std::optional<bool> VelmoraAI::storedBoolean(const char* key) const
{
    // The text must match exactly: "true" gives true, but "True", "1" or a stored number gives
    // none, which isEnabled() and allowsChatApproval() both read as off.
    const QVariant value = m_settings.value(QString::fromLatin1(key));
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A Boolean read back from the stored defaults arrives as its text.
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

bool VelmoraAI::isEnabled() const
{
    return storedBoolean(enabledKey).value_or(false);
}

bool VelmoraAI::allowsChatApproval() const
{
    return storedBoolean(chatApprovalKey).value_or(false);
}

void VelmoraAI::setAllowsChatApproval(bool allowed)
{
    // The comparison is with the stored value, not with allowsChatApproval(): when nothing usable
    // is stored, the empty optional equals neither Boolean, so even false is written out.
    if (storedBoolean(chatApprovalKey) == allowed)
        return;
    m_settings.setValue(QString::fromLatin1(chatApprovalKey), allowed);
}

QCoro::Task<> VelmoraAI::setEnabled(bool enabled)
{
    // The choice is stored before the start, so a start that fails leaves the link enabled and
    // startIfEnabled() tries again at the next launch.
    m_settings.setValue(QString::fromLatin1(enabledKey), enabled);
    if (enabled)
        co_await start();
    else
        stop();
}

void VelmoraAI::startIfEnabled()
{
    // Called once at launch: hand-overs that nobody read are not left lying about.
    removeStaleHandOvers();
    if (!isEnabled() || m_server)
        return;
    // Nobody awaits this start. The empty continuation is bound to this object, and the outcome
    // shows in the signals and in lastError().
    QCoro::connect(start(), this, [] {});
}

void VelmoraAI::setConnectionApprover(std::unique_ptr<ConnectionApprover> approver)
{
    m_approver = std::move(approver);
}

QCoro::Task<> VelmoraAI::handleConnectRequest(QUrl url)
{
    // The second argument is true for the loopback transport, the one where handOver() needs a
    // port from the request.
    const std::optional<ConnectRequest> request = ConnectRequest::read(url, !viaGroup());
    if (!request) {
        qCInfo(lcAI) << "A malformed connection request was ignored.";
        co_return;
    }
    if (!m_approver) {
        qCInfo(lcAI) << "A connection request was refused: nobody can be asked.";
        co_return;
    }
    if (m_askingToConnect) {
        qCInfo(lcAI) << "A connection request was ignored while another one is being asked.";
        co_return;
    }
    // Set before the wait, because the event loop can deliver another request while the question
    // is open.
    m_askingToConnect = true;
    QPointer<VelmoraAI> self(this);
    auto asking = m_approver->askToConnect();
    const bool allowed = co_await std::move(asking);
    if (!self)
        co_return;
    // Cleared for a refusal as well as a permission, and before the start, so a later request can
    // be asked about even if the server fails to come up.
    m_askingToConnect = false;
    if (!allowed)
        co_return;
    m_settings.setValue(QString::fromLatin1(enabledKey), true);
    co_await start();
    // start() returns no result; an empty m_server is how a failure or a stop in between shows,
    // and then there is no endpoint to hand over.
    if (!self || !m_server)
        co_return;
    co_await handOver(*request);
}

QCoro::Task<> VelmoraAI::handOver(ConnectRequest request)
{
    QPointer<VelmoraAI> self(this);
    const std::optional<QString> key = co_await token();
    // Checked again although the caller did so: token() may have waited for the keyring, and the
    // link can be switched off during that time.
    if (!self || !key || !m_server)
        co_return;
    if (viaGroup()) {
        writeHandOver(request, *key);
        co_return;
    }
    // Both ports are needed: the relay's is where the message goes, and m_port is what the relay
    // is told to connect to.
    if (!m_port || !request.port)
        co_return;
    // The port number comes from the request's URL and says nothing about who listens there, so
    // the owner is checked before the token is put into a message.
    if (!LoopbackListeners::ownedByCurrentUser(*request.port, m_setup.procNet)) {
        qCWarning(lcAI) << "Nothing was handed over: the listener on port" << *request.port << "is not this user's.";
        co_return;
    }
    const QByteArray body
        = QJsonDocument(QJsonObject { { QStringLiteral("nonce"), request.nonce }, { QStringLiteral("token"), *key },
                            { QStringLiteral("port"), int(*m_port) } })
              .toJson(QJsonDocument::Compact);
    co_await postHandOver(*request.port, body);
}

QCoro::Task<> VelmoraAI::postHandOver(quint16 relayPort, QByteArray body)
{
    // Made at the first hand-over and reused afterwards; this object owns it as its parent.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Straight to the loopback port, never through a proxy.
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest post(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(relayPort)));
    post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The reply belongs to m_network and so disappears with this object, possibly while this
    // coroutine waits; the QPointer then turns null.
    QPointer<QNetworkReply> reply = m_network->post(post, body);
    // The relay gets ten seconds to take it.
    detach(
        [](QPointer<QNetworkReply> sent, Clock& clock) -> QCoro::Task<> {
            // The lambda captures nothing and takes parameters, because parameters are kept in the
            // coroutine's frame while captures would end with the lambda object. A reply that has
            // finished by now is null or no longer running and is left alone; otherwise abort()
            // makes it finish, which ends the wait below.
            co_await clock.sleep(std::chrono::seconds(10));
            if (sent && sent->isRunning())
                sent->abort();
        }(reply, m_clock),
        reply.data());
    auto finished = qCoro(reply.data(), &QNetworkReply::finished);
    co_await std::move(finished);
    if (reply) {
        if (reply->error() != QNetworkReply::NoError)
            qCInfo(lcAI) << "The relay did not take the hand-over:" << reply->errorString();
        // Deletion is left to the event loop, because this code may have been resumed from within
        // the reply's own finished signal.
        reply->deleteLater();
    }
}

std::optional<QString> VelmoraAI::handOverFile(const QString& nonce) const
{
    const std::optional<QString> folder = AIGroup::directory(m_setup.runtimeDirectory);
    if (!folder)
        return std::nullopt;
    // The nonce "abc" gives "ai-connect-abc.json". removeStaleHandOvers() finds the files by this
    // prefix and ending, so a change here must be made there too.
    return QDir(*folder).filePath(QString::fromLatin1(handOverPrefix) + nonce + QStringLiteral(".json"));
}

void VelmoraAI::writeHandOver(const ConnectRequest& request, const QString& token)
{
    const std::optional<QString> folder = AIGroup::directory(m_setup.runtimeDirectory);
    const std::optional<QString> path = handOverFile(request.nonce);
    if (!folder || !path)
        return;
    // The token goes only into a folder that this user alone can enter.
    struct stat status { };
    // The mask 077 holds the permission bits of the group and of others: mode 0700 leaves 0 and
    // passes, mode 0750 leaves 050 and is refused. A folder that cannot be examined is refused as
    // well.
    if (::stat(QFile::encodeName(*folder).constData(), &status) != 0 || status.st_uid != ::geteuid()
        || (status.st_mode & 077) != 0) {
        qCWarning(lcAI) << "Nothing was handed over: the folder" << *folder << "is not this user's alone.";
        return;
    }
    const QByteArray content = QJsonDocument(
        QJsonObject { { QStringLiteral("nonce"), request.nonce }, { QStringLiteral("token"), token },
            { QStringLiteral("socket"), QDir(*folder).filePath(QString::fromLatin1(AIGroup::socketName)) } })
                                   .toJson(QJsonDocument::Compact);
    QSaveFile file(*path);
    // QSaveFile writes to a temporary file that commit() renames, so a reader finds the complete
    // content under the final name or no new file. The permissions are narrowed before the token
    // is written. The steps stop at the first failure, and what was not committed is discarded.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(content) != content.size() || !file.commit()) {
        qCWarning(lcAI) << "The hand-over file could not be written:" << file.errorString();
        return;
    }
    // Not awaited, so the hand-over ends now while the removal waits out its minute.
    detach(removeLater(*path), this);
}

QCoro::Task<> VelmoraAI::removeLater(QString path)
{
    QPointer<VelmoraAI> self(this);
    co_await m_clock.sleep(handOverLifetime);
    // QFile::remove() merely returns false when the relay has already deleted the file. If this
    // object is gone first, the file stays until removeStaleHandOvers() runs at a next launch.
    if (self)
        QFile::remove(path);
}

void VelmoraAI::removeStaleHandOvers()
{
    if (!m_setup.runtimeDirectory)
        return;
    const QDir folder(QDir(*m_setup.runtimeDirectory).filePath(QString::fromLatin1(AIGroup::folderName)));
    // A missing folder gives an empty list, so it needs no check of its own. Directories with a
    // matching name are not listed and therefore stay.
    const QStringList stale = folder.entryList(
        { QString::fromLatin1(handOverPrefix) + QStringLiteral("*.json") }, QDir::Files | QDir::Hidden);
    for (const QString& name : stale)
        QFile::remove(folder.filePath(name));
}

QCoro::Task<> VelmoraAI::start()
{
    if (m_server)
        co_return;
    // A second caller shares the outcome of the start under way. It gets no result either and has
    // to look at m_server afterwards.
    if (m_starting) {
        co_await qCoro(this, &VelmoraAI::startFinished);
        co_return;
    }
    m_starting = true;
    // Remembered to notice a stop during the waits below, when m_server is still empty and stop()
    // has nothing to close. If this is 0 and stop() raises the member to 1, the comparison at the
    // end drops the new server.
    const quint64 generation = m_generation;
    QPointer<VelmoraAI> self(this);

    const std::optional<QString> key = co_await token();
    if (!self)
        co_return;
    std::unique_ptr<MCPServer> server;
    std::optional<QString> failure;
    std::optional<quint16> port;
    if (!key) {
        failure = QStringLiteral("No secure random numbers for the AI connection's key");
    } else {
        server = std::make_unique<MCPServer>(m_clock, *key,
            [self](QString method, QJsonObject params, std::optional<QString> requestKey) -> QCoro::Task<Answer> {
                // The server's handler holds only a QPointer, so a message that arrives after this
                // object is gone is answered with an error instead of reaching a dead object.
                if (!self)
                    co_return rpcFailure(MCPFailure::InternalError, QStringLiteral("The AI link was closed"));
                co_return co_await self->handle(std::move(method), std::move(params), std::move(requestKey));
            });
        if (viaGroup()) {
            const std::optional<QString> folder = AIGroup::directory(m_setup.runtimeDirectory);
            if (!folder) {
                failure = QStringLiteral("The app group is missing");
            } else {
                // The socket transport sets no port, so port() stays empty even while the server
                // runs.
                const auto listening
                    = co_await server->start(QDir(*folder).filePath(QString::fromLatin1(AIGroup::socketName)));
                if (!listening)
                    failure = listening.failure().detail;
            }
        } else {
            // The preferred port is only where the search begins; the port recorded is the one the
            // server reports back.
            const auto listening = co_await server->start(m_setup.preferredPort);
            if (!listening)
                failure = listening.failure().detail;
            else
                port = listening.value();
        }
    }
    // Until here the server is held by this coroutine alone, so returning destroys it along with
    // the frame.
    if (!self)
        co_return;

    if (failure) {
        qCWarning(lcAI) << "The AI link did not start:" << *failure;
        setLastError(failure);
    } else if (generation != m_generation) {
        // Switched off while starting.
        server->stop();
    } else {
        // Stored before the signals are emitted, so a slot that asks isRunning() or server() sees
        // the new state.
        m_server = std::move(server);
        setPort(port);
        // A keyring problem does not prevent the start but remains visible as the last error.
        // Without one m_secretProblem is empty, and this clears the error of an earlier attempt.
        setLastError(m_secretProblem);
        emit runningChanged();
    }
    // Cleared before the signal, because a waiter resumed by it may call start() at once, as
    // regenerateToken() does; with the flag still set, that call would wait for a start that has
    // already ended.
    m_starting = false;
    emit startFinished();
}

void VelmoraAI::stop()
{
    // Raised even when no server runs, since that is the case in which a start may still be under
    // way.
    ++m_generation;
    if (m_server) {
        m_server->stop();
        m_server.reset();
        emit runningChanged();
    }
    setPort(std::nullopt);
}

std::optional<QString> VelmoraAI::newToken()
{
    const std::optional<QByteArray> bytes = m_setup.randomBytes ? m_setup.randomBytes(tokenBytes) : std::nullopt;
    // A missing source, a failed one and a wrong number of bytes are treated alike. The 24 bytes
    // become 48 hex digits, well above the minimum of 32, so usableToken() accepts the token when
    // it is read back.
    if (!bytes || bytes->size() != tokenBytes)
        return std::nullopt;
    return QString::fromLatin1(bytes->toHex());
}

QCoro::Task<> VelmoraAI::storeToken(QString token)
{
    QPointer<VelmoraAI> self(this);
    const auto saved = co_await m_secrets.save(
        QString::fromLatin1(tokenService), QString::fromLatin1(tokenAccount), token.toLatin1());
    if (!self)
        co_return;
    if (saved) {
        m_secretProblem.reset();
    } else {
        qCWarning(lcAI) << "The AI connection's key could not be stored:" << saved.failure().detail;
        // Kept in a member as well as in the last error, because start() sets the last error anew
        // once the server listens and would otherwise wipe out this message.
        m_secretProblem = QStringLiteral("The AI connection's key could not be kept in the keyring; it lasts until "
                                         "Velmora quits")
            + keyringText(saved.failure());
        setLastError(m_secretProblem);
    }
}

QCoro::Task<std::optional<QString>> VelmoraAI::token()
{
    if (m_token)
        co_return std::optional<QString>(m_token);
    QPointer<VelmoraAI> self(this);
    const auto loaded = co_await m_secrets.load(QString::fromLatin1(tokenService), QString::fromLatin1(tokenAccount));
    if (!self)
        co_return std::nullopt;
    if (m_token) // made by a call that overtook this one
        co_return std::optional<QString>(m_token);
    // There are two levels to test: whether the keyring could be read, and whether it held an
    // entry. An entry that usableToken() rejects is treated like none and is replaced below.
    if (loaded && loaded.value()) {
        if (std::optional<QString> stored = usableToken(*loaded.value())) {
            m_token = stored;
            co_return std::optional<QString>(m_token);
        }
    }
    const std::optional<QString> made = newToken();
    if (!made) {
        setLastError(QStringLiteral("No secure random numbers for the AI connection's key"));
        co_return std::nullopt;
    }
    // Placed in memory before the keyring is written, so a call that arrives while storeToken()
    // waits gets this same key instead of making another.
    m_token = made;
    if (!loaded) {
        // The store could not be read: whatever it holds stays, and this run uses its own key.
        qCWarning(lcAI) << "The AI connection's key could not be read:" << loaded.failure().detail;
        m_secretProblem = QStringLiteral("The keyring could not be read; the AI connection's key lasts until Velmora "
                                         "quits")
            + keyringText(loaded.failure());
        setLastError(m_secretProblem);
        co_return std::optional<QString>(m_token);
    }
    co_await storeToken(*made);
    // The local copy is returned because this object, and m_token with it, may be gone after the
    // wait.
    co_return made;
}

QCoro::Task<> VelmoraAI::regenerateToken()
{
    // The new token is made before the old one is touched, so a failure of the random source
    // leaves the old one working.
    const std::optional<QString> made = newToken();
    if (!made) {
        setLastError(QStringLiteral("No secure random numbers for the AI connection's key"));
        co_return;
    }
    QPointer<VelmoraAI> self(this);
    // Replaced in memory before the keyring is changed, so token() hands out the new key from here
    // on, even if the removal or the save fails.
    m_token = made;
    const auto removed
        = co_await m_secrets.remove(QString::fromLatin1(tokenService), QString::fromLatin1(tokenAccount));
    if (!self)
        co_return;
    if (!removed)
        qCWarning(lcAI) << "The old AI connection key could not be removed:" << removed.failure().detail;
    co_await storeToken(*made);
    // A start under way still uses the old token: let it end, then restart.
    if (self && m_starting)
        co_await qCoro(this, &VelmoraAI::startFinished);
    // Without a running server there is nothing to restart; the next start picks up the new token
    // from memory.
    if (!self || !m_server)
        co_return;
    // The server got its token when it was made, so it has to be replaced. stop() must come first,
    // since start() returns at once while m_server is set.
    stop();
    co_await start();
}

void VelmoraAI::setPort(std::optional<quint16> port)
{
    // Setting the same value again emits nothing, so stop() can call this whether or not a port
    // was open.
    if (m_port == port)
        return;
    m_port = port;
    emit portChanged();
}

void VelmoraAI::setLastError(std::optional<QString> error)
{
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void VelmoraAI::setLastApprovedResult(std::optional<QString> result)
{
    // Passed on before the comparison, so the tools are told of each approved result even when its
    // text equals the last one; only the signal is limited to changes.
    m_tools.setLastApprovedInApp(result);
    if (m_lastApprovedResult == result)
        return;
    m_lastApprovedResult = std::move(result);
    emit lastApprovedResultChanged();
}

// --- Approval of actions

QString VelmoraAI::contentHash(const QString& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void VelmoraAI::setPending(std::optional<PendingAction> action)
{
    // Actions are compared by id, so asking again for the same content still replaces the waiting
    // one, while clearing an empty slot emits nothing.
    if (m_pending == action)
        return;
    m_pending = std::move(action);
    m_tools.setWaitingForApproval(m_pending ? std::optional<QString>(m_pending->title) : std::nullopt);
    emit pendingChanged();
}

QCoro::Task<QJsonObject> VelmoraAI::confirm(Request request)
{
    // Computed from the content of this very call, so a confirmation is checked against what would
    // run now and needs no stored preview. It therefore works even when another request has taken
    // the place in m_pending.
    const QString hash = contentHash(request.content);
    const QJsonValue confirmed = request.arguments.value(QStringLiteral("confirmed"));
    // Only a JSON true or a number other than 0: a text such as "true" is no approval.
    const bool isConfirmed
        = (confirmed.isBool() && confirmed.toBool()) || (confirmed.isDouble() && confirmed.toDouble() != 0);

    if (!isConfirmed) {
        // The newest request is the one the creator sees; an older one is dropped unrun.
        setPending(PendingAction { QUuid::createUuid(), request.title, request.appDetail, hash, request.perform });
        const QString how = allowsChatApproval()
            ? QStringLiteral("Show the preview to the creator. When they approve, call again with confirmed: true and "
                             "this content_hash. They can also approve in the app.")
            : QStringLiteral("The creator approves in the app (the question is shown there). Approval in the chat is "
                             "switched off.");
        // Answers at once instead of waiting for the creator. The AI receives the request's detail
        // as the preview, while the waiting action carries appDetail.
        co_return VelmoraTools::text(QJsonObject { { QStringLiteral("status"), QStringLiteral("needs_confirmation") },
            { QStringLiteral("action"), request.title }, { QStringLiteral("preview"), request.detail },
            { QStringLiteral("content_hash"), hash }, { QStringLiteral("how"), how } });
    }

    // The hash is compared before the setting, so a stale approval hears that the content changed.
    const QJsonValue given = request.arguments.value(QStringLiteral("content_hash"));
    // A missing hash, or one that is not a string, counts as different, so confirmed alone never
    // runs an action.
    if (!given.isString() || given.toString() != hash)
        co_return VelmoraTools::error(QStringLiteral("The content changed since the preview (content_hash differs). "
                                                     "Look at the new preview below and ask again.\n")
            + request.detail);
    if (!allowsChatApproval())
        co_return VelmoraTools::error(QStringLiteral("Approval in the chat is switched off in Velmora's settings. The "
                                                     "creator approves in the app instead (the question is shown "
                                                     "there)."));

    // Approved in the chat: the same action no longer waits in the application.
    if (m_pending && m_pending->contentHash == hash)
        setPending(std::nullopt);
    // What runs is this call's own perform, not the one stored in m_pending; a waiting action with
    // another hash stays where it is.
    auto performing = request.perform();
    const QString result = co_await std::move(performing);
    co_return VelmoraTools::text(result);
}

QCoro::Task<> VelmoraAI::approvePending()
{
    if (!m_pending)
        co_return;
    // The action leaves the card before it runs; a new request may wait meanwhile.
    const PendingAction action = *m_pending;
    // The copy made above is needed because this call destroys the stored action and its function.
    // As the slot is empty before the action runs, a second approval during the run finds nothing
    // and cannot run it twice.
    setPending(std::nullopt);
    QPointer<VelmoraAI> self(this);
    auto performing = action.perform();
    std::optional<QString> result = co_await std::move(performing);
    if (self)
        setLastApprovedResult(std::move(result));
}

QCoro::Task<MCPServer::Answer> VelmoraAI::handle(QString method, QJsonObject params, std::optional<QString> requestKey)
{
    if (method == QLatin1String("initialize")) {
        // The client's version is echoed as it came; the default is used only when the client sent
        // no string.
        const QJsonValue asked = params.value(QStringLiteral("protocolVersion"));
        co_return QJsonValue(QJsonObject {
            { QStringLiteral("protocolVersion"),
                asked.isString() ? asked.toString() : QString::fromLatin1(VelmoraTools::defaultProtocolVersion) },
            { QStringLiteral("capabilities"),
                QJsonObject { { QStringLiteral("tools"), QJsonObject { { QStringLiteral("listChanged"), false } } } } },
            { QStringLiteral("serverInfo"),
                QJsonObject { { QStringLiteral("name"), QStringLiteral("velmora") },
                    { QStringLiteral("title"), QStringLiteral("Velmora") },
                    { QStringLiteral("version"),
                        m_setup.version.isEmpty() ? QStringLiteral("1.0") : m_setup.version } } },
            { QStringLiteral("instructions"), instructions() },
        });
    }
    if (method == QLatin1String("ping"))
        co_return QJsonValue(QJsonObject());
    if (method == QLatin1String("tools/list"))
        co_return QJsonValue(QJsonObject { { QStringLiteral("tools"), m_tools.definitions() } });
    if (method == QLatin1String("tools/call")) {
        const QJsonValue name = params.value(QStringLiteral("name"));
        // A missing name is a protocol error, whereas arguments that are absent or not an object
        // are replaced by an empty object and left to the tool.
        if (!name.isString())
            co_return rpcFailure(MCPFailure::InvalidParams, QStringLiteral("missing tool name"));
        const QJsonValue given = params.value(QStringLiteral("arguments"));
        // Named before the co_await: GCC 12 destroys a temporary of a conditional inside a co_await
        // expression twice.
        QJsonObject arguments = given.isObject() ? given.toObject() : QJsonObject();
        QJsonObject result = co_await m_tools.call(name.toString(), std::move(arguments), std::move(requestKey));
        co_return QJsonValue(result);
    }
    if (method == QLatin1String("notifications/cancelled")) {
        const QJsonValue id = params.value(QStringLiteral("requestId"));
        // An absent id reads as undefined and has to become none here, since a wrapped undefined
        // value would count as a given id. The key is formed by the server's own function so that
        // it can match the requestKey passed along with a tool call.
        const std::optional<QString> key
            = MCPServer::requestKey(id.isUndefined() ? std::nullopt : std::optional<QJsonValue>(id));
        if (key)
            m_tools.queue().cancelWaiting(*key);
        co_return QJsonValue(QJsonObject());
    }
    // Must come after the branch for cancellations, which shares this prefix; placed earlier, it
    // would swallow them. Other notifications are accepted without effect.
    if (method.startsWith(QLatin1String("notifications/")))
        co_return QJsonValue(QJsonObject());
    co_return rpcFailure(MCPFailure::MethodNotFound, QStringLiteral("Unknown method ") + method);
}

QString VelmoraAI::shellQuoted(const QString& text)
{
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each one closes the quoting, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString VelmoraAI::installCommand() const
{
    // Quoted first, so that a path with spaces stays one word: /opt/my apps/velmora-relay gives
    // '/opt/my apps/velmora-relay' install in a direct build.
    const QString relay = shellQuoted(m_setup.relayPath);
    if (viaGroup())
        return QStringLiteral("claude mcp add --scope user velmora -- ") + relay + QStringLiteral(" mcp");
    return relay + QStringLiteral(" install");
}

std::optional<QByteArray> VelmoraAI::claudeDesktopConfig(const QString& adding, const std::optional<QByteArray>& to)
{
    return ClaudeDesktopConfig::adding(adding, to);
}

bool VelmoraAI::addToClaudeDesktop(const QString& folder)
{
    return ClaudeDesktopConfig::update(folder, m_setup.relayPath) == ClaudeDesktopConfig::Outcome::Written;
}

QString VelmoraAI::instructions()
{
    // The tool names, argument names and markdown marks in this text are plain words that nothing
    // checks against the tools, so renaming a tool or changing the format means changing them here
    // too.
    return QStringLiteral(
        "Velmora makes talks and course lessons: slides, with the presenter filmed in front of them. A talk is a list "
        "of slides. Each slide has what the audience sees (layout, heading, points, body, image) and what the "
        "presenter gets in the prompter: a full script (the prompter follows the voice and turns the slide by "
        "itself), keywords to talk around, or nothing. You write and edit talks; the person records them \u2014 you "
        "never start a recording.\n"
        "Good workflow: 1) list_talks, get_talk (its markdown is the quickest overview). 2) Write with create_talk or "
        "set_markdown \u2014 format: `---` between slides; `# heading`, `- point`, `> quote`, `![](image.png)`; then a "
        "line `???` and below it the script, or `- keyword` lines, or nothing. Or change single slides with "
        "update_slide, insert_slide, move_slide, delete_slide. Keep slides sparse (a heading and at most four short "
        "points) and put what is said in the script, not on the slide. get_talk gives estimated_minutes at the "
        "person's pace \u2014 aim for the length they asked for. 3) Look with render_slides (you can't see otherwise; "
        "the grey shape is where the presenter appears). 4) After a recording: list_takes, then make_film renders the "
        "film with the slides as they are NOW \u2014 fix a slide and render again, no new recording. 5) "
        "publish_to_corvane sends a film to a course lesson on Corvane (a new draft lesson, or replacing the video of "
        "a lesson); it always asks the creator first.\n"
        "Every edit is one undo step (`undo`). Pass expected_revision from your last get_talk; if the person changed "
        "the talk meanwhile the edit is refused and you read it again. Edits run one at a time.");
}

} // namespace velmora
