/*
 * Asks a server whether this build is still current and turns the answer into one state, m_state,
 * which listeners follow through stateChanged. Timed and requested checks meet in check(), which
 * picks fetchRelease() or versionGate() by distribution; both send through fetch(). Dialogs come
 * afterwards, from the callers of check(), which read the state it left. Accepting an offer hands
 * the release to the functions from setInstallation(), so that call has to come first. The
 * coroutines can still be waiting when the updater is destroyed, which is what the QPointer tests
 * after waits are for.
 */
#include "app/updater/VelmoraUpdater.h"

#include "app/platform/CorvaneLanguage.h"

#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"
#include "platform/settings/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <limits>

namespace velmora {

namespace {

// A piece of a version: an optional sign and decimal digits within 64 bits; anything else is 0.
qint64 versionNumber(QStringView piece)
{
    QStringView digits = piece;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return 0;
    // Checked by hand because toLongLong() is laxer: it skips blanks around a number, and "+-5"
    // would pass as -5 once its plus is gone.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    // The plus is dropped before parsing and the minus kept, so that the lowest 64-bit number,
    // whose digits alone would not fit, is still read. "+7" gives 7, "-3" gives -3, "12b" gives 0,
    // and 9223372036854775808, one past the top, gives 0.
    const qint64 value = piece.startsWith(u'+') ? digits.toLongLong(&ok) : piece.toLongLong(&ok);
    return ok ? value : 0;
}

QList<qint64> versionNumbers(const QString& version)
{
    QList<qint64> numbers;
    for (QStringView piece : QStringView(version).split(u'.', Qt::SkipEmptyParts))
        numbers.append(versionNumber(piece));
    return numbers;
}

Result<QString> requiredText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return Result<QString>::failure(
            CommonFailure::Invalid, QStringLiteral("release: \"%1\" is missing or not text").arg(QLatin1String(key)));
    return value.toString();
}

// Ends `reply` when it has not finished within `timeout`; marks it so that the fault reads as a
// time-out.
QCoro::Task<> abortAfter(Clock& clock, QPointer<QNetworkReply> reply, Clock::Duration timeout)
{
    co_await clock.sleep(timeout);
    if (reply && !reply->isFinished()) {
        // Set before abort(), which can emit finished() at once and so wake fetch(), where the
        // mark is read.
        reply->setProperty("velmoraTimedOut", true);
        reply->abort();
    }
}

} // namespace

