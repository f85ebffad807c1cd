/*
 * Runs one publication at a time: it renders the take, hands the film with its subtitles and
 * destination to the account's publisher, and folds the stream's steps into one job value.
 * publish() starts run() under a ticket, the stream then drives update() and streamEnded(), and
 * cancel() or an error ends the job through fail(). All job changes pass through setJob(), which
 * tells the listeners. Each talk's target is kept in the settings as JSON and gains the lesson's
 * id once a new draft is ready.
 */
#include "app/publishing/VelmoraPublishing.h"

#include "PrompterCore/exports/SubtitleExporter.h"
#include "app/publishing/CorvanePublishDestination.h"
#include "app/publishing/CorvanePublishProgressStream.h"
#include "app/publishing/CorvanePublisher.h"
#include "app/publishing/CorvaneSettingsResumeStore.h"
#include "platform/concurrency/Detach.h"
#include "platform/logging/Logging.h"
#include "platform/settings/Settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace velmora {

namespace {

// The film's frame size as sent: the talk film is always rendered at this size.
constexpr int filmWidth = 1920;
constexpr int filmHeight = 1080;

// One spelling for ids, upper case without braces, lets a talk's settings key match each time it
// is built.
QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Malformed text parses to the null id, so it and a stored null id both count as none.
std::optional<QUuid> uuidOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

QByteArray VelmoraPublishing::Target::encoded() const
{
    QJsonObject object {
        { QStringLiteral("workspaceID"), upper(workspaceID) },
        { QStringLiteral("workspaceName"), workspaceName },
        { QStringLiteral("productID"), upper(productID) },
        { QStringLiteral("courseTitle"), courseTitle },
        { QStringLiteral("moduleID"), upper(moduleID) },
        { QStringLiteral("moduleTitle"), moduleTitle },
        { QStringLiteral("lessonTitle"), lessonTitle },
    };
    if (lessonID)
        object.insert(QStringLiteral("lessonID"), upper(*lessonID));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<VelmoraPublishing::Target> VelmoraPublishing::Target::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // An empty string passes and a missing or non-text value does not, so a target with an empty
    // lessonTitle still decodes.
    const auto text = [&object](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    const auto workspace = uuidOf(object.value(QLatin1String("workspaceID")));
    const auto product = uuidOf(object.value(QLatin1String("productID")));
    const auto module = uuidOf(object.value(QLatin1String("moduleID")));
    const auto workspaceName = text("workspaceName");
    const auto courseTitle = text("courseTitle");
    const auto moduleTitle = text("moduleTitle");
    const auto lessonTitle = text("lessonTitle");
    if (!workspace || !product || !module || !workspaceName || !courseTitle || !moduleTitle || !lessonTitle)
        return std::nullopt;
    std::optional<QUuid> lesson;
    const QJsonValue lessonValue = object.value(QLatin1String("lessonID"));
    // A missing or null lessonID means a new draft. One that is present but unreadable rejects the
    // whole target, since dropping it would turn a replacement into a new lesson.
    if (!lessonValue.isUndefined() && !lessonValue.isNull()) {
        lesson = uuidOf(lessonValue);
        if (!lesson)
            return std::nullopt;
    }
    return Target { *workspace, *workspaceName, *product, *courseTitle, *module, *moduleTitle, lesson, *lessonTitle };
}

QString VelmoraPublishing::targetKey(const QUuid& talkID)
{
    return QStringLiteral("velmora.target.") + upper(talkID);
}

VelmoraPublishing::VelmoraPublishing(Services services, QObject* parent)
    : QObject(parent)
    , m_settings(services.settings)
    , m_makeFilm(std::move(services.makeFilm))
    , m_resumeStore(std::make_unique<CorvaneSettingsResumeStore>(services.settings, services.clock))
{
    // The default factory is built on the resume store, which therefore has to exist before the
    // account is made.
    const CorvaneAccount::PublisherFactory makePublisher = services.makePublisher
        ? services.makePublisher
        : CorvanePublisher::factory(*m_resumeStore, services.uploadClock);
    m_account = std::make_unique<CorvaneAccount>(std::move(services.configuration), services.session, services.vault,
        services.gate, services.clock, makePublisher, std::move(services.openBrowser));
}

VelmoraPublishing::~VelmoraPublishing()
{
    m_run.cancel();
    // The stream reports to this object: it goes first.
    m_stream.reset();
}

void VelmoraPublishing::clearJob()
{
    if (m_job && m_job->finished)
        setJob(std::nullopt);
}

std::optional<VelmoraPublishing::Target> VelmoraPublishing::target(const QUuid& talkID) const
{
    const QVariant stored = m_settings.value(targetKey(talkID));
    if (!stored.isValid())
        return std::nullopt;
    return Target::decode(stored.toString().toUtf8());
}

void VelmoraPublishing::remember(const Target& target, const QUuid& talkID)
{
    m_settings.setValue(targetKey(talkID), QString::fromUtf8(target.encoded()));
}

bool VelmoraPublishing::publish(const Talk& talk, const QString& take, const Target& target)
{
    if (isPublishing())
        return false;
    // update() finishes a job at Ready, before streamEnded() lets its stream go, so an old stream
    // can still be here. Dropping it first keeps its late signals away from the new job.
    dropStream();
    m_readySeen = false;
    // Set before the run starts, because update() and fail() do nothing without a job.
    setJob(Job { talk.id, talk.title, target, tr("Skapar filmen …"), std::nullopt, false, false, std::nullopt });
    detach(run(m_run.begin(), talk, take, target), this);
    return true;
}

void VelmoraPublishing::cancel()
{
    if (!isPublishing())
        return;
    // The publisher learns of the export it sends before the send is stopped, so that the export
    // is deleted on the platform and its resume record goes with it.
    detach(m_account->publisher().cancel(), this);
    // A run still rendering then returns at its ticket check, so its film is not uploaded.
    m_run.cancel();
    dropStream();
    fail(tr("Avbruten."));
}

QCoro::Task<> VelmoraPublishing::signIn()
{
    QCoro::Task<> signingIn = m_account->signIn();
    co_await std::move(signingIn);
}

QCoro::Task<> VelmoraPublishing::signOut()
{
    QCoro::Task<> signingOut = m_account->signOut();
    co_await std::move(signingOut);
}

// The talk, take and target are held by value, as the coroutine goes on after publish() has
// returned and references could dangle.
QCoro::Task<> VelmoraPublishing::run(TaskSlot::Ticket ticket, Talk talk, QString take, Target target)
{
    const QPointer<VelmoraPublishing> self(this);
    QCoro::Task<TalkFilmMaker::FilmResult> rendering = m_makeFilm(TalkFilmMaker::Take { take, {}, 0, {} }, talk);
    const TalkFilmMaker::FilmResult film = co_await std::move(rendering);
    // Rendering can outlast the object, so self is tested before any member is touched. A spent
    // ticket returns without a word because cancel() has already closed the job.
    if (!self || !ticket)
        co_return;
    if (!film) {
        qCWarning(lcPublishing).noquote() << "the film of a publication could not be made:" << film.failure().detail;
        fail(film.failure().text());
        co_return;
    }

    const std::optional<CorvaneSubtitles> sent = subtitles(film.value(), talk);
    // A target with a lesson replaces its video; without one a draft is made, named after the talk
    // when the lesson title is empty.
    const CorvanePublishDestination destination = target.lessonID
        ? CorvanePublishDestination::replaceLessonVideo(target.productID, target.moduleID, *target.lessonID)
        : CorvanePublishDestination::newDraftLesson(
            target.productID, target.moduleID, target.lessonTitle.isEmpty() ? talk.title : target.lessonTitle);
    const CorvanePublishRequest request = CorvanePublisher::request(
        film->url, target.workspaceID, destination, film->duration, filmWidth, filmHeight, sent, !sent.has_value());

    m_stream = m_account->publish(request);
    const QUuid talkID = talk.id;
    if (auto* progress = qobject_cast<CorvanePublishProgressStream*>(m_stream.get())) {
        connect(progress, &CorvanePublishProgressStream::progressed, this,
            [this, talkID, target](const CorvanePublishProgress& step) { update(step, talkID, target); });
    }
    // Only the end of the stream of this job counts; an older stream's end is not heard.
    CorvanePublishStream* stream = m_stream.get();
    connect(stream, &CorvanePublishStream::finished, this, [this, stream](const std::optional<CorvaneError>& error) {
        if (m_stream.get() == stream)
            streamEnded(error);
    });
}

void VelmoraPublishing::update(const CorvanePublishProgress& progress, const QUuid& talkID, const Target& target)
{
    if (!m_job)
        return;
    Job job = *m_job;
    // The old fraction is passed in for pauses: a job paused at 0.4 keeps 0.4.
    const Status status = statusOf(progress, target.lessonID.has_value(), job.fraction);
    job.status = status.text;
    job.fraction = status.fraction;
    if (progress.phase.kind == CorvanePublishProgress::Phase::Kind::Ready) {
        m_readySeen = true;
        job.finished = true;
        // Without a result the job still finishes, but with no lesson, and the remembered target
        // is left as it was.
        job.lessonID = progress.phase.result ? progress.phase.result->lessonID : std::nullopt;
        if (!target.lessonID && job.lessonID) {
            // The next publication of the talk replaces this lesson's video.
            Target made = target;
            made.lessonID = job.lessonID;
            remember(made, talkID);
        }
    }
    setJob(job);
}

// Releasing empties m_stream at once, so a repeated end of the same stream fails the pointer test
// in run(), while the object itself lives until the event loop deletes it.
void VelmoraPublishing::streamEnded(const std::optional<CorvaneError>& error)
{
    // The stream is not deleted from inside its own signal.
    if (m_stream)
        m_stream.release()->deleteLater();
    if (error) {
        qCInfo(lcPublishing).noquote() << "a publication failed:" << error->description(QStringLiteral("en"));
        fail(error->description());
    } else if (!m_readySeen) {
        // Neither an error nor Ready came, so the job would otherwise stay unfinished. After
        // Ready, update() has already closed it.
        fail(tr("Avbruten."));
    }
}

void VelmoraPublishing::fail(const QString& text)
{
    if (!m_job)
        return;
    Job job = *m_job;
    job.status = text;
    job.failed = true;
    // A failed job is also finished, which lets clearJob() remove it.
    job.finished = true;
    job.fraction = std::nullopt;
    setJob(job);
}

void VelmoraPublishing::setJob(const std::optional<Job>& job)
{
    // An equal job emits nothing. Storing comes before the signal, so a slot that reads the job
    // sees the new one.
    if (m_job == job)
        return;
    m_job = job;
    emit jobChanged();
}

void VelmoraPublishing::dropStream()
{
    m_stream.reset();
}

// Each way out without subtitles lets the publication go on without them instead of failing it.
std::optional<CorvaneSubtitles> VelmoraPublishing::subtitles(const TalkFilmMaker::Film& film, const Talk& talk)
{
    if (!film.subtitlesComplete || !film.subtitles)
        return std::nullopt;
    QFile file(*film.subtitles);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString vtt = SubtitleExporter::vttFromSrt(QString::fromUtf8(file.readAll()));
    if (vtt.isEmpty())
        return std::nullopt;
    // Keeps what stands before the first hyphen or underscore, so sv-SE, sv_SE and SV all become
    // sv.
    const QString language = talk.locale().section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
    if (language == QLatin1String("sv"))
        return CorvaneSubtitles { vtt, CorvaneSubtitleLanguage::Sv };
    if (language == QLatin1String("en"))
        return CorvaneSubtitles { vtt, CorvaneSubtitleLanguage::En };
    return std::nullopt;
}

VelmoraPublishing::Status VelmoraPublishing::statusOf(
    const CorvanePublishProgress& progress, bool replacing, std::optional<double> previous)
{
    using Kind = CorvanePublishProgress::Phase::Kind;
    const CorvanePublishProgress::Phase& phase = progress.phase;
    switch (phase.kind) {
    case Kind::Preparing:
        return { tr("Förbereder filmen …"), std::nullopt };
    case Kind::Uploading:
        // The upload fraction counts from 0 to 1 and is rounded for the text only: 0.426 shows as
        // 43 %.
        return { tr("Laddar upp %1 %").arg(std::lround(progress.uploadFraction * 100)), progress.uploadFraction };
    case Kind::Verifying:
        return { tr("Corvane kontrollerar filmen …"), std::nullopt };
    case Kind::Processing:
        return { replacing ? tr("Corvane tar emot filmen …") : tr("Corvane skapar lektionen …"), std::nullopt };
    case Kind::Transcoding:
        // Waiting is tested first, so a queued film shows the queue text even when a percentage is
        // present.
        if (phase.waiting)
            return { tr("I kö för omkodning. Lektionen visar den gamla videon så länge."), std::nullopt };
        if (!progress.transcodePercent)
            return { tr("Kodar om. Lektionen visar den gamla videon så länge."), std::nullopt };
        // This value counts to 100, unlike the upload's: 99.6 shows as 99 % through truncation, so
        // 100 is not shown early, and gives the fraction 0.996.
        return { tr("Kodar om %1 %. Lektionen visar den gamla videon så länge.")
                     .arg(qint64(std::trunc(*progress.transcodePercent))),
            *progress.transcodePercent / 100 };
    case Kind::Paused: {
        QString text = progress.message.value_or(tr("Pausad hos Corvane."));
        if (phase.retryAfter)
            text += tr(" Fortsätter om %1 s.").arg(*phase.retryAfter);
        return { text, previous };
    }
    case Kind::Ready:
        return { replacing ? tr("Klart. Lektionen visar nu den nya videon.")
                           : tr("Klart. Utkastlektionen finns i Studio, publicera den där."),
            1.0 };
    }
    // A kind without a case gets an empty text and keeps the earlier fraction.
    return { {}, previous };
}

} // namespace velmora
