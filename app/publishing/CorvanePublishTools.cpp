/*
 * Answers two AI tools: one lists where a film can go, the other sends a take's film to a lesson.
 * call() picks the tool by name. publish() checks the sign-in and the running job, finds talk,
 * take and target in that order, and hands a request to the approval, whose perform callback
 * starts the job through startPublication(). Ids go out through uuidText() and come back through
 * uuidArgument(). A method that needs this object after a co_await holds a QPointer to it and
 * answers that the link was closed once that is null.
 */
#include "app/publishing/CorvanePublishTools.h"

#include "app/platform/CorvaneLanguage.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/documents/TalkMarkdown.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// Shared by the schemas, the argument lookups and the answers, so an id from a listing can be
// given back under the same key.
const QString workspaceKey = QStringLiteral("workspace_id");
const QString productKey = QStringLiteral("product_id");
const QString moduleKey = QStringLiteral("module_id");
const QString lessonKey = QStringLiteral("lesson_id");

// Upper case without braces is 36 characters, the length uuidArgument() asks for.
// approvalContent() builds on this form, so changing it changes the approved content.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A UUID given as a string in its 36-character form, in either case; none for anything else.
std::optional<QUuid> uuidArgument(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // The length is tested first because QUuid::fromString() also reads the braced form of 38
    // characters.
    const QString text = value.toString();
    if (text.size() != 36)
        return std::nullopt;
    // Text that isn't a UUID comes back as the null UUID, which is how a failed parse shows.
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// Uses the language current at the moment of the call. resolveTarget() puts the resulting text in
// the target, so a title there doesn't follow a later change of language.
QString shown(const CorvaneLocalizedTitle& title)
{
    return title.display(CorvaneLanguage::current());
}

QString quotedTitle(const QString& title)
{
    return QLatin1Char('"') + title + QLatin1Char('"');
}

QString platformFailure(const CorvaneError& error)
{
    return QStringLiteral("Corvane: ") + error.description();
}

QJsonObject schemaProperty(const char* type, const QString& description)
{
    return { { QStringLiteral("type"), QString::fromLatin1(type) }, { QStringLiteral("description"), description } };
}

// readOnly decides three hints at once: a reading tool is also marked idempotent, a writing one
// destructive. `required` is empty for both tools, so a missing argument is settled when the tool
// runs, by a default or a worded refusal.
QJsonObject definition(const QString& name, const QString& description, const QJsonObject& properties, bool readOnly)
{
    return {
        { QStringLiteral("name"), name },
        { QStringLiteral("description"), description },
        { QStringLiteral("inputSchema"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("object") },
                { QStringLiteral("properties"), properties }, { QStringLiteral("required"), QJsonArray() } } },
        { QStringLiteral("annotations"),
            QJsonObject { { QStringLiteral("readOnlyHint"), readOnly },
                { QStringLiteral("destructiveHint"), !readOnly }, { QStringLiteral("idempotentHint"), readOnly },
                { QStringLiteral("openWorldHint"), true } } },
    };
}

// Nests courses, modules and lessons in the order they came, with ids in the form
// publish_to_corvane takes. A level without entries stays as an empty array and is not left out.
QJsonObject workspaceJSON(const CorvaneWorkspace& workspace, const CorvaneDestinations& found)
{
    QJsonArray courses;
    for (const CorvaneCourse& course : found.courses) {
        QJsonArray modules;
        for (const CorvaneCourseModule& module : course.modules) {
            QJsonArray lessons;
            for (const CorvaneVideoLesson& lesson : module.videoLessons)
                lessons.append(QJsonObject { { lessonKey, uuidText(lesson.id) },
                    { QStringLiteral("title"), shown(lesson.title) }, { QStringLiteral("published"), lesson.published },
                    { QStringLiteral("has_video"), lesson.hasVideo } });
            modules.append(
                QJsonObject { { moduleKey, uuidText(module.id) }, { QStringLiteral("title"), shown(module.title) },
                    { QStringLiteral("can_create_draft_lesson"), module.canCreateDraftLesson },
                    { QStringLiteral("video_lessons"), lessons } });
        }
        courses.append(
            QJsonObject { { productKey, uuidText(course.id) }, { QStringLiteral("title"), shown(course.title) },
                { QStringLiteral("published"), course.published }, { QStringLiteral("modules"), modules } });
    }
    return { { workspaceKey, uuidText(workspace.id) }, { QStringLiteral("name"), workspace.name },
        { QStringLiteral("courses"), courses } };
}

