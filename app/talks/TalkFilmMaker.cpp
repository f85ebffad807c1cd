#include "app/talks/TalkFilmMaker.h"

#include "app/talks/SlideCanvas.h"
#include "app/talks/SlidePalette.h"

#include "PrompterCore/composition/TalkFilmRenderer.h"
#include "PrompterCore/exports/ChapterExporter.h"
#include "PrompterCore/stores/TalkStore.h"
#include "PrompterCore/takes/TakeFolders.h"
#include "platform/clock/Clock.h"
#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"
#include "platform/media/MediaEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

// Seconds of the shortest chapter; shorter ones are folded into a neighbour.
constexpr double minimumChapterSeconds = 2.0;
// A sidecar is one talk; anything larger is not ours.
constexpr qint64 largestSidecarBytes = 32 * 1024 * 1024;
// Files remembered; past this the memory starts again (a folder of takes holds far fewer).
constexpr qsizetype rememberedFiles = 4096;

// A clock that only tells one time: the time a sidecar's talk without dates is read with, taken
// on the main thread before the reading moves to a worker.
class StampClock final : public Clock {
public:
    explicit StampClock(QDateTime now)
        : m_now(std::move(now))
    {
    }
    QDateTime now() const override { return m_now; }
    Duration elapsed() const override { return Duration::zero(); }
    QCoro::Task<> sleep(Duration) override { co_return; }

private:
    QDateTime m_now;
};

// The path of `takePath` with its last extension replaced by `extension`.
QString besideTake(const QString& takePath, const QString& extension)
{
    const QFileInfo take(takePath);
    return take.dir().filePath(take.completeBaseName() + extension);
}

// The sidecar of a take movie, when it is a readable sidecar of a talk.
std::optional<TalkFilmMaker::Sidecar> readSidecar(const QString& takePath, Clock& clock)
{
    const QString path = TalkFilmMaker::sidecarPath(takePath);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > largestSidecarBytes)
        return std::nullopt;
    const FileResult<QByteArray> data = SafeFile::read(path);
    if (!data)
        return std::nullopt;
    Result<TalkFilmMaker::Sidecar> decoded = TalkFilmMaker::Sidecar::decode(*data, clock);
    if (!decoded) {
        qCDebug(lcTalks).noquote() << "no usable sidecar at" << path << decoded.detail();
        return std::nullopt;
    }
    return std::move(decoded).value();
}

// What one statx call tells of a file: enough to see that it changed, and its birth time.
struct FileStamp {
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    // None where the file system keeps no creation time.
    std::optional<QDateTime> born;

    bool sameFile(const FileStamp& other) const
    {
        return regular == other.regular && size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
    }
};