Result<VelmoraUpdater::Release> VelmoraUpdater::Release::fromJson(const QJsonObject& object)
{
    const auto version = requiredText(object, "version");
    const auto url = requiredText(object, "url");
    const auto signature = requiredText(object, "signature");
    for (const auto* field : { &version, &url, &signature })
        if (!*field)
            return field->forward<Release>();
    const QUrl parsed(*url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return Result<Release>::failure(CommonFailure::Invalid, QStringLiteral("release: \"url\" is not a URL"));
    Release release { *version, parsed, *signature, std::nullopt };
    // Missing and null notes both leave the field empty; another value that is not text, such as
    // 5, rejects the whole release.
    const QJsonValue notes = object.value(QLatin1String("notes"));
    if (notes.isString())
        release.notes = notes.toString();
    else if (!notes.isUndefined() && !notes.isNull())
        return Result<Release>::failure(CommonFailure::Invalid, QStringLiteral("release: \"notes\" is not text"));
    return release;
}

VelmoraUpdater::VelmoraUpdater(
    Distribution distribution, const QString& currentVersion, Services services, UpdateServer server, QObject* parent)
    : QObject(parent)
    , m_distribution(distribution)
    , m_currentVersion(currentVersion.isEmpty() ? QStringLiteral("0.0.0") : currentVersion)
    , m_settings(services.settings)
    , m_clock(services.clock)
    , m_network(services.network)
    , m_presenter(services.presenter)
    , m_server(std::move(server))
{
}

void VelmoraUpdater::setInstallation(Installation installation)
{
    m_installation = std::move(installation);
}

void VelmoraUpdater::start()
{
    if (m_started)
        return;
    m_started = true;
    detach(firstCheck(), this);
    detach(repeatChecks(), this);
}

QCoro::Task<> VelmoraUpdater::firstCheck()
{
    // Taken before the sleep: the coroutine can outlive the object, and `this` must not be touched
    // afterwards without asking.
    const QPointer<VelmoraUpdater> self(this);
    co_await m_clock.sleep(firstCheckDelay);
    if (self)
        co_await checkInBackground();
}

// Runs until the updater is gone. The setting is not looked at here but in checkInBackground(),
// each time, so switching it takes effect at the next check without restarting the loop.
QCoro::Task<> VelmoraUpdater::repeatChecks()
{
    const QPointer<VelmoraUpdater> self(this);
    for (;;) {
        co_await m_clock.sleep(checkInterval);
        if (!self)
            co_return;
        // Each on its own: a slow check never moves the next one.
        detach(checkInBackground(), this);
    }
}

QCoro::Task<> VelmoraUpdater::checkInBackground()
{
    // The setting governs the feed of direct builds; the gate of a store build is always asked.
    if (m_distribution == Distribution::Direct && !automatic())
        co_return;
    const QPointer<VelmoraUpdater> self(this);
    co_await check(false);
    if (!self)
        co_return;
    // check() may have returned at once because a download or another check was under way; the
    // kind is then neither of these two and nothing is shown. The busy test comes after the check,
    // close to the moment the dialog would open. A release held back by it stays Available and is
    // offered by a later background check that finds it again.
    if (m_state.kind == State::Kind::Available && m_state.release && !isBusy()) {
        QCoro::Task<> offering = offer(*m_state.release);
        co_await std::move(offering);
    } else if (m_state.kind == State::Kind::Unsupported) {
        QCoro::Task<> warning = warnUnsupported(m_state.updateUrl);
        co_await std::move(warning);
    }
}

QCoro::Task<> VelmoraUpdater::check(bool userInitiated)
{
    // The first four kinds must not be overwritten: a check during a download would replace the
    // download's state with its own, and one over ReadyToRestart would lose the installed version.
    switch (m_state.kind) {
    case State::Kind::Checking:
    case State::Kind::Downloading:
    case State::Kind::Installing:
    case State::Kind::ReadyToRestart:
        co_return;
    case State::Kind::Idle:
    case State::Kind::UpToDate:
    case State::Kind::Available:
    case State::Kind::Failed:
    case State::Kind::Unsupported:
        break;
    }
    // Set before the first wait, so that a second call during the request finds Checking and
    // leaves. An earlier offer or failure is gone from here on.
    setState(State::checking());
    const QPointer<VelmoraUpdater> self(this);
    std::optional<Failure<UpdateFailure>> failure;
    if (m_distribution == Distribution::Direct) {
        const auto found = co_await fetchRelease();
        if (!self)
            co_return;
        if (!found)
            failure = found.failure();
        else
            setState(*found ? State::available(**found) : State::upToDate());
    } else {
        const auto answer = co_await versionGate();
        if (!self)
            co_return;
        if (!answer)
            failure = answer.failure();
        else
            setState(*answer);
    }
    // A timed check that fails, say without a network, falls back to Idle and leaves only the log
    // line and the check time.
    if (failure) {
        qCInfo(lcUpdater).noquote() << "the update check failed:" << failure->detail;
        setState(userInitiated ? State::failed(describe(*failure)) : State::idle());
    }
    // Reached after failures too: the time tells when a check last ended, not when one last
    // succeeded.
    setLastChecked(m_clock.now());
}

QCoro::Task<VelmoraUpdater::Answer> VelmoraUpdater::fetch(QNetworkRequest request, Clock::Duration timeout)
{
    const QPointer<VelmoraUpdater> self(this);
    QNetworkReply* reply = m_network.get(request);
    const QPointer<QNetworkReply> guarded(reply);
    detach(abortAfter(m_clock, guarded, timeout), reply);
    // Nothing beyond the bound is kept: an answer that grows past it is cut off and reads as
    // undecodable or too large.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // The bound is 1 << 20, so an answer of 1048576 bytes still passes and a longer one is
        // aborted.
        if (received > maxAnswerSize)
            reply->abort();
    });
    // A reply that is done already will not emit finished() again, and waiting for it would hang.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    Answer answer;
    if (!guarded)
        co_return answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Asked first because a time-out in the middle of the body has a status as well, and must not
    // pass for a complete answer.
    if (reply->property("velmoraTimedOut").toBool()) {
        answer.fault = tr("Corvane svarade inte i tid.");
    } else if (status.isValid()) {
        // An HTTP status of any kind counts as an answer here, 404 and 500 too, and so does a body
        // cut off by the size limit; fetchRelease() and versionGate() judge it.
        answer.status = status.toInt();
        answer.body = reply->read(maxAnswerSize + 1);
    } else {
        answer.fault = reply->errorString();
    }
    // This may run from within the reply's own finished() signal, so the reply is deleted later,
    // not here.
    reply->deleteLater();
    co_return answer;
}