// The recording date as previews show it: abbreviated date, short time, the current locale.
QString recordedText(const QDateTime& date)
{
    const QLocale locale;
    // Converted once, before date and time are taken apart, so both come from the same local
    // moment: 23:30 UTC reads as 01:30 on the next day two hours further east.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy")) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

// The approved publication. A job started after the preview (by the sheet or an earlier
// approval) goes on alone: this one then changes nothing, the remembered target included.
QCoro::Task<QString> startPublication(QPointer<VelmoraPublishing> publishing, Talk talk, TalkFilmMaker::Take take,
    VelmoraPublishing::Target target, QString line)
{
    // The approval may be answered long after the preview, and the publisher can be gone by then.
    if (!publishing)
        co_return QStringLiteral("Velmora is closing; nothing was sent.");
    if (publishing->isPublishing())
        co_return CorvanePublishTools::alreadyRunningText();
    // Read before remember() overwrites it, so that the earlier target can be put back when
    // publish() refuses. Nothing in this body suspends between the test above and the start.
    const std::optional<VelmoraPublishing::Target> before = publishing->target(talk.id);
    publishing->remember(target, talk.id);
    if (!publishing->publish(talk, take.camera, target)) {
        if (before)
            publishing->remember(*before, talk.id);
        co_return CorvanePublishTools::alreadyRunningText();
    }
    co_return QStringLiteral("Started: rendering the film, then sending it to ") + line
        + QStringLiteral(". get_status follows it.");
}

} // namespace

// `takes` is only stored here. publish() calls it with the talk for each request that gets past
// the sign-in, running-job and talk checks.
CorvanePublishTools::CorvanePublishTools(
    VelmoraPublishing& publishing, ActionApproval& approval, Takes takes, QObject* parent)
    : QObject(parent)
    , m_publishing(publishing)
    , m_approval(approval)
    , m_takes(std::move(takes))
{
}

QString CorvanePublishTools::notSignedInText()
{
    return QStringLiteral("Not signed in to Corvane. The creator signs in under Velmora › Settings › Corvane (an AI "
                          "can't sign in for them).");
}

// Serves the early test in publish() and both late ones in startPublication(), so the AI reads the
// same words whenever a running job is in the way.
QString CorvanePublishTools::alreadyRunningText()
{
    return QStringLiteral("A publish is already running (get_status shows it). One at a time.");
}

// Describes both tools, the reading one first. The names written here are the ones call() compares
// with and the handlers look up, so a rename has to be made in both places. `talkID` is the
// caller's schema for talk_id and goes into both tools unchanged.
QJsonArray CorvanePublishTools::definitions(const QJsonObject& talkID) const
{
    const QJsonObject listed { { QStringLiteral("talk_id"), talkID },
        { workspaceKey, schemaProperty("string", QStringLiteral("Only this workspace. Default: all.")) } };
    // publish() doesn't read confirmed and content_hash itself; they reach the approval inside the
    // arguments it passes on.
    const QJsonObject sent {
        { QStringLiteral("talk_id"), talkID },
        { QStringLiteral("take"),
            schemaProperty(
                "string", QStringLiteral("The take's camera file path (list_takes). Default: the newest.")) },
        { workspaceKey, schemaProperty("string", QStringLiteral("Workspace id (corvane_destinations).")) },
        { productKey, schemaProperty("string", QStringLiteral("Course id.")) },
        { moduleKey, schemaProperty("string", QStringLiteral("Module id.")) },
        { lessonKey, schemaProperty("string", QStringLiteral("Replace this video lesson's video.")) },
        { QStringLiteral("new_lesson_title"),
            schemaProperty("string", QStringLiteral("Create a new draft lesson with this title instead.")) },
        { QStringLiteral("confirmed"),
            schemaProperty("boolean", QStringLiteral("True after the creator approved the preview.")) },
        { QStringLiteral("content_hash"),
            schemaProperty("string", QStringLiteral("The content_hash from the preview.")) },
    };
    return {
        definition(QStringLiteral("corvane_destinations"),
            QStringLiteral(
                "Where films can go on Corvane: the creator's workspaces → courses → modules → video lessons "
                "(whose video can be replaced). Also whether they are signed in and what the talk was last "
                "sent to."),
            listed, true),
        definition(QStringLiteral("publish_to_corvane"),
            QStringLiteral(
                "Send a take's film to a course lesson on Corvane. The film is rendered first with the slides as they "
                "are now. Give lesson_id to replace that video lesson's video (members keep the old video until the "
                "new one is transcoded), or new_lesson_title to create a new UNPUBLISHED draft lesson at the end of "
                "the module. Without a destination, the lesson the talk was last sent to is used. Never publishes a "
                "lesson — the creator does that in Studio. Always answers needs_confirmation first; call again with "
                "confirmed: true and the content_hash after the creator approved. Then get_status follows the upload "
                "and transcode."),
            sent, false),
    };
}