// The stamp of the file at `path` (links followed); none when it cannot be read.
std::optional<FileStamp> stampOf(const QString& path)
{
    struct statx status { };
    if (statx(
            AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_BTIME, &status)
        != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.regular = S_ISREG(status.stx_mode);
    stamp.size = qint64(status.stx_size);
    stamp.modifiedNs = qint64(status.stx_mtime.tv_sec) * 1'000'000'000 + status.stx_mtime.tv_nsec;
    stamp.inode = status.stx_ino;
    if ((status.stx_mask & STATX_BTIME) && (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0)) {
        const qint64 ms = qint64(status.stx_btime.tv_sec) * 1000 + status.stx_btime.tv_nsec / 1'000'000;
        stamp.born = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    return stamp;
}

// The length of a movie in seconds; 0 for anything that is not a regular file holding a movie of
// a finite, positive length. Probed only for regular files: a pipe or a device would block.
double probeDuration(MediaEngine& media, const QString& path)
{
    if (!QFileInfo(path).isFile())
        return 0;
    const std::optional<double> seconds = media.probe(path, MediaContainer::QuickTime).durationSeconds;
    return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0.0;
}

// One remembered answer per path, valid while the file's stamp is unchanged. Any thread.
template<typename T> class StampedMemory {
public:
    template<typename Compute> T value(const QString& path, const FileStamp& stamp, Compute&& compute)
    {
        {
            const QMutexLocker lock(&m_mutex);
            const auto found = m_entries.constFind(path);
            if (found != m_entries.constEnd() && found->first.sameFile(stamp))
                return found->second;
        }
        T computed = compute();
        const QMutexLocker lock(&m_mutex);
        if (m_entries.size() >= rememberedFiles)
            m_entries.clear();
        m_entries.insert(path, { stamp, computed });
        return computed;
    }

private:
    QMutex m_mutex;
    QHash<QString, std::pair<FileStamp, T>> m_entries;
};

} // namespace

// What the listings of every caller remember between them: the length of each take movie and the
// talk of each sidecar, so an unchanged folder is listed without opening its files again.
class TakeMemory {
public:
    StampedMemory<double> durations;
    // The id of the sidecar's talk; null for a file that is no sidecar.
    StampedMemory<QUuid> sidecarTalks;
};

struct TalkFilmMaker::Running {
    QFuture<FilmResult> future;
};

namespace {

// The takes of the talk `talkId` in `folder`, in the folder's order by name; off the main thread.
QList<TalkFilmMaker::Take> listTakes(const QString& folder, const QUuid& talkId, MediaEngine& media,
    const std::shared_ptr<TakeMemory>& memory, const QDateTime& now)
{
    QList<TalkFilmMaker::Take> found;
    if (!QFileInfo(folder).isDir())
        return found;
    StampClock clock(now);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("mov"))
            continue;
        const QString movie = entry.absoluteFilePath();
        const QString sidecar = TalkFilmMaker::sidecarPath(movie);
        const std::optional<FileStamp> movieStamp = stampOf(movie);
        const std::optional<FileStamp> sidecarStamp = stampOf(sidecar);
        if (!movieStamp || !sidecarStamp || !sidecarStamp->regular)
            continue;
        const QUuid owner = memory->sidecarTalks.value(sidecar, *sidecarStamp, [&] {
            const std::optional<TalkFilmMaker::Sidecar> read = readSidecar(movie, clock);
            return read ? read->talk.id : QUuid();
        });
        if (owner.isNull() || owner != talkId)
            continue;
        TalkFilmMaker::Take take;
        take.camera = movie;
        take.date = movieStamp->born.value_or(
            TalkFilmMaker::dateInName(entry.fileName()).value_or(TalkFilmMaker::distantPast()));
        take.duration = memory->durations.value(movie, *movieStamp, [&] { return probeDuration(media, movie); });
        if (const QString film = TalkFilmMaker::filmPath(movie); QFileInfo(film).isFile())
            take.film = film;
        found.append(std::move(take));
    }
    return found;
}

// Copies the take's subtitles beside the film, replacing an earlier copy atomically; the copy's
// path, or none when the take has no subtitles or the copy failed (an earlier copy then stays).
std::optional<QString> copySubtitles(const QString& takePath)
{
    const QString source = besideTake(takePath, QStringLiteral(".srt"));
    const QFileInfo info(source);
    if (!info.exists())
        return std::nullopt;
    const QString copy = TalkFilmMaker::subtitlesCopyPath(takePath);
    if (!info.isFile()) {
        qCWarning(lcTalks) << "the subtitles are not a regular file:" << source;
        return std::nullopt;
    }
    const FileResult<QByteArray> data = SafeFile::read(source);
    if (!data) {
        qCWarning(lcTalks).noquote() << "cannot read the subtitles:" << data.detail();
        return std::nullopt;
    }
    if (const FileResult<void> written = SafeFile::write(copy, *data); !written) {
        qCWarning(lcTalks).noquote() << "cannot copy the subtitles:" << written.detail();
        return std::nullopt;
    }
    return copy;
}