// An empty optional, not a failure, stands for "nothing newer": status 204 gives it, and so does a
// release that isNewer() does not rank above the running version.
QCoro::Task<VelmoraUpdater::Outcome<std::optional<VelmoraUpdater::Release>>> VelmoraUpdater::fetchRelease()
{
    using Found = Outcome<std::optional<Release>>;
    const auto url = m_server.feedUrl(m_currentVersion, CorvaneLanguage::current());
    if (!url)
        co_return Found::failure(UpdateFailure::Server, QStringLiteral("no usable update server is configured"));
    QNetworkRequest request(*url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "application/json");
    QCoro::Task<Answer> fetching = fetch(std::move(request), feedTimeout);
    const Answer answer = co_await std::move(fetching);
    if (answer.status == 0)
        co_return Found::failure(UpdateFailure::Io, QStringLiteral("feed: ") + answer.fault, answer.fault);
    if (answer.status == 204)
        co_return std::optional<Release>();
    if (answer.status != 200)
        co_return Found::failure(UpdateFailure::Server, QStringLiteral("feed: HTTP status %1").arg(answer.status));
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    // object() of a body that is no JSON object is empty, so fromJson() then fails on the missing
    // "version".
    const auto release = Release::fromJson(document.object());
    if (!document.isObject() || !release)
        co_return Found::failure(UpdateFailure::Io,
            QStringLiteral("feed: ") + (release ? QStringLiteral("not a JSON object") : release.detail()),
            tr("Svaret från Corvane gick inte att läsa."));
    if (!isNewer(release->version, m_currentVersion))
        co_return std::optional<Release>();
    co_return std::optional<Release>(*release);
}

QCoro::Task<VelmoraUpdater::Outcome<VelmoraUpdater::State>> VelmoraUpdater::versionGate()
{
    using Answered = Outcome<State>;
    const auto url = m_server.gateUrl(m_currentVersion);
    if (!url)
        co_return Answered::failure(UpdateFailure::Server, QStringLiteral("no usable update server is configured"));
    QCoro::Task<Answer> fetching = fetch(QNetworkRequest(*url), gateTimeout);
    const Answer answer = co_await std::move(fetching);
    if (answer.status == 0)
        co_return Answered::failure(UpdateFailure::Io, QStringLiteral("gate: ") + answer.fault, answer.fault);
    // The body decides, whatever the status.
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    const QJsonObject gate = document.object();
    const QJsonValue supported = gate.value(QLatin1String("supported"));
    const QJsonValue updateUrl = gate.value(QLatin1String("updateUrl"));
    // "supported" must be a boolean and "updateUrl" text or absent; a null "updateUrl" makes the
    // answer undecodable even when "supported" is true.
    if (!document.isObject() || !supported.isBool() || !(updateUrl.isUndefined() || updateUrl.isString()))
        co_return Answered::failure(UpdateFailure::Io,
            QStringLiteral("gate: undecodable answer with HTTP status %1").arg(answer.status),
            tr("Svaret från Corvane gick inte att läsa."));
    if (supported.toBool())
        co_return State::upToDate();
    co_return State::unsupported(UpdateServer::openableUrl(updateUrl.toString()));
}

// The release is taken by value: the dialog can stay open for long, and m_state may hold something
// else by the time of the click.
QCoro::Task<> VelmoraUpdater::offer(Release release)
{
    QString informative;
    if (release.notes && !release.notes->isEmpty())
        informative = *release.notes + QStringLiteral("\n\n");
    informative += tr("Du har %1. Uppdateringen laddas ner från Corvane och kontrolleras innan den installeras.")
                       .arg(m_currentVersion);
    const QPointer<VelmoraUpdater> self(this);
    QCoro::Task<int> asking = m_presenter.alert(
        { tr("Velmora %1 finns").arg(release.version), informative, { tr("Uppdatera nu"), tr("Senare") } });
    const int chosen = co_await std::move(asking);
    if (!self || chosen != 0)
        co_return;
    QCoro::Task<> installing = install(release);
    co_await std::move(installing);
    if (!self)
        co_return;
    // install() returns no result, so the outcome is read from the state. If no installation was
    // set the state is unchanged and neither branch runs.
    if (m_state.kind == State::Kind::ReadyToRestart)
        restart();
    else if (m_state.kind == State::Kind::Failed) {
        QCoro::Task<> telling = showFailure(m_state.text);
        co_await std::move(telling);
    }
}

QCoro::Task<> VelmoraUpdater::warnUnsupported(std::optional<QUrl> url)
{
    const QPointer<VelmoraUpdater> self(this);
    QCoro::Task<int> asking = m_presenter.alert({ tr("Den här versionen av Velmora är för gammal"),
        tr("Corvane stöder inte längre den här versionen. Uppdatera med systemets pakethanterare för att fortsätta "
           "publicera."),
        { tr("Öppna sidan"), tr("Senare") } });
    const int chosen = co_await std::move(asking);
    if (self && chosen == 0 && url)
        m_presenter.openUrl(*url);
}

QCoro::Task<> VelmoraUpdater::showFailure(QString message)
{
    QCoro::Task<int> telling = m_presenter.alert({ tr("Uppdateringen gick inte att installera"), message, {} });
    co_await std::move(telling);
}