// The name and arguments are taken by value, so the suspended coroutine owns them; `library` is a
// reference and has to live until the task is done. nullopt says that the name is not one of these
// tools. A tool that fails still gives an answer object, with the error in it.
QCoro::Task<std::optional<QJsonObject>> CorvanePublishTools::call(
    QString name, QJsonObject arguments, TalkLibrary& library)
{
    if (name == QLatin1String("corvane_destinations")) {
        auto listing = destinations(std::move(arguments), library);
        QJsonObject answer = co_await std::move(listing);
        co_return answer;
    }
    if (name == QLatin1String("publish_to_corvane")) {
        auto publishing = publish(std::move(arguments), library);
        QJsonObject answer = co_await std::move(publishing);
        co_return answer;
    }
    co_return std::nullopt;
}

bool CorvanePublishTools::isPublishing() const
{
    return m_publishing.isPublishing();
}

// Describes the publisher's job, or gives nullopt when it has none. The job may already be
// finished or failed, so a summary doesn't mean that one is running; isPublishing() answers that.
// progress and lesson_id appear only when the job has them.
std::optional<QJsonObject> CorvanePublishTools::activeSummary() const
{
    const std::optional<VelmoraPublishing::Job>& job = m_publishing.job();
    if (!job)
        return std::nullopt;
    const Target& target = job->target;
    // The lesson line joins three titles, as in "Course › Module › Intro". For a new draft the
    // last one is the title that was asked for.
    QJsonObject summary { { QStringLiteral("talk"), job->talkTitle }, { QStringLiteral("status"), job->status },
        { QStringLiteral("finished"), job->finished }, { QStringLiteral("failed"), job->failed },
        { QStringLiteral("lesson"),
            QStringList { target.courseTitle, target.moduleTitle, target.lessonTitle }.join(QStringLiteral(" › ")) } };
    if (job->fraction)
        summary.insert(QStringLiteral("progress"), VelmoraTools::decimal(*job->fraction));
    if (job->lessonID)
        summary.insert(lessonKey, uuidText(*job->lessonID));
    return summary;
}

// Every state but SignedIn counts as not signed in.
bool CorvanePublishTools::signedIn() const
{
    return m_publishing.account().state().kind() == CorvaneAccountState::Kind::SignedIn;
}

// A target without a lesson id stands for a new draft. Both the id and the lesson title are then
// left out, and the answer names only workspace, course and module.
QJsonObject CorvanePublishTools::targetJSON(const Target& target)
{
    QJsonObject made { { workspaceKey, uuidText(target.workspaceID) },
        { QStringLiteral("workspace"), target.workspaceName }, { productKey, uuidText(target.productID) },
        { QStringLiteral("course"), target.courseTitle }, { moduleKey, uuidText(target.moduleID) },
        { QStringLiteral("module"), target.moduleTitle } };
    if (target.lessonID) {
        made.insert(lessonKey, uuidText(*target.lessonID));
        made.insert(QStringLiteral("lesson"), target.lessonTitle);
    }
    return made;
}

// Gives "Course › Module (Workspace)". The lesson is not in it, because publish() names it in the
// action that comes before.
QString CorvanePublishTools::destinationLine(const Target& target)
{
    return target.courseTitle + QStringLiteral(" › ") + target.moduleTitle + QStringLiteral(" (") + target.workspaceName
        + QLatin1Char(')');
}

// Puts together what identifies the approved action. The talk's Markdown is in it, so an edit that
// shows there changes the content, as does another take or target. A replacement is told by the
// lesson's id, a new draft by its title, as in "new:Intro". Workspace, course and module count by
// id alone, so renaming one of them changes nothing. The order and form of the fields are part of
// the result.
QString CorvanePublishTools::approvalContent(const Talk& talk, const Take& take, const Target& target)
{
    const QJsonArray fields { QStringLiteral("publish"), uuidText(talk.id), TalkMarkdown::serialize(talk), take.camera,
        uuidText(target.workspaceID), uuidText(target.productID), uuidText(target.moduleID),
        target.lessonID ? uuidText(*target.lessonID) : QStringLiteral("new:") + target.lessonTitle };
    return VelmoraTools::compactJSON(fields);
}

