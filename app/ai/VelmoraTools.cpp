/*
 * Answers the tool calls an AI makes on a person's talks: it describes the tools as JSON schemas,
 * runs a called tool and wraps its outcome as a tool result. A call waits for the library to load,
 * then read-only tools run at once while the others pass through a queue and give it back after
 * their answer. A tool's work is a body registered by name, and names without one go on to the
 * publishing tools. Helpers shared by the bodies pick the talk, check its revision, read arguments
 * into talk and slide fields, and write both back as JSON. Failures travel as refusals carrying a
 * sentence for the AI, and deletion also needs the creator's approval. Since most work is a
 * coroutine, an object used after a wait may be gone by then, which the QPointer checks cover.
 */
#include "app/ai/VelmoraTools.h"

#include "app/ai/AppPace.h"
#include "app/ai/PublishingTools.h"
#include "app/ai/TalkTakes.h"
#include "app/ai/ToolArguments.h"
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/documents/SlideLayout.h"
#include "PrompterCore/documents/SlidePrompt.h"
#include "PrompterCore/documents/SlideTheme.h"
#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/TalkStore.h"
#include "platform/foundation/NamedCases.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// --- Schema fragments

QJsonObject plainProperty(const char* type, const QString& description)
{
    return { { QStringLiteral("type"), QString::fromLatin1(type) }, { QStringLiteral("description"), description } };
}

// Without choices the schema allows any text. With them it lists the values as `enum`, which only
// informs the caller: the readers further down still check each value and refuse an unknown one.
QJsonObject stringProperty(const QString& description, const std::optional<QStringList>& choices = std::nullopt)
{
    QJsonObject property = plainProperty("string", description);
    if (choices)
        property.insert(QStringLiteral("enum"), QJsonArray::fromStringList(*choices));
    return property;
}

// `itemType` is the JSON type of one element, such as "string" for `points` or "integer" for the
// `indices` of render_slides.
QJsonObject listProperty(const char* itemType, const QString& description)
{
    return { { QStringLiteral("type"), QStringLiteral("array") },
        { QStringLiteral("items"), QJsonObject { { QStringLiteral("type"), QString::fromLatin1(itemType) } } },
        { QStringLiteral("description"), description } };
}

// Taking the choices from the enumeration keeps the schema and the "Valid: ..." refusals in step:
// a case added to SlideLayout or SlideTheme appears in both without an edit here.
template<NamedEnumeration E> QStringList rawValues()
{
    QStringList values;
    for (const E value : allCases<E>())
        values.append(rawValue(value));
    return values;
}

// Stays optional for the AI, because tool() adds it to the properties and not to the required
// list.
QJsonObject revisionProperty()
{
    return plainProperty("integer",
        QStringLiteral(
            "The talk's revision from your last get_talk. If it changed since (the person edits too), nothing "
            "happens."));
}

// Builds one catalogue entry. The hints come from the name's membership in the sets of the class,
// so a new tool is classified there and not at its definition.
QJsonObject tool(const QString& name, const QString& description, QJsonObject properties, const QStringList& required)
{
    const bool readOnly = VelmoraTools::readOnlyTools().contains(name);
    // Only a tool that changes an existing talk has a revision to compare. create_talk and
    // import_file carry no `talk_id` and therefore get no `expected_revision`. `properties` is a
    // copy, so the insertion stays within this one entry.
    if (!readOnly && properties.contains(QStringLiteral("talk_id")))
        properties.insert(QStringLiteral("expected_revision"), revisionProperty());
    const bool openWorld = name == QLatin1String("publish_to_corvane") || name == QLatin1String("corvane_destinations");
    return {
        { QStringLiteral("name"), name },
        { QStringLiteral("description"), description },
        { QStringLiteral("inputSchema"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("object") },
                { QStringLiteral("properties"), properties },
                { QStringLiteral("required"), QJsonArray::fromStringList(required) } } },
        { QStringLiteral("annotations"),
            QJsonObject { { QStringLiteral("readOnlyHint"), readOnly },
                { QStringLiteral("destructiveHint"), VelmoraTools::destructiveTools().contains(name) },
                { QStringLiteral("idempotentHint"), readOnly }, { QStringLiteral("openWorldHint"), openWorld } } },
    };
}

