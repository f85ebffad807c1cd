/*
 * Turns the JSON arguments of an AI call into a read or change of a talk in the library, and
 * answers with the resulting talk as JSON or with a refusal in words. An edit of an existing talk
 * looks the talk up through talkToEdit, changes a local copy and hands that copy to save, so a
 * refusal on the way leaves the stored talk as it was. Creating and importing add a talk through
 * the library instead and build their answers themselves. Files named by the AI pass through
 * readRegularFile before anything else uses their content. The members are coroutines on one
 * shared object, and each holds a reference to it for as long as it runs.
 */
#include "app/ai/TalkEditTools.h"

#include "app/ai/ToolArguments.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/documents/SlideLayout.h"
#include "PrompterCore/documents/SlideTheme.h"
#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"
#include "platform/files/SafeFile.h"
#include "platform/foundation/NamedCases.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QSet>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Given when m_tools has become null, which can happen while a call waits.
const QString closedText = QStringLiteral("The AI link was closed.");

// A path as the AI gave it, with a leading "~" standing for the home folder. "~name" is left as
// it is: other users' folders are not looked up.
QString expandedPath(const QString& path)
{
    // Only the bare "~" matches here; the form with a path after it is handled next.
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) drops the "~" but keeps the slash, so with the home folder /home/u the path "~/a.md"
    // becomes "/home/u/a.md".
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Why a file could not be read whole.
enum class ReadProblem { Missing, NotRegular, TooLarge, Unreadable };

// Checks that `path` is a regular file of at most `limit` bytes and gives its content when
// `contents` is set. The file is opened without waiting and checked before anything is read, so
// a FIFO or a device never blocks.
Result<QByteArray, ReadProblem> readRegularFile(const QString& path, qint64 limit, bool contents)
{
    using Read = Result<QByteArray, ReadProblem>;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once. O_NOCTTY keeps a
    // terminal device from becoming the process's controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Copied at once, since later library calls may overwrite errno.
        const int error = errno;
        // ENOTDIR means that a folder in the path is really a file, as in "/a.txt/b", so nothing
        // exists there and it counts as missing. Other errors, such as denied permission, keep the
        // system's text as detail.
        return Read::failure(error == ENOENT || error == ENOTDIR ? ReadProblem::Missing : ReadProblem::Unreadable,
            QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat status { };
    // fstat asks about the descriptor, not the path, so the file judged is the one that is open
    // even if the path is renamed or replaced meanwhile. A folder can be opened for reading too,
    // and is turned away here.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Read::failure(ReadProblem::NotRegular, QStringLiteral("not a regular file"));
    }
    // A file of exactly `limit` bytes passes.
    if (status.st_size > limit) {
        ::close(fd);
        return Read::failure(ReadProblem::TooLarge, QStringLiteral("%1 bytes").arg(status.st_size));
    }
    QFile file;
    // With AutoCloseHandle a successful open hands the descriptor to `file`, whose destructor
    // closes it on each later return. Before that point every failing return has to close it by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Read::failure(ReadProblem::Unreadable, file.errorString());
    }
    // Success without `contents` carries an empty array, which says that the checks passed and
    // nothing about the file's length.
    if (!contents)
        return QByteArray();
    // The file may have grown since it was measured.
    QByteArray data = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return Read::failure(ReadProblem::Unreadable, file.errorString());
    // The read asked for one byte more than allowed: with a limit of 10 it asks for 11, so 10
    // bytes are within the limit and 11 show that the file is too large.
    if (data.size() > limit)
        return Read::failure(ReadProblem::TooLarge, QStringLiteral("grew while read"));
    return data;
}

// Whether `data` decodes as a picture, within the reader's allocation limit.
bool isImage(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    // The reader sees only bytes and no file name, so the format is found from the content. read()
    // decodes the picture itself, not just its header, and gives a null image on failure.
    QImageReader reader(&buffer);
    return !reader.read().isNull();
}