// Without a string in `given` the first take is used, which the tool's description calls the
// newest, so the list has to come newest first. A string matches the whole camera path or the bare
// file name: "talk.mov" finds "/films/talk.mov". When two folders hold the same file name the
// first in the list wins, and the full path tells them apart. A string that matches nothing is
// refused and doesn't fall back to the newest.
CorvanePublishTools::Outcome<CorvanePublishTools::Take> CorvanePublishTools::chooseTake(
    const QList<Take>& takes, const QJsonValue& given)
{
    if (takes.isEmpty())
        return VelmoraTools::refusal(
            QStringLiteral("The talk has no recorded takes yet. The person records it first (Föredrag → Spela in)."));
    if (!given.isString())
        return takes.first();
    const QString wanted = given.toString();
    for (const Take& take : takes) {
        if (take.camera == wanted || QFileInfo(take.camera).fileName() == wanted)
            return take;
    }
    return VelmoraTools::refusal(QStringLiteral("No such take. list_takes shows them."));
}

// Finds the target in one of two ways. Without a course, module or lesson id in the arguments, the
// remembered target is reused and the platform isn't asked. Otherwise workspace, course, module
// and lesson are looked up one inside the other, so ids that don't belong together are refused and
// the names shown for approval come from the platform.
QCoro::Task<CorvanePublishTools::Outcome<CorvanePublishTools::Target>> CorvanePublishTools::resolveTarget(
    QJsonObject arguments, Talk talk)
{
    const std::optional<Target> remembered = m_publishing.target(talk.id);
    const QJsonValue titleValue = arguments.value(QStringLiteral("new_lesson_title"));
    // Trimmed, so a title of nothing but spaces counts as not given.
    const QString newTitle = titleValue.isString() ? titleValue.toString().trimmed() : QString();

    // The presence of a key counts, not its value: an unreadable product_id ends in a refusal
    // below and never in the remembered target. workspace_id alone doesn't make a destination.
    const bool explicitDestination
        = arguments.contains(productKey) || arguments.contains(moduleKey) || arguments.contains(lessonKey);
    if (!explicitDestination) {
        if (!remembered)
            co_return VelmoraTools::refusal(QStringLiteral(
                "This talk hasn't been sent anywhere yet. Give workspace_id, product_id, module_id and lesson_id or "
                "new_lesson_title (corvane_destinations lists them)."));
        Target target = *remembered;
        // A new title keeps the remembered course and module and asks for a new draft there.
        // Dropping the lesson id is what makes publish() see a draft instead of a replacement.
        if (!newTitle.isEmpty()) {
            target.lessonID.reset();
            target.lessonTitle = newTitle;
        }
        co_return target;
    }

    // Only the workspace can be filled in from the remembered target; course and module have to
    // come with the call.
    std::optional<QUuid> workspaceID = uuidArgument(arguments.value(workspaceKey));
    if (!workspaceID && remembered)
        workspaceID = remembered->workspaceID;
    if (!workspaceID)
        co_return VelmoraTools::refusal(QStringLiteral("workspace_id is required (corvane_destinations lists them)."));
    const std::optional<QUuid> productID = uuidArgument(arguments.value(productKey));
    if (!productID)
        co_return VelmoraTools::refusal(
            productKey + QStringLiteral(" is required (corvane_destinations lists the ids)."));
    const std::optional<QUuid> moduleID = uuidArgument(arguments.value(moduleKey));
    if (!moduleID)
        co_return VelmoraTools::refusal(
            moduleKey + QStringLiteral(" is required (corvane_destinations lists the ids)."));

    // This object can be deleted while the platform is asked, so the guard is tested straight
    // after each co_await, before m_publishing is used again. The arguments, the talk and the ids
    // live in the coroutine and stay valid.
    QPointer<CorvanePublishTools> self(this);
    auto listing = m_publishing.account().workspaces();
    const CorvaneOutcome<QList<CorvaneWorkspace>> workspaces = co_await std::move(listing);
    if (!self)
        co_return VelmoraTools::refusal(QStringLiteral("The AI link was closed."));
    if (!workspaces)
        co_return VelmoraTools::refusal(platformFailure(workspaces.failure().kind));
    // Confirms that the creator can publish to the workspace, also when its id was remembered from
    // an earlier time, and supplies its current name.
    const auto workspace = std::find_if(workspaces->begin(), workspaces->end(),
        [&workspaceID](const CorvaneWorkspace& w) { return w.id == *workspaceID; });
    if (workspace == workspaces->end())
        co_return VelmoraTools::refusal(
            QStringLiteral("No workspace ") + uuidText(*workspaceID) + QStringLiteral(" the creator can publish to."));

    auto asking = m_publishing.account().destinations(*workspaceID);
    const CorvaneOutcome<CorvaneDestinations> found = co_await std::move(asking);
    if (!self)
        co_return VelmoraTools::refusal(QStringLiteral("The AI link was closed."));
    if (!found)
        co_return VelmoraTools::refusal(platformFailure(found.failure().kind));
    const auto course = std::find_if(found->courses.begin(), found->courses.end(),
        [&productID](const CorvaneCourse& c) { return c.id == *productID; });
    // Stays null both when the course isn't found and when the module isn't in it, so one refusal
    // covers the two. Past that refusal `course` is known to be a real entry as well. The pointer
    // leads into `found`, which lives until the coroutine ends.
    const CorvaneCourseModule* module = nullptr;
    if (course != found->courses.end()) {
        for (const CorvaneCourseModule& candidate : course->modules) {
            if (candidate.id == *moduleID) {
                module = &candidate;
                break;
            }
        }
    }
    if (!module)
        co_return VelmoraTools::refusal(
            QStringLiteral("That course/module isn't in the workspace. Call corvane_destinations."));

    // The talk's title only fills the field: both successful returns below set a lesson title of
    // their own.
    Target target { *workspaceID, workspace->name, *productID, shown(course->title), *moduleID, shown(module->title),
        std::nullopt, talk.title };
    const QJsonValue lesson = arguments.value(lessonKey);
    // lesson_id wins when new_lesson_title is given too. Text that isn't a UUID matches no lesson
    // and gets the same refusal as an unknown id, so a mistyped id doesn't turn into a new draft.
    if (lesson.isString()) {
        const std::optional<QUuid> lessonID = uuidArgument(lesson);
        for (const CorvaneVideoLesson& video : module->videoLessons) {
            if (lessonID && video.id == *lessonID) {
                target.lessonID = video.id;
                target.lessonTitle = shown(video.title);
                co_return target;
            }
        }
        co_return VelmoraTools::refusal(
            QStringLiteral("lesson_id isn't a video lesson in that module. corvane_destinations lists video_lessons."));
    }
    if (newTitle.isEmpty())
        co_return VelmoraTools::refusal(
            QStringLiteral("Give lesson_id (replace a lesson's video) or new_lesson_title (a new draft lesson)."));
    target.lessonTitle = newTitle;
    co_return target;
}