// `base` with `more` merged in.
QJsonObject with(QJsonObject base, const QJsonObject& more)
{
    // A key found in both takes its value from `more`. `base` is passed by value, so merging into
    // slideFields() or talkID() based objects leaves the shared statics unchanged.
    for (auto it = more.begin(); it != more.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

QJsonObject talkProperties()
{
    const QJsonObject& slide = VelmoraTools::slideFields();
    QJsonObject talk {
        { QStringLiteral("title"), plainProperty("string", QStringLiteral("The talk's title.")) },
        { QStringLiteral("theme"), stringProperty(QStringLiteral("Look of all slides."), rawValues<SlideTheme>()) },
    };
    // The circle fields are taken from the slide's schema, so talk and slide describe the same
    // ranges in the same words.
    for (const char* key : { "circle_x", "circle_y", "circle_size" })
        talk.insert(QString::fromLatin1(key), slide.value(QString::fromLatin1(key)));
    // Has no "talk" choice, unlike the slide's `camera`: that word means "as the whole talk", and
    // this field is what it refers to.
    talk.insert(QStringLiteral("camera"),
        stringProperty(QStringLiteral("Where the presenter appears on slides that don't choose their own."),
            QStringList { QStringLiteral("circle"), QStringLiteral("left"), QStringLiteral("right"),
                QStringLiteral("camera_only"), QStringLiteral("slide_only") }));
    return talk;
}

// --- Argument readings

// A JSON number; true and false are no numbers.
std::optional<double> numberOf(const QJsonObject& arguments, const QString& key)
{
    // An absent key reads as an undefined value, which is no number either, so callers get none
    // both for an absent argument and for one of another type.
    const QJsonValue value = arguments.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// The integer reading of a number (its fraction dropped), or none when it lies outside 64 bits.
std::optional<qint64> wholeNumber(double value)
{
    // Truncation goes towards zero: 2.9 becomes 2 and -0.5 becomes 0. An index of -0.5 is
    // therefore read as the first slide, not as a negative position.
    const double truncated = std::trunc(value);
    // 2^63 is exact in a double; every double below it and at or above -2^63 converts.
    constexpr double limit = 9223372036854775808.0;
    // The two bounds differ on purpose. 2^63 is one more than the largest qint64 and must be
    // refused, while -2^63 is exactly the smallest one and still converts. Converting a value
    // outside that range would be undefined behaviour.
    if (!std::isfinite(truncated) || truncated >= limit || truncated < -limit)
        return std::nullopt;
    return qint64(truncated);
}

// Any JSON value as text, for sentences that quote what the AI sent.
QString valueText(const QJsonValue& value)
{
    // A string comes out without quotes, anything else as compact JSON, so a `talk_id` of 42 or
    // null is quoted in the refusal as 42 or null.
    return value.isString() ? value.toString() : VelmoraTools::compactJSON(value);
}

QString trimmedOfBlanks(const QString& text)
{
    // Strips spaces and tabs only, at both ends; line breaks stay. For text that is all blanks
    // `start` runs up to `end`, the second loop does nothing, and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Accepts just the 8-4-4-4-12 form with hex digits in either case. QUuid::fromString() also reads
// other spellings, such as one in braces, so this test has to come before it. \A and \z tie the
// pattern to the whole text, so a trailing line break fails as well.
bool isCanonicalUuid(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

// The names are collected from the catalogue once, on first use. run() needs this to tell a tool
// that is listed but has no body from a name nobody knows.
bool isTalkTool(const QString& name)
{
    static const QSet<QString> names = [] {
        QSet<QString> found;
        for (const QJsonValue& definition : VelmoraTools::talkToolDefinitions())
            found.insert(definition.toObject().value(QStringLiteral("name")).toString());
        return found;
    }();
    return names.contains(name);
}

// Upper case without braces is the form used in answers, and isCanonicalUuid() accepts it when the
// AI sends it back. It is also part of deleteContent(), so changing the spelling changes that
// content too.
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A folder as people write it: the home folder as "~".
QString shownFolder(const QString& folder)
{
    const QString home = QDir::homePath();
    if (folder == home)
        return QStringLiteral("~");
    // The slash belongs to the test: with the home folder /home/me, /home/me/Takes becomes
    // ~/Takes, while /home/me2/Takes is a different folder and stays as it is.
    if (folder.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + folder.mid(home.size());
    return folder;
}

// The approved deletion. The talk is looked up again: one the person removed meanwhile is not
// reported as deleted now.
QCoro::Task<QString> removeTalk(QPointer<TalkLibrary> library, Talk talk)
{
    // The parameters are taken by value so that they live in the coroutine, independent of the
    // call that asked for the deletion. The library may have been destroyed by then, which the
    // QPointer shows as null. The sentence uses the title from the time of the request.
    if (!library || !library->talk(talk.id))
        co_return QStringLiteral("The talk ") + quoted(talk.title)
            + QStringLiteral(" was already gone; nothing was deleted.");
    library->remove(talk);
    co_return QStringLiteral("Deleted the talk ") + quoted(talk.title) + QLatin1Char('.');
}

} // namespace

// Registers the bodies implemented here; the other tools are added through setBody(). The flag in
// a Body says whether its answer is already a whole tool result. With false, run() wraps the
// answer with text().
VelmoraTools::VelmoraTools(TalkLibrary& library, AppPace& pace, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_pace(pace)
    , m_queue(clock)
{
    m_bodies.insert(QStringLiteral("list_talks"),
        Body { false, [this](QJsonObject) -> QCoro::Task<Outcome<QJsonObject>> { co_return co_await listTalks(); } });
    // There is nothing to wait for here. co_return only gives the plain status object the task
    // type that a body must return.
    m_bodies.insert(QStringLiteral("get_status"),
        Body { false, [this](QJsonObject) -> QCoro::Task<Outcome<QJsonObject>> { co_return status(); } });
    m_bodies.insert(
        QStringLiteral("undo"), Body { false, [this](QJsonObject arguments) { return undo(std::move(arguments)); } });
    // The approval step already produces a whole tool result, such as the request for
    // confirmation, so the flag is true and run() must not wrap it a second time.
    m_bodies.insert(QStringLiteral("delete_talk"),
        Body { true, [this](QJsonObject arguments) { return deleteTalk(std::move(arguments)); } });
}

VelmoraTools::~VelmoraTools() = default;

// A body registered under a name already in use replaces the earlier one, including those from the
// constructor. Bodies are looked up before the publishing tools, so one set here also takes
// precedence over a publishing tool of the same name.
void VelmoraTools::setBody(const QString& name, Body body)
{
    m_bodies.insert(name, std::move(body));
}

// The result converts to an Outcome of whichever type the calling function returns. The message
// ends up in `detail`, which run() passes to the AI word for word, so it has to be a full sentence
// that says what to do next.
Failure<ToolFailure> VelmoraTools::refusal(QString message)
{
    return { ToolFailure::Refused, {}, std::move(message) };
}

// --- The catalogue

const QSet<QString>& VelmoraTools::readOnlyTools()
{
    // Being listed here also lets call() run the tool without the queue, next to an edit that may
    // be in progress. A tool that changes anything must therefore stay out of this set.
    static const QSet<QString> names { QStringLiteral("list_talks"), QStringLiteral("get_talk"),
        QStringLiteral("render_slides"), QStringLiteral("list_takes"), QStringLiteral("get_status"),
        QStringLiteral("corvane_destinations") };
    return names;
}

const QSet<QString>& VelmoraTools::destructiveTools()
{
    // Membership sets the destructive hint in the catalogue and nothing more. The question to the
    // creator before a talk is deleted comes from deleteTalk() itself.
    static const QSet<QString> names { QStringLiteral("delete_slide"), QStringLiteral("set_markdown"),
        QStringLiteral("delete_talk"), QStringLiteral("undo"), QStringLiteral("publish_to_corvane") };
    return names;
}

const QJsonObject& VelmoraTools::talkID()
{
    // Shared by the talk tools and handed to the publishing tools, so they all describe the
    // default alike. resolve() carries that default out, and also takes the only existing talk
    // when none is selected.
    static const QJsonObject property = plainProperty(
        "string", QStringLiteral("The talk's id (from list_talks). Default: the talk open in the window."));
    return property;
}

const QJsonObject& VelmoraTools::slideFields()
{
    // These keys are the ones apply() and cameraLayout() read. The ranges in the descriptions are
    // text only; the limits 0 to 1 and 0.12 to 0.8 are enforced by the clamps in cameraLayout(),
    // so a change has to be made in both places.
    static const QJsonObject fields {
        { QStringLiteral("layout"),
            stringProperty(QStringLiteral("How the slide looks. title: heading + subtitle (body). bullets: heading + "
                                          "points. quote: body as a quote, heading as who said it. image: an image "
                                          "filling the slide, heading as caption. statement: one big sentence "
                                          "(heading) + optional body. blank: nothing (the presenter carries it)."),
                rawValues<SlideLayout>()) },
        { QStringLiteral("heading"), plainProperty("string", QStringLiteral("The slide's heading.")) },
        { QStringLiteral("points"),
            listProperty("string",
                QStringLiteral("Bullet points (bullets layout). Short \u2014 a few words each, at most four.")) },
        { QStringLiteral("body"),
            plainProperty(
                "string", QStringLiteral("Subtitle (title), the quote (quote) or a line under the statement.")) },
        { QStringLiteral("image"),
            plainProperty(
                "string", QStringLiteral("File name of an image already added with add_image (image layout).")) },
        { QStringLiteral("prompt_mode"),
            stringProperty(QStringLiteral("What the presenter gets in the prompter on this slide: script (full text, "
                                          "followed by voice, turns the slide), keywords (points to talk around), "
                                          "free (nothing)."),
                QStringList { QStringLiteral("script"), QStringLiteral("keywords"), QStringLiteral("free") }) },
        { QStringLiteral("script"),
            plainProperty("string",
                QStringLiteral("The full spoken text (prompt_mode script). Spoken language, as the person talks.")) },
        { QStringLiteral("keywords"),
            listProperty("string", QStringLiteral("Keywords to talk around (prompt_mode keywords).")) },
        { QStringLiteral("camera"),
            stringProperty(QStringLiteral("Where the presenter appears on this slide. talk: as the whole talk. circle: "
                                          "a round frame over the slide (circle_x, circle_y, circle_size). left / "
                                          "right: the presenter in a third, the slide in the other two thirds. "
                                          "camera_only: only the presenter. slide_only: only the slide."),
                QStringList { QStringLiteral("talk"), QStringLiteral("circle"), QStringLiteral("left"),
                    QStringLiteral("right"), QStringLiteral("camera_only"), QStringLiteral("slide_only") }) },
        { QStringLiteral("circle_x"),
            plainProperty("number", QStringLiteral("Circle centre, 0 (left) \u2026 1 (right). Default 0.86.")) },
        { QStringLiteral("circle_y"),
            plainProperty("number", QStringLiteral("Circle centre, 0 (top) \u2026 1 (bottom). Default 0.78.")) },
        { QStringLiteral("circle_size"),
            plainProperty("number",
                QStringLiteral("Circle diameter as a fraction of the film's height, 0.12 \u2026 0.8. Default 0.32.")) },
    };
    return fields;
}

QJsonArray VelmoraTools::talkToolDefinitions()
{
    // The catalogue does not depend on which bodies are registered. A tool listed here without a
    // body is answered by run() as not available yet, while one with a body but no entry here
    // would work without the AI being told of it.
    const QJsonObject talk = talkProperties();
    const QJsonObject& slide = slideFields();
    const QString id = QStringLiteral("talk_id");
    const QJsonObject talkOnly { { id, talkID() } };
    // Descriptions are read as UTF-8 because they may hold characters beyond ASCII; the type names
    // in plainProperty() are plain ASCII.
    const auto integer
        = [](const char* description) { return plainProperty("integer", QString::fromUtf8(description)); };
    const auto text = [](const char* description) { return plainProperty("string", QString::fromUtf8(description)); };

    return {
        tool(QStringLiteral("list_talks"),
            QStringLiteral("The person's talks: id, title, slide count, estimated minutes, takes."), {}, {}),
        tool(QStringLiteral("get_talk"),
            QStringLiteral("One talk in full: every slide (index, layout, heading, points, body, image, prompt, "
                           "camera), the whole talk as markdown, estimated_minutes, takes and revision."),
            talkOnly, {}),
        tool(QStringLiteral("create_talk"),
            QStringLiteral("A new talk, opened in the window. Give markdown for the whole talk (see the instructions "
                           "for the format), or just a title for a short starting point."),
            with(talk, { { QStringLiteral("markdown"), text("The whole talk in the talk markdown format.") } }),
            { QStringLiteral("title") }),
        tool(QStringLiteral("import_file"),
            QStringLiteral("A new talk from existing slides: a PDF (exported from Keynote, PowerPoint or Google Slides "
                           "\u2014 one image slide per page, nothing to read yet; add keywords or a script per slide "
                           "afterwards) or a markdown file in the talk format."),
            { { QStringLiteral("path"), text("Absolute path to a .pdf, .md or .txt file on this computer.") } },
            { QStringLiteral("path") }),
        tool(QStringLiteral("set_markdown"),
            QStringLiteral("Replace the whole talk with markdown (the format get_talk returns). Slides that stay keep "
                           "their identity and camera choices. Returns what was added, removed and changed."),
            with(talkOnly, { { QStringLiteral("markdown"), text("The whole talk.") } }),
            { QStringLiteral("markdown") }),
        tool(QStringLiteral("set_talk"), QStringLiteral("Change the talk's title, theme or default camera placement."),
            with(talk, talkOnly), {}),
        tool(QStringLiteral("update_slide"), QStringLiteral("Change one slide. Only the fields you give change."),
            with(slide, { { id, talkID() }, { QStringLiteral("index"), integer("The slide's index (0 = first).") } }),
            { QStringLiteral("index") }),
        tool(QStringLiteral("insert_slide"), QStringLiteral("Add a slide at `at` (default: last)."),
            with(slide,
                { { id, talkID() },
                    { QStringLiteral("at"), integer("Index the new slide gets. Default: after the last.") } }),
            {}),
        tool(QStringLiteral("delete_slide"), QStringLiteral("Remove a slide (undo brings it back)."),
            with(talkOnly, { { QStringLiteral("index"), integer("The slide's index.") } }),
            { QStringLiteral("index") }),
        tool(QStringLiteral("move_slide"), QStringLiteral("Move a slide to another position."),
            with(talkOnly,
                { { QStringLiteral("from"), integer("Current index.") },
                    { QStringLiteral("to"), integer("New index.") } }),
            { QStringLiteral("from"), QStringLiteral("to") }),
        tool(QStringLiteral("add_image"),
            QStringLiteral("Copy an image file (PNG, JPEG, HEIC) into the talk so slides can use it. With slide_index, "
                           "that slide becomes an image slide showing it. Returns the file name for `image`."),
            with(talkOnly,
                { { QStringLiteral("path"), text("Absolute path to the image file on this computer.") },
                    { QStringLiteral("slide_index"), integer("Optional: show it on this slide.") } }),
            { QStringLiteral("path") }),
        tool(QStringLiteral("render_slides"),
            QStringLiteral("See slides as they look in the film, with a grey shape where the presenter appears. One "
                           "image (a labelled sheet for several)."),
            with(talkOnly,
                { { QStringLiteral("indices"),
                    listProperty(
                        "integer", QStringLiteral("Slides to show (at most 12). Default: all, up to 12.")) } }),
            {}),
        tool(QStringLiteral("list_takes"),
            QStringLiteral(
                "The talk's recorded takes, newest first: camera file, length, and the film when one is made."),
            talkOnly, {}),
        tool(QStringLiteral("make_film"),
            QStringLiteral("Render a take's finished film with the slides, theme and camera placement as they are NOW, "
                           "plus chapters (WebVTT) and subtitles beside it. Takes a while for long takes."),
            with(talkOnly,
                { { QStringLiteral("take"),
                    text("The take's camera file path (from list_takes). Default: the newest.") } }),
            {}),
        tool(QStringLiteral("undo"), QStringLiteral("Undo your last edits to a talk (not the person's own)."),
            with(talkOnly, { { QStringLiteral("steps"), integer("How many edits. Default 1.") } }), {}),
        tool(QStringLiteral("delete_talk"),
            QStringLiteral("Delete a talk. Asks the creator first (needs_confirmation, then confirmed + content_hash). "
                           "Recorded takes stay on disk."),
            with(talkOnly,
                { { QStringLiteral("confirmed"),
                      plainProperty("boolean", QStringLiteral("True after the creator approved the preview.")) },
                    { QStringLiteral("content_hash"), text("The content_hash from the preview.") } }),
            { QStringLiteral("talk_id") }),
        tool(QStringLiteral("get_status"),
            QStringLiteral("What runs now (a film render, a publish), and the outcome of an action the creator "
                           "approved in the app."),
            {}, {}),
    };
}

QJsonArray VelmoraTools::definitions() const
{
    // The publishing tools are present only while m_publishing is set, so the list can differ
    // between two calls. They come after the talk tools.
    QJsonArray all = talkToolDefinitions();
    if (m_publishing) {
        for (const QJsonValue& definition : m_publishing->definitions(talkID()))
            all.append(definition);
    }
    return all;
}

// --- One call

QCoro::Task<QJsonObject> VelmoraTools::call(QString name, QJsonObject arguments, std::optional<QString> requestKey)
{
    // Each wait below can outlast this object. The QPointer turns null when it is destroyed, so it
    // is checked after a wait before a member is used again. Name and arguments are passed by
    // value for the same reason: the coroutine owns them across the waits.
    QPointer<VelmoraTools> self(this);
    // Comes before everything else, since resolve() and the listings would otherwise see a library
    // whose talks have not been read yet.
    co_await m_library.load();
    if (!self)
        co_return error(QStringLiteral("The AI link was closed."));
    // Readers do not wait for their turn. This is what lets get_status answer while a long film
    // render holds the queue, as the Busy message below suggests.
    if (readOnlyTools().contains(name))
        co_return co_await run(std::move(name), std::move(arguments));

    // `name` is not moved here because run() still needs it after the wait; `requestKey` has no
    // further use and is.
    const MCPQueue::Outcome admitted = co_await m_queue.acquire(name, std::move(requestKey), queueLimit);
    if (!self)
        co_return error(QStringLiteral("The AI link was closed."));
    // Only Acquired goes on. The other two outcomes return without a release, because this call
    // never held the queue.
    switch (admitted.kind) {
    case MCPQueue::Outcome::Kind::Cancelled:
        co_return error(QStringLiteral("Cancelled before it started."));
    case MCPQueue::Outcome::Kind::Busy:
        co_return error(QStringLiteral("Busy: ") + admitted.holder
            + QStringLiteral(" is still running. Try again shortly (get_status shows it)."));
    case MCPQueue::Outcome::Kind::Acquired:
        break;
    }
    // A body's refusal comes back as an ordinary result, so the release below is reached for
    // failed tools as well as for successful ones.
    QJsonObject result = co_await run(std::move(name), std::move(arguments));
    // The answer leaves before the next waiting tool begins.
    if (self) {
        QPointer<MCPQueue> queue(&self->m_queue);
        // A queued call runs only when control is back in the event loop, after the co_return
        // below has handed over the result. Calling release() directly could start the next tool
        // first. If the queue is destroyed before that, Qt drops the posted call. When `self` is
        // null the queue, being its member, is gone too and there is nothing to release.
        QMetaObject::invokeMethod(
            &self->m_queue, [queue] { queue->release(); }, Qt::QueuedConnection);
    }
    co_return result;
}

// Tries the registered bodies first, then the catalogue, then the publishing tools. A talk tool
// without a body is stopped before it reaches publishing, so the AI hears that the tool exists but
// cannot be used, rather than that its name is unknown.
QCoro::Task<QJsonObject> VelmoraTools::run(QString name, QJsonObject arguments)
{
    const auto body = m_bodies.constFind(name);
    if (body != m_bodies.constEnd()) {
        // Copied before the wait: a setBody() call or the end of this object in the meantime would
        // leave the iterator invalid.
        const bool complete = body->complete;
        const auto answered = co_await body->run(std::move(arguments));
        // A refusal becomes an error result even for a body marked complete; the flag concerns
        // successful answers only.
        if (!answered)
            co_return error(answered.failure().detail);
        co_return complete ? answered.value() : text(answered.value());
    }
    if (isTalkTool(name))
        co_return error(name + QStringLiteral(" is not available in this version yet. tools/list shows what exists."));
    if (m_publishing) {
        // An empty answer means the name is not a publishing tool, and the call falls through to
        // the unknown-tool error. Name and arguments are therefore not moved.
        if (std::optional<QJsonObject> published = co_await m_publishing->call(name, arguments, m_library))
            co_return *published;
    }
    co_return error(QStringLiteral("Unknown tool ") + name + QStringLiteral(". tools/list shows what exists."));
}

// Picks the talk a call works on: the one named by `talk_id`, else the selected one, else the only
// one there is. With two talks and none selected it refuses instead of choosing. The talk is
// returned as a value, so changing it does not by itself change the library.
VelmoraTools::Outcome<Talk> VelmoraTools::resolve(const QJsonObject& arguments, const TalkLibrary& library)
{
    const QString key = QStringLiteral("talk_id");
    if (arguments.contains(key)) {
        // Only a talk id names a talk: any other value is refused rather than taken for the
        // selected talk, so an edit never lands on a talk the AI did not mean.
        const QJsonValue given = arguments.value(key);
        // The key being present is enough to end up here, so even a `talk_id` of null is refused
        // and does not fall back to the selection.
        const QString id = valueText(given);
        if (given.isString() && isCanonicalUuid(id)) {
            if (std::optional<Talk> talk = library.talk(QUuid::fromString(id)))
                return std::move(*talk);
        }
        return refusal(QStringLiteral("No talk with id ") + id + QStringLiteral(". list_talks shows the ids."));
    }
    if (std::optional<Talk> selected = library.selectedTalk())
        return std::move(*selected);
    const QList<Talk>& talks = library.talks();
    if (talks.size() == 1)
        return talks.first();
    if (talks.isEmpty())
        return refusal(QStringLiteral("There are no talks yet. create_talk makes one."));
    return refusal(QStringLiteral("Name the talk with talk_id (list_talks shows them)."));
}

// Guards an edit against changes made since the AI last read the talk. Without `expected_revision`
// it passes. With revision 4 sent and 5 current it refuses. The message promises that nothing
// changed, so a caller has to check before its first change.
VelmoraTools::Outcome<void> VelmoraTools::checkRevision(
    const QJsonObject& arguments, const Talk& talk, const TalkLibrary& library)
{
    const std::optional<double> expected = numberOf(arguments, QStringLiteral("expected_revision"));
    if (!expected)
        return {};
    const int current = library.revision(talk.id);
    // A number beyond 64 bits has no whole reading and counts as a mismatch.
    const std::optional<qint64> whole = wholeNumber(*expected);
    if (whole && *whole == current)
        return {};
    return refusal(QStringLiteral("The talk changed since revision ") + numberText(*expected) + QStringLiteral(" (now ")
        + QString::number(current)
        + QStringLiteral(") \u2014 the person may have edited it. Call get_talk and try again. Nothing changed."));
}

QCoro::Task<QJsonObject> VelmoraTools::listTalks()
{
    QPointer<VelmoraTools> self(this);
    // The loop works on its own copy of the list, because the library may change during the waits
    // inside it.
    const QList<Talk> talks = m_library.talks();
    QJsonArray listed;
    // The profile is asked once per language of this listing, not once per talk.
    QHash<QString, double> paces;
    for (const Talk& talk : talks) {
        QJsonObject entry { { QStringLiteral("talk_id"), uuidText(talk.id) }, { QStringLiteral("title"), talk.title },
            { QStringLiteral("slides"), int(talk.slides.size()) } };
        // The language key, not the talk, is what the pace is stored under, so two talks in the
        // same language share one lookup.
        const QString language = PaceProfile::languageKey(m_pace.language(talk));
        auto known = paces.constFind(language);
        if (known == paces.constEnd()) {
            const double learned = co_await m_pace.wpm(language);
            // `paces` and `listed` belong to the coroutine and survive the wait, but m_pace,
            // m_takes and m_library are reached through this object, so the loop stops when it is
            // gone.
            if (!self)
                co_return {};
            known = paces.insert(language, learned);
        }
        const double wpm = *known;
        // Rounds to tenths of a minute: 100 seconds are 1.666... minutes, times ten 16.67, rounded
        // 17, giving 1.7.
        const double tenths = std::round(talk.estimatedDuration(wpm) / 60.0 * 10.0) / 10.0;
        entry.insert(QStringLiteral("estimated_minutes"), decimal(tenths));
        // With nothing selected the left side is empty and unequal to any id, so no talk is marked
        // as open.
        entry.insert(QStringLiteral("open_in_window"), m_library.selectedID() == std::optional<QUuid>(talk.id));
        int takes = 0;
        if (m_takes) {
            takes = co_await m_takes->count(talk);
            if (!self)
                co_return {};
        }
        entry.insert(QStringLiteral("takes"), takes);
        listed.append(entry);
    }
    co_return QJsonObject { { QStringLiteral("talks"), listed } };
}

// `busy` is always present, and null when nothing runs; the other keys appear only when there is
// something to tell. A render takes precedence in `busy`, but a publish going on at the same time
// still shows under `publish`.
QJsonObject VelmoraTools::status() const
{
    QJsonObject answer;
    if (m_rendering)
        answer.insert(QStringLiteral("busy"), QStringLiteral("film"));
    else if (m_publishing && m_publishing->isPublishing())
        answer.insert(QStringLiteral("busy"), QStringLiteral("publish"));
    else
        answer.insert(QStringLiteral("busy"), QJsonValue::Null);
    if (m_rendering)
        answer.insert(QStringLiteral("rendering"), *m_rendering);
    if (m_publishing) {
        if (const std::optional<QJsonObject> summary = m_publishing->activeSummary())
            answer.insert(QStringLiteral("publish"), *summary);
    }
    if (m_waitingForApproval)
        answer.insert(QStringLiteral("waiting_for_approval"), *m_waitingForApproval);
    if (m_lastApprovedInApp)
        answer.insert(QStringLiteral("last_approved_in_app"), *m_lastApprovedInApp);
    return answer;
}

QCoro::Task<VelmoraTools::Outcome<QJsonObject>> VelmoraTools::talkJSON(Talk talk)
{
    // The talk is a parameter by value, so the slides and the markdown describe the same state
    // even if the library changes during the waits.
    QPointer<VelmoraTools> self(this);
    const QString closed = QStringLiteral("The AI link was closed.");
    QJsonObject answer { { QStringLiteral("talk_id"), uuidText(talk.id) }, { QStringLiteral("title"), talk.title },
        { QStringLiteral("theme"), rawValue(talk.theme) },
        { QStringLiteral("default_camera"), layoutJSON(talk.camera) } };

    const double wpm = co_await m_pace.wpm(talk);
    if (!self)
        co_return refusal(closed);
    // Tenths of a minute, halves away from zero.
    const double tenths = std::round(talk.estimatedDuration(wpm) / 60.0 * 10.0) / 10.0;
    answer.insert(QStringLiteral("estimated_minutes"), decimal(tenths));

    QJsonArray slides;
    // The position in the list is the index that the slide tools take. It shifts when slides are
    // added, moved or removed, whereas `slide_id` belongs to the slide itself.
    for (qsizetype i = 0; i < talk.slides.size(); ++i)
        slides.append(slideJSON(talk.slides.at(i), int(i)));
    answer.insert(QStringLiteral("slides"), slides);
    answer.insert(QStringLiteral("markdown"), TalkMarkdown::serialize(talk));

    QJsonArray takes;
    // Without a source of takes the answer still has `takes`, as an empty list.
    if (m_takes) {
        takes = co_await m_takes->entries(talk);
        if (!self)
            co_return refusal(closed);
    }
    answer.insert(QStringLiteral("takes"), takes);

    answer.insert(QStringLiteral("revision"), m_library.revision(talk.id));
    answer.insert(QStringLiteral("can_undo"), m_library.canUndo(talk.id));
    answer.insert(QStringLiteral("assets_folder"), m_library.store().assetsDirectory(talk.id));
    co_return answer;
}

// --- Taking work away

QCoro::Task<VelmoraTools::Outcome<QJsonObject>> VelmoraTools::undo(QJsonObject arguments)
{
    // Steps back through the AI's own edits and answers with the whole talk as it is afterwards,
    // so the AI needs no further get_talk.
    auto resolved = resolve(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    int steps = 1;
    if (const std::optional<double> given = numberOf(arguments, QStringLiteral("steps"))) {
        // Any count beyond the history undoes all of it.
        const double whole = std::trunc(*given);
        // Zero, negative numbers and 1 all leave a single step, and 2.9 counts as 2. Larger counts
        // are capped at the largest int, since converting a double beyond it to int would be
        // undefined behaviour.
        if (whole > 1)
            steps = whole < double(std::numeric_limits<int>::max()) ? int(whole) : std::numeric_limits<int>::max();
    }
    // Returns how many edits were really undone, which can be fewer than asked for. The message
    // further down reports this number and not `steps`.
    const int undone = m_library.undo(talk.id, steps);
    if (undone == 0)
        co_return refusal(QStringLiteral(
            "Nothing of yours to undo on this talk (the person may have edited it since your last change)."));

    // `talk` still holds the state from before the undo, so the talk is fetched again. The old
    // copy serves only if the library no longer has it.
    auto answering = talkJSON(m_library.talk(talk.id).value_or(talk));
    auto answered = co_await std::move(answering);
    if (!answered)
        co_return answered;
    QJsonObject answer = answered.value();
    answer.insert(QStringLiteral("message"),
        QStringLiteral("Undid ") + QString::number(undone) + QStringLiteral(" edit")
            + (undone == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.'));
    co_return answer;
}

// The id keeps two talks with identical text apart. The full markdown makes the content differ as
// soon as an edit shows in it, so content computed for a preview no longer matches the talk after
// such an edit.
QString VelmoraTools::deleteContent(const Talk& talk)
{
    return QStringLiteral("delete|") + uuidText(talk.id) + QLatin1Char('|') + TalkMarkdown::serialize(talk);
}

// Never removes anything itself. It describes the deletion in a request and hands it to m_approval
// together with the action to perform; the removal happens in removeTalk().
QCoro::Task<VelmoraTools::Outcome<QJsonObject>> VelmoraTools::deleteTalk(QJsonObject arguments)
{
    auto resolved = resolve(arguments, m_library);
    if (!resolved)
        co_return resolved.forward<QJsonObject>();
    const Talk talk = std::move(resolved).value();
    // With nobody to ask, the deletion is refused and not carried out unasked.
    if (!m_approval)
        co_return refusal(QStringLiteral(
            "Deleting a talk needs the creator's approval, which this version cannot ask for. Nothing was deleted."));

    const QString slides = QString::number(talk.slides.size());
    const QString takes = shownFolder(m_takeLibrary);
    ActionApproval::Request request;
    request.title = tr("Radera föredraget \"%1\"").arg(talk.title);
    // This text is fixed English for the AI's side of the exchange, while `title` and `appDetail`
    // go through tr() for the person using the app.
    request.detail = QStringLiteral("Delete the talk ") + quoted(talk.title) + QStringLiteral(" (") + slides
        + QStringLiteral(" slides). Recorded takes stay in ") + takes + QLatin1Char('.');
    // The three values are filled in by a single arg() call. Chained calls would search the
    // already inserted title again, so a talk named "50 %2" would have part of its title replaced.
    request.appDetail = tr("Din AI vill radera föredraget \"%1\" (%2 slides). Inspelade tagningar ligger kvar i %3.")
                            .arg(talk.title, slides, takes);
    request.content = deleteContent(talk);
    // Moved only now, after resolve() has read them. They still contain `confirmed` and
    // `content_hash`, which the catalogue tells the AI to send along on its second call.
    request.arguments = std::move(arguments);
    // Captures the library through a QPointer and the talk as a copy, but not this object, so the
    // action does not depend on VelmoraTools still existing when it runs.
    request.perform = [library = QPointer<TalkLibrary>(&m_library), talk] { return removeTalk(library, talk); };
    auto confirming = m_approval->confirm(std::move(request));
    QJsonObject result = co_await std::move(confirming);
    co_return result;
}

// --- Results

QJsonObject VelmoraTools::text(const QJsonValue& answer)
{
    // A string is shown as it is, without JSON quotes. An object is given twice, as text and as
    // `structuredContent`; arrays and scalars go as text only, because the protocol expects an
    // object there.
    const QString shown = answer.isString() ? answer.toString() : compactJSON(answer);
    QJsonObject result { { QStringLiteral("content"),
                             QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("text") },
                                 { QStringLiteral("text"), shown } } } },
        { QStringLiteral("isError"), false } };
    if (answer.isObject())
        result.insert(QStringLiteral("structuredContent"), answer);
    return result;
}

// A failed tool is still a normal result, marked by `isError`, so the AI can read the sentence and
// act on it.
QJsonObject VelmoraTools::error(const QString& message)
{
    return { { QStringLiteral("content"),
                 QJsonArray { QJsonObject {
                     { QStringLiteral("type"), QStringLiteral("text") }, { QStringLiteral("text"), message } } } },
        { QStringLiteral("isError"), true } };
}

QString VelmoraTools::compactJSON(const QJsonValue& value)
{
    // QJsonDocument can hold only an object or an array at its root, which is why scalars need the
    // detour below.
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A scalar is written as the one element of an array, without the brackets.
    const QByteArray inArray = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // Cuts off the first and last byte: [42] has four bytes, and the two from position 1 are 42. A
    // string keeps its quotes and escapes.
    return QString::fromUtf8(inArray.mid(1, inArray.size() - 2));
}

// Drops the fraction just as the index and revision checks do, so the message quotes the number
// that was compared: 12.7 is shown as 12. The second form serves values without a 64-bit reading,
// such as 1e300, which gives 1e+300.
QString VelmoraTools::numberText(double value)
{
    if (const auto whole = wholeNumber(value))
        return QString::number(*whole);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

double VelmoraTools::decimal(double value)
{
    // JSON has no notation for infinity or NaN, so those become 0.
    if (!std::isfinite(value))
        return 0;
    // Going through text leaves the double closest to the two-decimal number: 0.333333 becomes
    // 0.33, and the JSON does not show a long tail of digits.
    return QString::asprintf("%.2f", value).toDouble();
}

// Uses the same keys and words that cameraLayout() reads, so the AI can send back what it was
// given. The object stands as the value of `camera` or `default_camera` and has a `camera` key of
// its own inside.
QJsonObject VelmoraTools::layoutJSON(const CameraLayout& layout)
{
    const QString key = QStringLiteral("camera");
    switch (layout.kind()) {
    case CameraLayout::Case::Thirds:
        return { { key,
            layout.side() == CameraLayout::Side::Left ? QStringLiteral("left") : QStringLiteral("right") } };
    case CameraLayout::Case::Circle:
        return { { key, QStringLiteral("circle") }, { QStringLiteral("circle_x"), decimal(layout.centerX()) },
            { QStringLiteral("circle_y"), decimal(layout.centerY()) },
            { QStringLiteral("circle_size"), decimal(layout.diameter()) } };
    case CameraLayout::Case::CameraOnly:
        return { { key, QStringLiteral("camera_only") } };
    case CameraLayout::Case::SlideOnly:
        return { { key, QStringLiteral("slide_only") } };
    }
    // Reached only for a value outside the cases above. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return {};
}

QJsonObject VelmoraTools::slideJSON(const Slide& slide, int index)
{
    // Holds the mode and only the field that belongs to it; a free prompt has neither `script` nor
    // `keywords`.
    QJsonObject prompt;
    switch (slide.prompt.kind()) {
    case SlidePrompt::Case::Script:
        prompt = { { QStringLiteral("mode"), QStringLiteral("script") },
            { QStringLiteral("script"), slide.prompt.text() } };
        break;
    case SlidePrompt::Case::Keywords:
        prompt = { { QStringLiteral("mode"), QStringLiteral("keywords") },
            { QStringLiteral("keywords"), QJsonArray::fromStringList(slide.prompt.keywordList()) } };
        break;
    case SlidePrompt::Case::Free:
        prompt = { { QStringLiteral("mode"), QStringLiteral("free") } };
        break;
    }
    QJsonObject object { { QStringLiteral("index"), index }, { QStringLiteral("slide_id"), uuidText(slide.id) },
        { QStringLiteral("layout"), rawValue(slide.layout) }, { QStringLiteral("heading"), slide.heading },
        { QStringLiteral("points"), QJsonArray::fromStringList(slide.points) }, { QStringLiteral("body"), slide.body },
        { QStringLiteral("prompt"), prompt },
        { QStringLiteral("camera"),
            slide.camera ? layoutJSON(*slide.camera)
                         : QJsonObject { { QStringLiteral("camera"), QStringLiteral("talk") } } } };
    // The key is left out when the slide has no image. An unset camera, in contrast, is written as
    // "talk", the word that cameraLayout() turns back into unset.
    if (slide.image)
        object.insert(QStringLiteral("image"), *slide.image);
    return object;
}

// --- Arguments

std::optional<QStringList> VelmoraTools::strings(const QJsonValue& value)
{
    // Reads a list given either as an array or as one text. No list at all, which includes an
    // absent argument, gives none; an empty list is a real value. apply() depends on the
    // difference: none leaves the points alone, [] clears them.
    QStringList pieces;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& entry : array) {
            // One entry that is not a string rejects the whole list, so the AI's points are not
            // stored with gaps.
            if (!entry.isString())
                return std::nullopt;
            pieces.append(entry.toString());
        }
    } else if (value.isString()) {
        static const QRegularExpression separators(QStringLiteral("[\\n,]"));
        // Only a plain text is split, at commas and line breaks: "Intro, demo" gives two entries.
        // The array entry "Intro, demo" stays one, so an array is the way to keep a comma inside a
        // point.
        pieces = value.toString().split(separators, Qt::SkipEmptyParts);
    } else {
        return std::nullopt;
    }
    QStringList texts;
    for (const QString& piece : std::as_const(pieces)) {
        const QString trimmed = trimmedOfBlanks(piece);
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    return texts;
}

// The result has two levels. A refusal means the word is unknown, while a success holding no
// layout means "talk", to follow the whole talk. Without a readable `camera` the current choice
// comes back unchanged, and the circle numbers are looked at only for "circle".
VelmoraTools::Outcome<std::optional<CameraLayout>> VelmoraTools::cameraLayout(
    const QJsonObject& arguments, const std::optional<CameraLayout>& current)
{
    const std::optional<QString> choice = textOf(arguments, QStringLiteral("camera"));
    if (!choice)
        return current;
    if (*choice == QLatin1String("talk"))
        return std::optional<CameraLayout>();
    if (*choice == QLatin1String("circle")) {
        // Starting from the present circle lets a call change one number: with `circle_x` alone,
        // height and size stay. Coming from another placement, the default circle fills in what
        // was not given.
        const CameraLayout start
            = current && current->kind() == CameraLayout::Case::Circle ? *current : CameraLayout::defaultCircle();
        const double x = numberOf(arguments, QStringLiteral("circle_x")).value_or(start.centerX());
        const double y = numberOf(arguments, QStringLiteral("circle_y")).value_or(start.centerY());
        const double size = numberOf(arguments, QStringLiteral("circle_size")).value_or(start.diameter());
        // Numbers out of range are moved to the nearest limit and not refused: a `circle_x` of 1.4
        // becomes 1, a `circle_size` of 0.05 becomes 0.12.
        return std::optional<CameraLayout>(
            CameraLayout::circle(std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0), std::clamp(size, 0.12, 0.8)));
    }
    if (*choice == QLatin1String("left"))
        return std::optional<CameraLayout>(CameraLayout::thirds(CameraLayout::Side::Left));
    if (*choice == QLatin1String("right"))
        return std::optional<CameraLayout>(CameraLayout::thirds(CameraLayout::Side::Right));
    if (*choice == QLatin1String("camera_only"))
        return std::optional<CameraLayout>(CameraLayout::cameraOnly());
    if (*choice == QLatin1String("slide_only"))
        return std::optional<CameraLayout>(CameraLayout::slideOnly());
    return refusal(QStringLiteral("Unknown camera ") + *choice
        + QStringLiteral(". Valid: talk, circle, left, right, camera_only, slide_only."));
}

// Changes only the fields that were given. They are written one after another, so a refusal over
// the theme can leave the new title already in `talk`. The caller has to pass a copy and store it
// only on success.
VelmoraTools::Outcome<void> VelmoraTools::applyTalkFields(const QJsonObject& arguments, Talk& talk)
{
    if (const std::optional<QString> title = textOf(arguments, QStringLiteral("title"))) {
        const QString trimmed = title->trimmed();
        // A title of nothing but white space is ignored, so a talk keeps the title it has.
        if (!trimmed.isEmpty())
            talk.title = trimmed;
    }
    if (const std::optional<QString> theme = textOf(arguments, QStringLiteral("theme"))) {
        const std::optional<SlideTheme> chosen = fromRawValue<SlideTheme>(*theme);
        if (!chosen)
            return refusal(QStringLiteral("Unknown theme ") + *theme + QStringLiteral(". Valid: ")
                + rawValues<SlideTheme>().join(QStringLiteral(", ")) + QStringLiteral("."));
        talk.theme = *chosen;
    }
    if (arguments.contains(QStringLiteral("camera"))) {
        const auto camera = cameraLayout(arguments, talk.camera);
        if (!camera)
            return camera.forward<void>();
        // An empty choice, from "talk", leaves the placement as it is: a talk always has a camera
        // layout of its own and nothing above it to follow.
        if (*camera)
            talk.camera = **camera;
    }
    return {};
}

// The counterpart of applyTalkFields() for a slide, with the same rule: on a refusal earlier
// fields may already be written, so `slide` must be a copy that can be thrown away.
VelmoraTools::Outcome<void> VelmoraTools::apply(
    const QJsonObject& arguments, Slide& slide, const QString& assetsDirectory)
{
    if (const std::optional<QString> layout = textOf(arguments, QStringLiteral("layout"))) {
        const std::optional<SlideLayout> chosen = fromRawValue<SlideLayout>(*layout);
        if (!chosen)
            return refusal(QStringLiteral("Unknown layout ") + *layout + QStringLiteral(". Valid: ")
                + rawValues<SlideLayout>().join(QStringLiteral(", ")) + QStringLiteral("."));
        slide.layout = *chosen;
    }
    if (const std::optional<QString> heading = textOf(arguments, QStringLiteral("heading")))
        slide.heading = *heading;
    if (const std::optional<QStringList> points = strings(arguments.value(QStringLiteral("points"))))
        slide.points = *points;
    if (const std::optional<QString> body = textOf(arguments, QStringLiteral("body")))
        slide.body = *body;
    if (const std::optional<QString> image = textOf(arguments, QStringLiteral("image"))) {
        // An empty name takes the image off the slide. This case needs no file and is therefore
        // handled before the lookup.
        if (image->isEmpty()) {
            slide.image.reset();
        } else {
            // Only a plain name inside the assets folder: a path or a parent step names no file there.
            const bool present
                = TalkStore::isPlainFileName(*image) && QFileInfo(QDir(assetsDirectory).filePath(*image)).isFile();
            // The name is tested before the disk is asked, so a rejected name never reaches the
            // file system. isFile() is false both for an absent entry and for a folder.
            if (!present)
                return refusal(QStringLiteral("No image ") + *image
                    + QStringLiteral(" in this talk. add_image copies a file in first."));
            slide.image = *image;
        }
    }

    std::optional<QString> mode = textOf(arguments, QStringLiteral("prompt_mode"));
    // A script or keywords sent without a mode imply it. When both are sent the script wins; an
    // explicit `prompt_mode` overrides either.
    if (!mode && arguments.contains(QStringLiteral("script")))
        mode = QStringLiteral("script");
    else if (!mode && arguments.contains(QStringLiteral("keywords")))
        mode = QStringLiteral("keywords");
    if (mode) {
        if (*mode == QLatin1String("script")) {
            // Without a new script the slide's present prompt text is used, so repeating the mode
            // does not force the AI to send the text again.
            const QString script = textOf(arguments, QStringLiteral("script")).value_or(slide.prompt.text());
            // Only the test ignores surrounding white space; the script is stored exactly as it
            // was sent.
            if (script.trimmed().isEmpty())
                return refusal(QStringLiteral("prompt_mode script needs `script` (the spoken text)."));
            slide.prompt = SlidePrompt::script(script);
        } else if (*mode == QLatin1String("keywords")) {
            const QStringList keywords
                = strings(arguments.value(QStringLiteral("keywords"))).value_or(slide.prompt.keywordList());
            // An explicitly empty list is refused as well, because value_or() falls back to the
            // slide's keywords only when no list could be read.
            if (keywords.isEmpty())
                return refusal(QStringLiteral("prompt_mode keywords needs `keywords`."));
            slide.prompt = SlidePrompt::keywords(keywords);
        } else if (*mode == QLatin1String("free")) {
            slide.prompt = SlidePrompt::free();
        } else {
            return refusal(
                QStringLiteral("Unknown prompt_mode ") + *mode + QStringLiteral(". Valid: script, keywords, free."));
        }
    }

    if (arguments.contains(QStringLiteral("camera"))) {
        const auto camera = cameraLayout(arguments, slide.camera);
        if (!camera)
            return camera.forward<void>();
        // Here an empty choice is stored, unlike for the talk: it makes the slide follow the
        // talk's default camera again.
        slide.camera = *camera;
    }
    return {};
}

// Reads a slide position and checks it against the talk. `allowEnd` also admits the place after
// the last slide, which an insertion needs.
VelmoraTools::Outcome<int> VelmoraTools::index(
    const QJsonObject& arguments, const QString& key, const Talk& talk, bool allowEnd)
{
    const std::optional<double> given = numberOf(arguments, key);
    if (!given)
        return refusal(key + QStringLiteral(" is a slide index (0 = first)."));
    // With three slides the highest index is 2, or 3 with `allowEnd`. An empty talk gives -1, so
    // without `allowEnd` each index is refused.
    const qint64 limit = talk.slides.size() - (allowEnd ? 0 : 1);
    const std::optional<qint64> position = wholeNumber(*given);
    if (position && *position >= 0 && *position <= limit)
        return int(*position);
    // The limit is raised to 0 for the message, so an empty talk reads as 0…0 and not as a range
    // ending in -1.
    return refusal(key + QLatin1Char(' ') + numberText(*given) + QStringLiteral(" is outside the talk (0\u2026")
        + QString::number(std::max<qint64>(limit, 0)) + QStringLiteral(")."));
}

} // namespace velmora