QString megabytes(qint64 bytes)
{
    // Whole megabytes, rounded down: 50 * 1024 * 1024 bytes give "50 MB".
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

// What an edit of the slides `before` into `after` did, by slide id: the positions in `after` of
// new slides ("added_indices") and of kept slides that differ ("changed_indices"), and the
// positions in `before` of slides gone ("removed_old_indices"). Should a talk hold one id twice,
// the first slide with that id counts.
QJsonObject slideChanges(const QList<Slide>& before, const QList<Slide>& after)
{
    // Position of each id in `before`. For example, with A, B, C before and a changed A, a new D
    // and the same C after, the answer is added [1], changed [0] and removed [1].
    QHash<QUuid, qsizetype> old;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // QHash::insert would replace an earlier entry, so the test is what keeps the first
        // position.
        if (!old.contains(before.at(i).id))
            old.insert(before.at(i).id, i);
    }
    QSet<QUuid> kept;
    QJsonArray added;
    QJsonArray changed;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const Slide& slide = after.at(i);
        kept.insert(slide.id);
        // Slides are matched by id and compared by content, so one that only moved is in none of
        // the lists: a pure reordering gives three empty lists.
        const auto found = old.constFind(slide.id);
        if (found == old.constEnd())
            added.append(int(i));
        else if (before.at(*found) != slide)
            changed.append(int(i));
    }
    // Runs over `before` rather than the hash, which has no fixed order, so the positions come out
    // ascending.
    QJsonArray removed;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!kept.contains(before.at(i).id))
            removed.append(int(i));
    }
    return { { QStringLiteral("added_indices"), added }, { QStringLiteral("removed_old_indices"), removed },
        { QStringLiteral("changed_indices"), changed } };
}

// The talk an editing call is about, once its revision is checked.
VelmoraTools::Outcome<Talk> talkToEdit(const QJsonObject& arguments, const TalkLibrary& library)
{
    // Both steps can refuse, and the callers pass that refusal on unchanged. On success they get a
    // talk of their own to copy and edit; the library learns of it only when save commits.
    auto talk = VelmoraTools::resolve(arguments, library);
    if (!talk)
        return talk;
    // The check has another result type than this function, so forward carries only its failure
    // over.
    if (const auto fresh = VelmoraTools::checkRevision(arguments, *talk, library); !fresh)
        return fresh.forward<Talk>();
    return talk;
}

} // namespace

// The tools are held through a QPointer that becomes null when they are destroyed. The library and
// the clock are plain references, so both must outlive any use of this object.
TalkEditTools::TalkEditTools(VelmoraTools& tools, Clock& clock, Distribution distribution)
    : m_tools(&tools)
    , m_library(tools.library())
    , m_clock(clock)
    , m_distribution(distribution)
{
}

void TalkEditTools::install(VelmoraTools& tools, Clock& clock, Distribution distribution)
{
    using Member = QCoro::Task<Outcome<QJsonObject>> (TalkEditTools::*)(QJsonObject);
    // Must be owned by a shared_ptr: every member that runs as a coroutine begins with
    // shared_from_this(), which throws on an object without such an owner.
    const auto shared = std::make_shared<TalkEditTools>(tools, clock, distribution);
    // Tool name and member side by side. All members share one signature, so a single loop can
    // install them; a new tool needs a row here to get a body.
    const std::pair<const char*, Member> bodies[] = {
        { "get_talk", &TalkEditTools::getTalk },
        { "create_talk", &TalkEditTools::createTalk },
        { "import_file", &TalkEditTools::importFile },
        { "set_markdown", &TalkEditTools::setMarkdown },
        { "set_talk", &TalkEditTools::setTalk },
        { "update_slide", &TalkEditTools::updateSlide },
        { "insert_slide", &TalkEditTools::insertSlide },
        { "delete_slide", &TalkEditTools::deleteSlide },
        { "move_slide", &TalkEditTools::moveSlide },
        { "add_image", &TalkEditTools::addImage },
    };
    for (const auto& body : bodies) {
        // The body only starts the member; the member keeps the shared object alive while it runs.
        const Member member = body.second;
        // The lambda is no coroutine itself: it moves the arguments into the member's own frame
        // and returns the task. A QCoro task starts running at once, so the member has taken its
        // reference before the lambda returns.
        tools.setBody(QString::fromLatin1(body.first),
            { false, [shared, member](QJsonObject arguments) { return ((*shared).*member)(std::move(arguments)); } });
    }
}