// Lists the workspaces with their courses, modules and lessons, then adds where the talk was last
// sent. One failed request ends the call with an error, so a partial listing is never passed off
// as a whole one.
QCoro::Task<QJsonObject> CorvanePublishTools::destinations(QJsonObject arguments, TalkLibrary& library)
{
    if (!signedIn())
        co_return VelmoraTools::error(notSignedInText());
    QPointer<CorvanePublishTools> self(this);
    auto listing = m_publishing.account().workspaces();
    const CorvaneOutcome<QList<CorvaneWorkspace>> workspaces = co_await std::move(listing);
    if (!self)
        co_return VelmoraTools::error(QStringLiteral("The AI link was closed."));
    if (!workspaces)
        co_return VelmoraTools::error(platformFailure(workspaces.failure().kind));

    // Without a readable id all workspaces are listed. A well-formed id that matches none gives an
    // empty list, not an error.
    const std::optional<QUuid> only = uuidArgument(arguments.value(workspaceKey));
    QJsonArray listed;
    // One workspace after another: the platform is asked for one workspace at a time.
    for (const CorvaneWorkspace& workspace : *workspaces) {
        if (only && workspace.id != *only)
            continue;
        auto asking = m_publishing.account().destinations(workspace.id);
        const CorvaneOutcome<CorvaneDestinations> found = co_await std::move(asking);
        // Tested in every round, because each one suspends and the next uses m_publishing again.
        if (!self)
            co_return VelmoraTools::error(QStringLiteral("The AI link was closed."));
        if (!found)
            co_return VelmoraTools::error(platformFailure(found.failure().kind));
        listed.append(workspaceJSON(workspace, *found));
    }

    QJsonObject answer { { QStringLiteral("workspaces"), listed } };
    // A talk that cannot be told is no failure here: the listing just says nothing about it.
    if (const auto talk = VelmoraTools::resolve(arguments, library)) {
        // A talk without a remembered target leaves the key out as well.
        if (const std::optional<Target> target = m_publishing.target(talk->id))
            answer.insert(QStringLiteral("talk_last_sent_to"), targetJSON(*target));
    }
    co_return VelmoraTools::text(answer);
}