// The whole film of one take; blocking, off the main thread.
TalkFilmMaker::FilmResult makeFilm(MediaEngine& media, const QString& takePath, const Talk& current,
    const QString& assets, const QDateTime& now, std::stop_token stop)
{
    using FilmResult = TalkFilmMaker::FilmResult;
    StampClock clock(now);
    const std::optional<TalkFilmMaker::Sidecar> sidecar = readSidecar(takePath, clock);
    if (!sidecar) {
        return FilmResult::failure(TalkFilmError::NoTimeline, QStringLiteral("no sidecar for %1").arg(takePath),
            TalkFilmMaker::noTimelineText());
    }
    const Talk talk = TalkFilmMaker::talkForFilm(sidecar->talk, current);
    const QString film = TalkFilmMaker::filmPath(takePath);

    TalkFilmRenderer::Job job;
    job.cameraPath = takePath;
    job.outputPath = film;
    job.talk = talk;
    job.timeline = sidecar->timeline;
    job.background = SlidePalette::of(talk.theme).backgroundFill;
    // Painted by the renderer only for the slides the film shows, when it shows them.
    std::vector<SlideCanvas> canvases;
    canvases.reserve(size_t(talk.slides.size()));
    for (const Slide& slide : talk.slides)
        canvases.emplace_back(slide, talk.theme, assets);
    job.slides = [slides = std::move(canvases)](int slideIndex, QPainter& painter, const QRect& target) {
        slides.at(size_t(slideIndex)).paint(painter, QRectF(target));
    };
    // Only a regular file is opened: a pipe or a device would block the render.
    const MediaResult<void> made = QFileInfo(takePath).isFile()
        ? TalkFilmRenderer::renderNow(media, job, stop)
        : MediaResult<void>(mediaFailure(MediaError::Unreadable, takePath + QStringLiteral(": not a regular file")));
    if (!made) {
        qCWarning(lcTalks).noquote() << "the film of" << takePath << "failed:" << made.detail();
        return FilmResult(
            Failure<TalkFilmError> { TalkFilmError::RenderFailed, made.failure().userText, made.detail() });
    }

    TalkFilmMaker::Film result;
    result.url = film;
    result.duration = probeDuration(media, film);
    result.chapters = TalkFilmMaker::chaptersPath(takePath);
    const QString chapters
        = ChapterExporter::webVTTChapters(sidecar->timeline.chapters(talk, result.duration, minimumChapterSeconds));
    if (const FileResult<void> written = SafeFile::write(result.chapters, chapters.toUtf8()); !written)
        qCWarning(lcTalks).noquote() << "cannot write the film's chapters:" << written.detail();
    result.subtitles = copySubtitles(takePath);
    const bool allRead = std::all_of(sidecar->talk.slides.cbegin(), sidecar->talk.slides.cend(),
        [](const Slide& slide) { return slide.prompt.kind() == SlidePrompt::Case::Script; });
    result.subtitlesComplete = allRead && result.subtitles.has_value();
    return result;
}

} // namespace