QCoro::Task<> VelmoraUpdater::presentResult()
{
    const State state = m_state;
    switch (state.kind) {
    case State::Kind::UpToDate: {
        QCoro::Task<int> telling = m_presenter.alert(
            { tr("Du har den senaste versionen"), tr("Velmora %1 är den senaste.").arg(m_currentVersion), {} });
        co_await std::move(telling);
        break;
    }
    case State::Kind::Failed: {
        QCoro::Task<> telling = showFailure(state.text);
        co_await std::move(telling);
        break;
    }
    case State::Kind::Available:
        if (state.release) {
            QCoro::Task<> offering = offer(*state.release);
            co_await std::move(offering);
        }
        break;
    // These show nothing. Checking gets here when the requested check returned at once because
    // another was running.
    case State::Kind::Downloading:
    case State::Kind::ReadyToRestart:
    case State::Kind::Unsupported:
    case State::Kind::Idle:
    case State::Kind::Checking:
    case State::Kind::Installing:
        break;
    }
}

QCoro::Task<> VelmoraUpdater::checkAndPresent()
{
    const QPointer<VelmoraUpdater> self(this);
    co_await check(true);
    if (self)
        co_await presentResult();
}

QCoro::Task<> VelmoraUpdater::install(Release release)
{
    if (!m_installation.install)
        co_return;
    QCoro::Task<> installing = m_installation.install(std::move(release));
    co_await std::move(installing);
}

void VelmoraUpdater::restart()
{
    if (m_installation.restart)
        m_installation.restart();
}

void VelmoraUpdater::setState(const State& state)
{
    // An equal state sends no signal and so does not rebuild the pane. Equality covers every
    // field: Downloading at 0.25 and at 0.5 are two states.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void VelmoraUpdater::setLastChecked(const QDateTime& when)
{
    if (when == m_lastChecked && when.isValid() == m_lastChecked.isValid())
        return;
    m_lastChecked = when;
    emit lastCheckedChanged();
}

void VelmoraUpdater::setBusyTest(std::function<bool()> isBusy)
{
    // isBusy() calls m_isBusy without a test, so an empty function is replaced by one that answers
    // false.
    m_isBusy = isBusy ? std::move(isBusy) : [] { return false; };
}

bool VelmoraUpdater::automatic() const
{
    const QVariant value = m_settings.value(QLatin1String(automaticKey));
    // A boolean read back from the stored defaults arrives as its text.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Only the exact text "false" turns the checks off; an unset value, "0" or "False" leaves them
    // on.
    if (value.typeId() == QMetaType::QString && value.toString() == QLatin1String("false"))
        return false;
    return true;
}

void VelmoraUpdater::setAutomatic(bool on)
{
    m_settings.setValue(QLatin1String(automaticKey), on);
}

// The first differing piece decides, by number and not by text: "1.10" is newer than "1.9" since
// 10 > 9. The shorter list is filled up with zeros, so "1.2" and "1.2.0" are equal and neither is
// newer. A piece such as "3-beta" reads as 0, which puts "1.3-beta" below "1.3".
bool VelmoraUpdater::isNewer(const QString& a, const QString& b)
{
    const QList<qint64> left = versionNumbers(a);
    const QList<qint64> right = versionNumbers(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = left.value(i, 0);
        const qint64 y = right.value(i, 0);
        if (x != y)
            return x > y;
    }
    return false;
}

// An empty result means that the kind has no fixed text, and describe() relies on that.
QString VelmoraUpdater::textOf(UpdateFailure kind)
{
    switch (kind) {
    case UpdateFailure::Server:
        return tr("Corvane svarade inte som väntat. Försök igen senare.");
    case UpdateFailure::BadSignature:
        return tr("Uppdateringen var inte signerad av Corvane och installerades inte.");
    case UpdateFailure::NoApp:
        return tr("Uppdateringen innehöll ingen app.");
    case UpdateFailure::WrongSigner:
        return tr("Uppdateringen stämde inte med Velmoras signerade fillista och installerades inte.");
    case UpdateFailure::NotNewer:
        return tr("Uppdateringen var inte nyare än den här versionen.");
    case UpdateFailure::ExtractFailed:
        return tr("Uppdateringen kunde inte packas upp.");
    case UpdateFailure::NoWritePermission:
        return tr("Velmora får inte skriva i mappen där appen ligger. Ladda ner den nya versionen från Corvane i "
                  "stället.");
    case UpdateFailure::Io:
        break;
    }
    return {};
}

// Of the kinds there are, only Io gets to failure.text(), the wording given where the failure
// arose, such as the time-out text from fetch().
QString VelmoraUpdater::describe(const Failure<UpdateFailure>& failure)
{
    const QString fixed = textOf(failure.kind);
    return fixed.isEmpty() ? failure.text() : fixed;
}

} // namespace velmora