// Prepares one publication and leaves the decision to the approval: this method itself neither
// starts a job nor remembers a target. The tests that need no waiting come first, and the first
// one that fails ends the call with its own text.
QCoro::Task<QJsonObject> CorvanePublishTools::publish(QJsonObject arguments, TalkLibrary& library)
{
    if (!signedIn())
        co_return VelmoraTools::error(notSignedInText());
    // An early answer only. A job can still start while this coroutine waits, so
    // startPublication() asks again.
    if (m_publishing.isPublishing())
        co_return VelmoraTools::error(alreadyRunningText());
    auto resolved = VelmoraTools::resolve(arguments, library);
    if (!resolved)
        co_return VelmoraTools::error(resolved.failure().detail);
    // Take list, target, approval content and perform all use this one copy, so the request speaks
    // of a single state of the talk across the waits.
    const Talk talk = std::move(resolved).value();

    QPointer<CorvanePublishTools> self(this);
    auto listing = m_takes(talk);
    const QList<Take> takes = co_await std::move(listing);
    // Comes before resolveTarget(), which is called on this object.
    if (!self)
        co_return VelmoraTools::error(QStringLiteral("The AI link was closed."));
    const Outcome<Take> chosen = chooseTake(takes, arguments.value(QStringLiteral("take")));
    if (!chosen)
        co_return VelmoraTools::error(chosen.failure().detail);
    const Take take = chosen.value();

    // Passes a copy of `arguments`, because the request below still needs them.
    auto resolving = resolveTarget(arguments, talk);
    const Outcome<Target> resolvedTarget = co_await std::move(resolving);
    if (!self)
        co_return VelmoraTools::error(QStringLiteral("The AI link was closed."));
    if (!resolvedTarget)
        co_return VelmoraTools::error(resolvedTarget.failure().detail);
    const Target target = resolvedTarget.value();

    // A lesson id means a replacement, none means a new draft; the wording below follows from it.
    const bool replacing = target.lessonID.has_value();
    const QString line = destinationLine(target);
    const QString date = recordedText(take.date);
    // The action is worded twice: in fixed English for request.detail, and through tr() with
    // Swedish source text for request.appDetail.
    const QString englishAction
        = (replacing ? QStringLiteral("Replace the video of the lesson") : QStringLiteral("Create a new draft lesson"))
        + QLatin1Char(' ') + quotedTitle(target.lessonTitle);
    const QString swedishAction = replacing ? tr("byta videon i lektionen \"%1\"").arg(target.lessonTitle)
                                            : tr("skapa en ny utkastlektion \"%1\"").arg(target.lessonTitle);

    ActionApproval::Request request;
    request.title = tr("Skicka \"%1\" till Corvane").arg(talk.title);
    request.detail = englishAction + QStringLiteral(" in ") + line
        + QStringLiteral(" with the film of the take recorded ") + date
        + QStringLiteral(", rendered with the slides as they are now.");
    // arg() with several strings fills %1 to %3 in one pass, so a "%2" inside a lesson title stays
    // as it is.
    request.appDetail = tr("Din AI vill %1 i %2 med filmen från tagningen %3, med slidesen som de ser ut nu.")
                            .arg(swedishAction, line, date);
    request.content = approvalContent(talk, take, target);
    // Can be moved now, since take and destination have been read from it.
    request.arguments = std::move(arguments);
    // Captures copies and a QPointer to the publisher, not this object, so an approval that comes
    // after this object is gone can still be carried out. startPublication() takes its parameters
    // by value, which puts them in its own frame and leaves it independent of the lambda once it
    // has started.
    request.perform = [publishing = QPointer<VelmoraPublishing>(&m_publishing), talk, take, target, line] {
        return startPublication(publishing, talk, take, target, line);
    };
    auto confirming = m_approval.confirm(std::move(request));
    QJsonObject answer = co_await std::move(confirming);
    co_return answer;
}

} // namespace velmora