Result<QByteArray> TalkFilmMaker::Sidecar::encoded() const
{
    if (!talk.hasStorableDates())
        return Result<QByteArray>::failure(CommonFailure::Invalid, QStringLiteral("the talk's dates cannot be stored"));
    for (const SlideTimeline::Event& event : timeline.events()) {
        if (!std::isfinite(event.time))
            return Result<QByteArray>::failure(CommonFailure::Invalid, QStringLiteral("a slide change without a time"));
    }
    const QJsonObject object {
        { QStringLiteral("talk"), talk.toJson() },
        { QStringLiteral("timeline"), timeline.toJson() },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Result<TalkFilmMaker::Sidecar> TalkFilmMaker::Sidecar::decode(const QByteArray& data, Clock& clock)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Result<Sidecar>::failure(CommonFailure::Invalid, QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    for (const char* key : { "talk", "timeline" }) {
        if (!object.contains(QLatin1String(key)))
            return Result<Sidecar>::failure(
                CommonFailure::Invalid, QStringLiteral("no \"%1\"").arg(QLatin1String(key)));
    }
    Result<Talk> talk = Talk::fromJson(object.value(QLatin1String("talk")), clock);
    if (!talk)
        return talk.forward<Sidecar>();
    Result<SlideTimeline> timeline = SlideTimeline::fromJson(object.value(QLatin1String("timeline")));
    if (!timeline)
        return timeline.forward<Sidecar>();
    return Sidecar { std::move(talk).value(), std::move(timeline).value() };
}

TalkFilmMaker::TalkFilmMaker(
    MediaEngine& media, const TalkStore& store, Clock& clock, QString takeLibrary, QObject* parent)
    : QObject(parent)
    , m_media(media)
    , m_store(store)
    , m_clock(clock)
    , m_takeLibrary(std::move(takeLibrary))
    , m_memory(std::make_shared<TakeMemory>())
{
}

TalkFilmMaker::~TalkFilmMaker()
{
    m_stop.request_stop();
    for (const std::shared_ptr<Running>& running : std::as_const(m_running))
        running->future.waitForFinished();
}

QString TalkFilmMaker::takesDirectory(const Talk& talk) const
{
    return TakeFolders::takesDirectory(m_takeLibrary, talk.title);
}

QCoro::Task<QList<TalkFilmMaker::Take>> TalkFilmMaker::takes(const Talk& talk)
{
    auto work = [folder = takesDirectory(talk), id = talk.id, media = &m_media, memory = m_memory,
                    now = m_clock.now()] { return listTakes(folder, id, *media, memory, now); };
    QFuture<QList<Take>> listing = QtConcurrent::run(std::move(work));
    QList<Take> found = co_await listing;
    sortNewestFirst(found);
    co_return found;
}

bool TalkFilmMaker::writeSidecar(const Sidecar& sidecar, const QString& takePath)
{
    const QString path = sidecarPath(takePath);
    const Result<QByteArray> data = sidecar.encoded();
    if (!data) {
        qCWarning(lcTalks).noquote() << "the sidecar of" << takePath << "cannot be made:" << data.detail();
        return false;
    }
    if (const FileResult<void> written = SafeFile::write(path, *data); !written) {
        qCWarning(lcTalks).noquote() << "cannot write the sidecar:" << written.detail();
        return false;
    }
    return true;
}

QCoro::Task<TalkFilmMaker::FilmResult> TalkFilmMaker::render(const Take& take, const Talk& current)
{
    const QString key = QFileInfo(filmPath(take.camera)).absoluteFilePath();
    std::shared_ptr<Running> running = m_running.value(key);
    if (!running || running->future.isFinished()) {
        running = std::make_shared<Running>();
        auto work = [media = &m_media, camera = take.camera, current, assets = m_store.assetsDirectory(current.id),
                        now = m_clock.now(),
                        stop = m_stop.get_token()] { return makeFilm(*media, camera, current, assets, now, stop); };
        running->future = QtConcurrent::run(std::move(work));
        m_running.insert(key, running);
        auto* watcher = new QFutureWatcher<FilmResult>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, key, running, watcher] {
            if (m_running.value(key) == running)
                m_running.remove(key);
            watcher->deleteLater();
        });
        watcher->setFuture(running->future);
    }
    QFuture<FilmResult> future = running->future;
    co_return co_await future;
}

Talk TalkFilmMaker::talkForFilm(const Talk& recorded, const Talk& current)
{
    Talk film = recorded;
    for (Slide& slide : film.slides) {
        const auto now = std::find_if(current.slides.cbegin(), current.slides.cend(),
            [&slide](const Slide& candidate) { return candidate.id == slide.id; });
        if (now != current.slides.cend())
            slide = *now;
    }
    film.camera = current.camera;
    film.theme = current.theme;
    return film;
}

QString TalkFilmMaker::sidecarPath(const QString& takePath)
{
    return besideTake(takePath, QStringLiteral(".foredrag.json"));
}

QString TalkFilmMaker::filmPath(const QString& takePath)
{
    return besideTake(takePath, QStringLiteral("-film.mov"));
}

QString TalkFilmMaker::chaptersPath(const QString& takePath)
{
    return besideTake(takePath, QStringLiteral("-film.kapitel.vtt"));
}

QString TalkFilmMaker::subtitlesCopyPath(const QString& takePath)
{
    return besideTake(takePath, QStringLiteral("-film.srt"));
}

std::optional<QDateTime> TalkFilmMaker::dateInName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^tagning-(\\d{8}-\\d{6})(?:-\\d+)?$"));
    const QRegularExpressionMatch match = pattern.match(QFileInfo(fileName).completeBaseName());
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime local = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd-HHmmss"));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

QDateTime TalkFilmMaker::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

void TalkFilmMaker::sortNewestFirst(QList<Take>& takes)
{
    std::stable_sort(takes.begin(), takes.end(), [](const Take& a, const Take& b) { return a.date > b.date; });
}

QString TalkFilmMaker::noTimelineText()
{
    return tr("Hittar inte slidesens tidslinje för tagningen.");
}

} // namespace velmora