// --- The talk answer and the commit step

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::talkAnswer(Talk talk)
{
    // Lives in the coroutine frame. Should the bodies be replaced during the wait, this reference
    // keeps `this` valid.
    const auto keep = shared_from_this();
    // Tested before the pointer is used, because callers such as importFile get here after a wait.
    if (!m_tools)
        co_return VelmoraTools::refusal(closedText);
    auto answering = m_tools->talkJSON(std::move(talk));
    co_return co_await std::move(answering);
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::save(Talk edited, QString note, QJsonObject extra)
{
    const auto keep = shared_from_this();
    // The commit comes before the first wait. A failure while the answer is built is returned to
    // the caller, but the edit stays committed.
    m_library.commit(edited);
    m_library.setSelectedID(edited.id);
    // `edited` is moved away only here, after the commit and the selection have used it.
    auto answered = co_await talkAnswer(std::move(edited));
    if (!answered)
        co_return answered;
    QJsonObject answer = answered.value();
    answer.insert(QStringLiteral("message"), note);
    // Added last, and insert replaces an existing key, so a member of `extra` wins over one of the
    // same name in the talk answer or "message".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        answer.insert(it.key(), it.value());
    co_return answer;
}

// --- Whole talks

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::getTalk(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    // Reading needs no revision check and leaves the selection alone, so neither talkToEdit nor
    // save is used.
    auto talk = VelmoraTools::resolve(arguments, m_library);
    if (!talk)
        co_return talk.forward<QJsonObject>();
    co_return co_await talkAnswer(std::move(talk).value());
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::createTalk(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    // An absent title becomes an empty string, and trimming makes a title of spaces count as
    // absent too.
    const QString title = textOf(arguments, QStringLiteral("title")).value_or(QString()).trimmed();
    const QString markdown = textOf(arguments, QStringLiteral("markdown")).value_or(QString());

    Talk talk = markdown.trimmed().isEmpty()
        ? TalkMarkdown::parse(QStringLiteral("# ") + (title.isEmpty() ? QStringLiteral("Nytt föredrag") : title)
                + QStringLiteral("\n???\n"),
            std::nullopt, m_clock)
        : TalkMarkdown::parse(markdown, title.isEmpty() ? std::nullopt : std::optional<QString>(title), m_clock);
    // Set after parsing, so a given title holds whatever the parser made of the source.
    if (!title.isEmpty())
        talk.title = title;
    // Every field is checked before the talk exists: a theme or camera that is not valid makes
    // nothing.
    if (const auto applied = VelmoraTools::applyTalkFields(arguments, talk); !applied)
        co_return applied.forward<QJsonObject>();

    // Nothing was awaited or stored before this line, so each refusal above leaves the library
    // untouched.
    m_library.add(talk);
    auto answered = co_await talkAnswer(talk);
    if (!answered)
        co_return answered;
    QJsonObject answer = answered.value();
    answer.insert(QStringLiteral("message"),
        QStringLiteral("Created ") + quoted(talk.title) + QStringLiteral(" with ") + QString::number(talk.slides.size())
            + QStringLiteral(" slides; it is open in the window."));
    co_return answer;
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::importFile(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    const std::optional<QString> given = textOf(arguments, QStringLiteral("path"));
    if (!given)
        co_return VelmoraTools::refusal(QStringLiteral("path is the file's absolute path."));
    const QString path = expandedPath(*given);
    // `path` is already expanded here, so "~/talk.md" counts as absolute.
    const QFileInfo file(path);
    // A relative path would be read against whatever folder the application was started in.
    if (!file.isAbsolute() || !file.exists())
        co_return VelmoraTools::refusal(QStringLiteral("No file at ") + path + QStringLiteral("."));
    static const QSet<QString> accepted { QStringLiteral("pdf"), QStringLiteral("md"), QStringLiteral("markdown"),
        QStringLiteral("txt") };
    // suffix() is the part after the last dot and is lower-cased, so "Talk.v2.PDF" is taken as
    // "pdf".
    if (!accepted.contains(file.suffix().toLower()))
        co_return VelmoraTools::refusal(
            QStringLiteral("Import takes .pdf, .md or .txt. Export Keynote or PowerPoint slides as PDF first."));

    const QString name = file.fileName();
    // Holds `name` by reference. That stays valid across the wait below, since both live in the
    // coroutine frame.
    const auto couldNot = [&name](const QString& why) {
        return VelmoraTools::refusal(QStringLiteral("Could not import ") + name + QStringLiteral(": ") + why);
    };
    // Only a regular file of a sensible size goes to the importer: reading a FIFO or a device
    // would never end.
    if (const auto checked = readRegularFile(path, importLimit, false); !checked) {
        // Each case returns, so only a file that passed goes on. Missing is possible even after
        // the exists() test above, as the file can vanish between the two.
        switch (checked.failure().kind) {
        case ReadProblem::Missing:
            co_return VelmoraTools::refusal(QStringLiteral("No file at ") + path + QStringLiteral("."));
        case ReadProblem::NotRegular:
            co_return couldNot(QStringLiteral("it is not a regular file."));
        case ReadProblem::TooLarge:
            co_return couldNot(QStringLiteral("it is larger than ") + megabytes(importLimit) + QStringLiteral("."));
        case ReadProblem::Unreadable:
            co_return couldNot(checked.failure().detail);
        }
    }

    // The only wait before an answer is built. The person may act and the tools may go away
    // meanwhile, so m_tools is tested before the library is touched again.
    const std::optional<Talk> imported = co_await m_library.importFile(path);
    if (!m_tools)
        co_return VelmoraTools::refusal(closedText);
    if (!imported) {
        // Stands when the library has left no error text.
        QString why = QStringLiteral("unreadable");
        if (const std::optional<QString> error = m_library.importError()) {
            why = *error;
            // The AI hears why; the talks window shows no alert for an import it did not start.
            m_library.setImportError(std::nullopt);
        }
        co_return couldNot(why);
    }
    // No save here: the answer is built straight from the talk the import returned.
    auto answered = co_await talkAnswer(*imported);
    if (!answered)
        co_return answered;
    QJsonObject answer = answered.value();
    answer.insert(QStringLiteral("message"),
        QStringLiteral("Imported ") + QString::number(imported->slides.size()) + QStringLiteral(" slides as ")
            + quoted(imported->title) + QStringLiteral("; it is open in the window."));
    co_return answer;
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::setMarkdown(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    // Kept unchanged beside `edited`, both to notice an edit without effect and to list which
    // slides changed.
    const Talk talk = std::move(resolved).value();
    const std::optional<QString> markdown = textOf(arguments, QStringLiteral("markdown"));
    if (!markdown || markdown->trimmed().isEmpty())
        co_return VelmoraTools::refusal(
            QStringLiteral("markdown is the whole talk and can't be empty. delete_talk removes a talk."));

    Talk edited = talk;
    // Only the slides of the parsed talk are used; title, theme and camera stay those of the
    // stored talk. reconcile gets the old slides as well, and slideChanges below can recognise a
    // kept slide only by an id it has in common with them.
    edited.slides = TalkMarkdown::reconcile(TalkMarkdown::parse(*markdown, talk.title, m_clock).slides, talk.slides);
    // Refused rather than committed, so a call without effect adds no undo step.
    if (edited == talk)
        co_return VelmoraTools::refusal(QStringLiteral("That is the talk as it already is. Nothing changed."));

    QString note
        = QStringLiteral("Replaced the talk: ") + QString::number(edited.slides.size()) + QStringLiteral(" slides.");
    // Worked out before the call to save, since `edited` is moved away there.
    QJsonObject changes = slideChanges(talk.slides, edited.slides);
    co_return co_await save(std::move(edited), std::move(note), std::move(changes));
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::setTalk(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    Talk edited = talk;
    // Works on the copy, so when one field is refused, those already applied are dropped with it.
    if (const auto applied = VelmoraTools::applyTalkFields(arguments, edited); !applied)
        co_return applied.forward<QJsonObject>();
    if (edited == talk)
        co_return VelmoraTools::refusal(QStringLiteral("Nothing to change \u2014 give title, theme or camera."));
    co_return co_await save(std::move(edited), QStringLiteral("Updated the talk."));
}

// --- Slides

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::updateSlide(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    const auto index = VelmoraTools::index(arguments, QStringLiteral("index"), talk, false);
    if (!index)
        co_return index.forward<QJsonObject>();
    const int i = index.value();
    Talk edited = talk;
    // Writing through operator[] detaches the copy's slide list, which QList shares until then, so
    // `talk` keeps the old slide for the comparison below.
    if (const auto applied
        = VelmoraTools::apply(arguments, edited.slides[i], m_library.store().assetsDirectory(talk.id));
        !applied)
        co_return applied.forward<QJsonObject>();
    if (edited == talk)
        co_return VelmoraTools::refusal(QStringLiteral("That is how slide ") + QString::number(i)
            + QStringLiteral(" already is. Nothing changed."));
    co_return co_await save(
        std::move(edited), QStringLiteral("Updated slide ") + QString::number(i) + QLatin1Char('.'));
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::insertSlide(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    // Without "at" the slide goes to the end: in a talk of 3 slides it gets position 3.
    int position = int(talk.slides.size());
    if (arguments.contains(QStringLiteral("at"))) {
        const auto at = VelmoraTools::index(arguments, QStringLiteral("at"), talk, true);
        if (!at)
            co_return at.forward<QJsonObject>();
        position = at.value();
    }
    // The defaults are set before the arguments are applied, so that the arguments can override
    // them. The fresh id is what makes slideChanges and the like see a new slide rather than a
    // changed one.
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.layout = arguments.contains(QStringLiteral("points")) ? SlideLayout::Bullets : SlideLayout::Statement;
    slide.prompt = SlidePrompt::free();
    if (const auto applied = VelmoraTools::apply(arguments, slide, m_library.store().assetsDirectory(talk.id));
        !applied)
        co_return applied.forward<QJsonObject>();
    // The slide enters the copy only once all its fields were accepted.
    Talk edited = talk;
    edited.slides.insert(position, slide);
    co_return co_await save(
        std::move(edited), QStringLiteral("Inserted slide ") + QString::number(position) + QLatin1Char('.'));
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::deleteSlide(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    // Tested before the index, so for the only slide of a talk the answer points to delete_talk
    // whatever index was given.
    if (talk.slides.size() < 2)
        co_return VelmoraTools::refusal(
            QStringLiteral("A talk keeps at least one slide. delete_talk removes the talk."));
    const auto index = VelmoraTools::index(arguments, QStringLiteral("index"), talk, false);
    if (!index)
        co_return index.forward<QJsonObject>();
    Talk edited = talk;
    edited.slides.removeAt(index.value());
    // The number names the slide's position before the removal; the slides after it have each
    // moved down by one.
    co_return co_await save(std::move(edited),
        QStringLiteral("Deleted slide ") + QString::number(index.value()) + QStringLiteral(" (undo brings it back)."));
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::moveSlide(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    // Both positions are checked against the talk before the move, as QList::move needs valid
    // ones.
    const auto from = VelmoraTools::index(arguments, QStringLiteral("from"), talk, false);
    if (!from)
        co_return from.forward<QJsonObject>();
    const auto to = VelmoraTools::index(arguments, QStringLiteral("to"), talk, false);
    if (!to)
        co_return to.forward<QJsonObject>();
    if (from.value() == to.value())
        co_return VelmoraTools::refusal(QStringLiteral("from and to are the same. Nothing changed."));
    // For example, from 0 to 2 turns A, B, C into B, C, A: the slides between close the gap.
    Talk edited = talk;
    // The slide ends at position `to` of the new order.
    edited.slides.move(from.value(), to.value());
    co_return co_await save(std::move(edited),
        QStringLiteral("Moved slide ") + QString::number(from.value()) + QStringLiteral(" to ")
            + QString::number(to.value()) + QLatin1Char('.'));
}

QCoro::Task<TalkEditTools::Outcome<QJsonObject>> TalkEditTools::addImage(QJsonObject arguments)
{
    const auto keep = shared_from_this();
    auto resolved = talkToEdit(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    const std::optional<QString> given = textOf(arguments, QStringLiteral("path"));
    if (!given)
        co_return VelmoraTools::refusal(QStringLiteral("path is the image file's absolute path."));
    const QString path = expandedPath(*given);

    // The file is read once, checked as a picture and then written from what was read, so what is
    // copied is what was checked.
    const auto unreadable = [&] {
        // One answer for a relative path, a file that can't be opened or isn't regular, and
        // content that is no picture. The App Store build's text names the folders it reads; the
        // other names only the path.
        return VelmoraTools::refusal(m_distribution == Distribution::AppStore
                ? QStringLiteral("Velmora can't read ") + path
                    + QStringLiteral(". It reads files in Downloads and Movies; ask the person to move the image to "
                                     "Downloads.")
                : path + QStringLiteral(" is not an image this computer can read."));
    };
    if (!QFileInfo(path).isAbsolute())
        co_return unreadable();
    // Holds the whole image in memory, at most imageLimit bytes, until it is written below.
    const auto read = readRegularFile(path, imageLimit, true);
    if (!read) {
        if (read.failure().kind == ReadProblem::TooLarge)
            co_return VelmoraTools::refusal(path + QStringLiteral(" is larger than ") + megabytes(imageLimit)
                + QStringLiteral("; ask the person for a smaller image."));
        co_return unreadable();
    }
    if (!isImage(read.value()))
        co_return unreadable();

    // Made only once the picture is accepted, so a refused file leaves no new folder behind.
    const auto folder = m_library.store().makeAssetsDirectory(talk.id);
    if (!folder)
        co_return VelmoraTools::refusal(folder.failure().text());
    // Needs the folder to exist, as it looks there for names already taken. Nothing is awaited
    // between choosing the name and writing the file.
    const QString name = imageName(QFileInfo(path).fileName(), folder.value());
    // Written under a temporary name and renamed, so a failed copy leaves no partial file.
    if (const auto written = SafeFile::write(QDir(folder.value()).filePath(name), read.value()); !written)
        co_return VelmoraTools::refusal(written.failure().text());

    const QJsonValue slideIndex = arguments.value(QStringLiteral("slide_index"));
    // An absent slide_index is an undefined value and ends here, as does one given as text such as
    // "2". The image is stored, but no talk is changed, committed or selected.
    if (!slideIndex.isDouble()) {
        QJsonObject added;
        added.insert(QStringLiteral("image"), name);
        added.insert(QStringLiteral("message"),
            QStringLiteral("Added ") + name + QStringLiteral(". Use it with update_slide image=") + name
                + QLatin1Char('.'));
        co_return added;
    }
    // Fractions are cut off toward zero: 1.9 means slide 1.
    const double z = std::trunc(slideIndex.toDouble());
    // Compared as a double because converting one outside int's range is undefined; the negated
    // form also refuses NaN. The file is already written at this point and stays, which is why the
    // refusal gives its name.
    if (!(z >= 0 && z < double(talk.slides.size())))
        co_return VelmoraTools::refusal(QStringLiteral("slide_index ") + VelmoraTools::numberText(slideIndex.toDouble())
            + QStringLiteral(" is outside the talk. The image was added as ") + name + QLatin1Char('.'));
    const int i = int(z);
    Talk edited = talk;
    // Image and layout are set together so the slide shows the picture; its other fields stay as
    // they were.
    edited.slides[i].image = name;
    edited.slides[i].layout = SlideLayout::Image;
    QString note
        = QStringLiteral("Slide ") + QString::number(i) + QStringLiteral(" now shows ") + name + QLatin1Char('.');
    QJsonObject extra;
    extra.insert(QStringLiteral("image"), name);
    co_return co_await save(std::move(edited), std::move(note), std::move(extra));
}

QString TalkEditTools::imageName(const QString& sourceName, const QString& folder)
{
    const QFileInfo source(sourceName);
    // The extension is what follows the last dot, and completeBaseName() all before it: "Min
    // Bild.v2.PNG" gives "png" and "Min Bild.v2", and so the name "min-bild-v2.png".
    const QString extension = source.suffix().toLower();
    QString base;
    // Goes by code points, not UTF-16 units, so a letter stored as a surrogate pair is kept whole
    // and a symbol stored that way gives one "-" instead of two.
    for (const char32_t c : source.completeBaseName().toLower().toUcs4())
        base += QChar::isLetterOrNumber(c) ? QString::fromUcs4(&c, 1) : QStringLiteral("-");
    if (base.isEmpty())
        base = QStringLiteral("bild");
    // Leaves out the dot when there is no extension.
    const auto named
        = [&](const QString& stem) { return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension; };
    const QDir dir(folder);
    QString name = named(base);
    // Counts from the unnumbered name: with "bild.png" and "bild-2.png" present the result is
    // "bild-3.png". Each try starts from `base`, so the numbers don't pile up.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = named(base + QLatin1Char('-') + QString::number(n));
    return name;
}

} // namespace velmora
