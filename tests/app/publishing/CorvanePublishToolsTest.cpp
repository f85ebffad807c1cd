// ctest-labels: publish-tools
#include "app/publishing/CorvanePublishTools.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/pace/PaceProfile.h"
#include "PrompterCore/stores/TalkStore.h"
#include "app/ai/VelmoraAI.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/talks/TalkLibrary.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/Await.h"
#include "support/FakeCorvaneServer.h"
#include "support/MemorySecretStore.h"
#include "support/MemoryTokenVault.h"
#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/UploadDoubles.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

using Target = VelmoraPublishing::Target;
using Take = TalkFilmMaker::Take;

// SetUp picks the destinations answer by comparing the request's workspace_id with this id and the
// next one, and the tests build their tool arguments from the same constants, so a changed value
// here must be changed in the JSON fixtures too.
const QUuid school = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid club = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
// Resolution must refuse this workspace with the same words as an id the server does not know. The
// destinations route has no answer for it but a 404.
const QUuid readOnlyWorkspace = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid course = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"));
const QUuid module1 = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-0000000000b1"));
const QUuid intro = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-0000000000c1"));
// A lesson of the same course that is not published. Giving it as lesson_id has to fail like a
// malformed id, because a replacement needs a video lesson.
const QUuid draft = QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-0000000000d1"));
// This course and the module below it belong to the other workspace. They are well-formed ids that
// exist, so pairing them with the first workspace tests the membership check and not the parsing.
const QUuid clubCourse = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000a"));
const QUuid clubModule = QUuid::fromString(QStringLiteral("bbbbbbbb-0000-4000-8000-0000000000b1"));

// QUuid prints its hex digits in lower case, and the braces are dropped because the tool arguments
// carry the bare form.
QString lower(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// The form in which ids enter the approval content. It differs from lower() in the hex letters
// alone, so the tests can also send it as an argument to show that ids are read in either case.
QString upper(const QUuid& id)
{
    return lower(id).toUpper();
}

// A file that can't be opened is recorded as a failure and gives empty bytes. EXPECT is used
// because ASSERT needs a function that returns void, so the calling test goes on and fails again
// at its own comparison.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(VELMORA_FIXTURES_DIR "/publishing/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Text that is not a JSON object gives an empty object, which then differs from the expected
// listing.
QJsonObject parsed(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// A set lessonID is what makes a target a replacement; the ids and titles here are the ones
// resolution has to give back, titles included, since the tests compare whole targets.
Target replacingIntro()
{
    return { school, QStringLiteral("Skolan"), course, QStringLiteral("Kursen"), module1, QStringLiteral("Modul 1"),
        intro, QStringLiteral("Introduktion") };
}

// The same workspace, course and module, but with the lesson id cleared, which turns the target
// into a new draft. The title is taken as it is, so callers pass the trimmed text they expect.
Target newDraft(const QString& title)
{
    Target target = replacingIntro();
    target.lessonID.reset();
    target.lessonTitle = title;
    return target;
}

// The text names the course, module and workspace but no lesson, so one string serves both a
// replacement and a new draft. It is expected in the chat answer, as the result of an approval in
// the app and in get_status.
QString startedText()
{
    return QStringLiteral("Started: rendering the film, then sending it to Kursen › Modul 1 (Skolan). get_status "
                          "follows it.");
}

// The list is taken by value so that the coroutine's frame owns its copy. Nothing is awaited, so
// the task finishes without a turn of the event loop.
QCoro::Task<QList<Take>> listed(QList<Take> takes)
{
    co_return takes;
}

// The official MCP client on the link's endpoint, asked one request at a time.
class ClientSession {
public:
    // Starts the node script with the endpoint and the token as arguments, then waits for its
    // first line. The link must be running before this, and the caller has to check `connected`.
    ClientSession(quint16 port, const QString& token)
    {
        // The system environment is the base, so that node keeps its search path and the other
        // settings it was started with; the variable below is added to it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MCP_CLIENT_DIR"), QStringLiteral(VELMORA_MCP_CLIENT_DIR));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("node"),
            { QStringLiteral(VELMORA_FIXTURES_DIR "/ai/mcp-client/session.mjs"),
                QStringLiteral("http://127.0.0.1:%1/mcp").arg(port), token });
        // The script reports its connection before it is asked anything. That line has to be read
        // here, or each later request would get the answer to the one before it. After a timeout
        // the object is empty and `connected` stays false.
        connected = next().value(QStringLiteral("connected")).toBool();
    }
    ~ClientSession()
    {
        m_process.closeWriteChannel();
        // Closing the write channel ends the script's input. The wait keeps this thread's events
        // running, so the link in this process can still serve the client while it shuts down.
        // After 20 seconds the process is killed and waited for, so that QProcess is not destroyed
        // while its child runs.
        if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 20000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Sends one tool call and waits for its answer. The tests read `isError`, `text` and
    // `structured` from the object that comes back.
    QJsonObject call(const QString& name, const QJsonObject& arguments = {})
    {
        return ask(QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("arguments"), arguments } });
    }
    // A request with `list` in place of a name asks for the tool definitions; their order is kept,
    // which the test of the last two tools relies on.
    QJsonArray tools() { return ask({ { QStringLiteral("list"), true } }).value(QStringLiteral("tools")).toArray(); }

    bool connected = false;

private:
    QJsonObject ask(const QJsonObject& request)
    {
        // The exchange is one JSON object per line. The compact form matters: indented JSON would
        // spread a request over several lines, while line breaks inside strings are escaped and do
        // no harm.
        m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        return next();
    }
    // Waits with qWaitFor, which handles events, because the link that must answer lives in this
    // same process; a blocking wait on the client would keep the link from replying. With no
    // answer it records a failure and returns an empty object, so the lookups that follow read as
    // undefined.
    QJsonObject next()
    {
        // Only a guard against a hung client: the answer normally comes at once.
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 60000)) {
            // The script's error output is added to the failure, since a crash in node shows
            // itself here as no more than a missing line.
            ADD_FAILURE() << "no answer from the MCP client: " << m_process.readAllStandardError().toStdString();
            return {};
        }
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

    QProcess m_process;
};

// Builds the publishing service, the AI link and the tools against a fake platform on virtual
// clocks. Tests of the choice of target and take call the tools directly; the others go through
// connect() and speak to the link as a client does. Members are made in the order they are
// declared and later ones hold references to earlier ones, so that order is part of the setup.
class CorvanePublishToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a listening server the requests below would fail for reasons that have nothing
        // to do with the tools, so the test stops here.
        ASSERT_TRUE(server.isListening());
        const QString destinationsPath = FakeCorvaneServer::apiPath(QStringLiteral("destinations"));
        server.route("GET", FakeCorvaneServer::apiPath(QStringLiteral("workspaces")),
            [](const FakeRequest&) { return FakeReply::json(200, fixture(QStringLiteral("server-workspaces.json"))); });
        // The answer depends on the workspace_id in the query. A missing or malformed id parses to
        // a null QUuid, matches neither workspace and gets the 404.
        server.route("GET", destinationsPath, [](const FakeRequest& request) {
            const QUuid asked = QUuid::fromString(request.query().queryItemValue(QStringLiteral("workspace_id")));
            if (asked == school)
                return FakeReply::json(200, fixture(QStringLiteral("server-destinations-skolan.json")));
            if (asked == club)
                return FakeReply::json(200, fixture(QStringLiteral("server-destinations-klubben.json")));
            return FakeReply::json(404, R"({"code": "not_found"})");
        });
        // Writes the film the render step will hand over. The upload test compares these 70,000
        // bytes with what the server puts together from the parts it received.
        writeAll(film.url, QByteArray(70'000, 'v'));
        film.duration = 2;

        await(library.load());
        talk.id = QUuid::createUuid();
        talk.title = QStringLiteral("Mitt föredrag");
        // Both times come from the virtual clock, so they do not depend on when the test runs.
        talk.createdAt = talk.updatedAt = requestClock.now();
        Slide first;
        first.id = QUuid::createUuid();
        first.heading = QStringLiteral("Början");
        talk.slides = { first };
        // The library holds this one talk, and none of the tool calls in the tests names a talk.
        library.add(talk);
        const QDateTime recorded(QDate(2026, 12, 1), QTime(10, 30), Qt::UTC);
        // Newest first: tagning-2 is dated 2 December and tagning-1 the day before. The test for a
        // call without a take expects the first entry, so the order matters. No files are written
        // at these paths, because the render function ignores the take it is given.
        takes = { { dir.file(QStringLiteral("tagning-2.mov")), recorded.addDays(1), 2, std::nullopt },
            { dir.file(QStringLiteral("tagning-1.mov")), recorded, 2, std::nullopt } };

        // The link gets the publishing tools before any client connects, so that they are in the
        // list the client asks for.
        ai.tools().setPublishing(&tools);
        // The stored sign-in is taken up asynchronously. Tests that start earlier could be
        // answered that nobody is signed in, so SetUp waits up to 10 seconds and fails if the
        // state does not come.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return publishing.account().state().kind() == CorvaneAccountState::Kind::SignedIn; }, 10000));
    }

    // The link running on a loopback port with the official client connected to it; none
    // (skipped) without node and the client SDK.
    std::unique_ptr<ClientSession> connect()
    {
        const QString client = QStringLiteral(VELMORA_MCP_CLIENT_DIR);
        // Both node and the installed SDK are looked for before the link is started. A null result
        // tells the test to skip, not to fail.
        if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
            || !QFileInfo::exists(client + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
            return nullptr;
        await(ai.setEnabled(true));
        EXPECT_TRUE(ai.isRunning() && ai.port()) << ai.lastError().value_or(QString()).toStdString();
        // The expectation above has already recorded the failure; returning null keeps the port
        // from being read from an empty optional.
        if (!ai.port())
            return nullptr;
        // The port is read back from the link, since the setup states no more than a preferred
        // one. The token is the one the link accepts, passed on to the client process.
        auto session = std::make_unique<ClientSession>(*ai.port(), await(ai.token()).value());
        EXPECT_TRUE(session->connected);
        return session;
    }

    // Goes straight to the tools without a client, so it needs no node. It passes the fixture's
    // own copy of the talk, which edits made through the library do not reach.
    CorvanePublishTools::Outcome<Target> resolve(const QJsonObject& arguments)
    {
        return await(tools.resolveTarget(arguments, talk));
    }

    // The first call's preview and the confirming call with its hash.
    static QJsonObject confirming(QJsonObject arguments, const QJsonObject& preview)
    {
        // `arguments` is a copy, so a test can hand the same object to both calls. The other
        // arguments must stay as they were previewed: another lesson or take gives other content
        // and so another hash.
        arguments.insert(QStringLiteral("confirmed"), true);
        // If the preview has no hash the value is undefined, and inserting an undefined value
        // leaves the key out.
        arguments.insert(QStringLiteral("content_hash"), preview.value(QStringLiteral("content_hash")));
        return arguments;
    }

    // The four ids of an explicit replacement. A test that wants a new draft has to remove
    // lesson_id before it adds new_lesson_title, because a given lesson wins over a title.
    QJsonObject toIntro() const
    {
        return { { QStringLiteral("workspace_id"), lower(school) }, { QStringLiteral("product_id"), lower(course) },
            { QStringLiteral("module_id"), lower(module1) }, { QStringLiteral("lesson_id"), lower(intro) } };
    }

    // Declared first and so destroyed last: the settings, stores and film below keep their files
    // in this folder.
    TempDir dir;
    VirtualClock requestClock;
    // Uploads run on a clock of their own. A test can move an upload forward while the request
    // clock, which dates the sign-in and holds the film, stands still.
    VirtualClock uploadClock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    CorvaneNetworkSession session { network, requestClock };
    MemoryTokenVault vault;
    // Signed in from the start: the account reads the stored sign-in as it is made.
    const bool signedIn = [this] {
        // Has to run after the vault exists and before `publishing` is made, which the place of
        // this member ensures. The sign-in is dated by the clock the service reads, so its age is
        // zero when the account loads it.
        vault.stored = CorvaneOAuthToken { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 3600,
            QStringLiteral("apps"), requestClock.now() }
                           .toBytes();
        return true;
    }();
    CorvaneTokenRefreshGate gate;
    Settings settings { dir.file(QStringLiteral("defaults.ini")) };
    TalkStore store { dir.file(QStringLiteral("talks.json")), requestClock };
    TalkLibrary library { store, settings, requestClock };
    PaceProfile profile { dir.file(QStringLiteral("pace.json")) };
    MemorySecretStore secrets;
    TempDir runtime;
    TalkFilmMaker::Film film { dir.file(QStringLiteral("film.mp4")), {}, std::nullopt, 2, false };
    // Set to true before a job starts, it keeps that job at the rendering step; the render
    // function reads it when it is called.
    bool holdFilm = false;
    // The service gets the real network session but the fake server's configuration. Opening a URL
    // is answered with true and opens nothing, and rendering is replaced by the function that
    // returns the prepared film.
    VelmoraPublishing publishing { VelmoraPublishing::Services { settings, requestClock, uploadClock,
        server.configuration(), session, vault, gate, [](const QUrl&) { return true; },
        [this](Take, Talk) -> QCoro::Task<TalkFilmMaker::FilmResult> {
            if (holdFilm) {
                // An hour of virtual time. The tests that hold the film do not advance this clock,
                // so the job is still running, and has sent nothing, when they look at it.
                auto holding = requestClock.sleep(std::chrono::hours(1));
                co_await std::move(holding);
            }
            co_return TalkFilmMaker::FilmResult(film);
        } } };
    VelmoraAI ai { [this] {
                      // Starts from the current setup and replaces what must not be shared with an
                      // installed app or another test: the distribution, the runtime folder and
                      // the port.
                      VelmoraAI::Setup setup = VelmoraAI::Setup::current();
                      setup.distribution = Distribution::Direct;
                      setup.runtimeDirectory = runtime.path();
                      // bounded(20000) gives 0 to 19999, so the port lies between 20000 and 39999.
                      // A random choice makes it unlikely that test processes running side by side
                      // ask for the same one.
                      setup.preferredPort = quint16(20000 + QRandomGenerator::global()->bounded(20000));
                      return setup;
                  }(),
        settings, secrets, library, profile, requestClock };
    QList<Take> takes;
    // The function reads `takes` when it is called, so a list changed by a test is seen by the
    // next tool call.
    CorvanePublishTools tools { publishing, ai, [this](const Talk&) { return listed(takes); } };
    Talk talk;
};

} // namespace

// --- Choosing the target and the take

TEST_F(CorvanePublishToolsTest, TargetsComeFromCheckedIdsOrTheRememberedTarget)
{
    const QString noTarget = QStringLiteral("This talk hasn't been sent anywhere yet. Give workspace_id, product_id, "
                                            "module_id and lesson_id or new_lesson_title (corvane_destinations lists "
                                            "them).");
    const QString needLesson
        = QStringLiteral("Give lesson_id (replace a lesson's video) or new_lesson_title (a new draft lesson).");
    const QString notVideoLesson
        = QStringLiteral("lesson_id isn't a video lesson in that module. corvane_destinations lists video_lessons.");
    const QString notInWorkspace
        = QStringLiteral("That course/module isn't in the workspace. Call corvane_destinations.");
    const QString ws = lower(school);
    const QString product = lower(course);
    const QString module = lower(module1);
    // One row per call. `remembered` says whether the talk has an earlier target, and `target`
    // decides which outcome is expected: with a value the resolved target must equal it, without
    // one `refusal` must be the exact text.
    struct Case {
        const char* name;
        bool remembered;
        QJsonObject arguments;
        std::optional<Target> target;
        QString refusal;
    };
    // Shows which source wins. A title alone keeps the remembered place: "  Ny\n" is trimmed to
    // "Ny" and becomes a new draft in the remembered module, while " \t" counts as no title and
    // leaves the remembered lesson. A lesson_id, even null, switches to explicit ids: then the
    // workspace may still come from memory, but the course may not, so a lesson alone is refused
    // for its missing product_id.
    const Case cases[] = {
        { "nothing given, nothing remembered", false, {}, std::nullopt, noTarget },
        { "nothing given: the remembered target", true, {}, replacingIntro(), {} },
        { "a new title over the remembered target", true, { { "new_lesson_title", "  Ny\n" } }, newDraft("Ny"), {} },
        { "a blank title keeps the remembered lesson", true, { { "new_lesson_title", " \t" } }, replacingIntro(), {} },
        { "only a lesson, nothing remembered", false, { { "lesson_id", lower(intro) } }, std::nullopt,
            "workspace_id is required (corvane_destinations lists them)." },
        { "only a lesson: the remembered workspace, no course", true, { { "lesson_id", lower(intro) } }, std::nullopt,
            "product_id is required (corvane_destinations lists the ids)." },
        { "a course id that is no string", false,
            { { "workspace_id", ws }, { "product_id", 5 }, { "module_id", module } }, std::nullopt,
            "product_id is required (corvane_destinations lists the ids)." },
        { "a malformed module id", false, { { "workspace_id", ws }, { "product_id", product }, { "module_id", "m1" } },
            std::nullopt, "module_id is required (corvane_destinations lists the ids)." },
        { "an unknown workspace", false,
            { { "workspace_id", "44444444-4444-4444-8444-444444444444" }, { "product_id", product },
                { "module_id", module } },
            std::nullopt, "No workspace 44444444-4444-4444-8444-444444444444 the creator can publish to." },
        { "a workspace that can receive nothing", false,
            { { "workspace_id", lower(readOnlyWorkspace) }, { "product_id", product }, { "module_id", module } },
            std::nullopt, "No workspace " + upper(readOnlyWorkspace) + " the creator can publish to." },
        { "a course of another workspace", false,
            { { "workspace_id", ws }, { "product_id", lower(clubCourse) }, { "module_id", module } }, std::nullopt,
            notInWorkspace },
        { "a module of another course", false,
            { { "workspace_id", ws }, { "product_id", product }, { "module_id", lower(clubModule) } }, std::nullopt,
            notInWorkspace },
        { "a malformed lesson id wins over a new title", false,
            { { "workspace_id", ws }, { "product_id", product }, { "module_id", module }, { "lesson_id", "intro" },
                { "new_lesson_title", "Ny" } },
            std::nullopt, notVideoLesson },
        { "an unpublished lesson is no video lesson", false,
            { { "workspace_id", ws }, { "product_id", product }, { "module_id", module },
                { "lesson_id", lower(draft) } },
            std::nullopt, notVideoLesson },
        { "explicit ids with a blank title", false,
            { { "workspace_id", ws }, { "product_id", product }, { "module_id", module },
                { "new_lesson_title", "   " } },
            std::nullopt, needLesson },
        { "a null lesson id still chooses the explicit ids", false,
            { { "workspace_id", ws }, { "product_id", product }, { "module_id", module },
                { "lesson_id", QJsonValue::Null } },
            std::nullopt, needLesson },
        { "ids in either case; the lesson wins over a new title", false,
            { { "workspace_id", ws }, { "product_id", upper(course) }, { "module_id", module },
                { "lesson_id", upper(intro) }, { "new_lesson_title", "Ny" } },
            replacingIntro(), {} },
        { "a malformed workspace falls back to the remembered one", true,
            { { "workspace_id", "skolan" }, { "product_id", product }, { "module_id", module },
                { "new_lesson_title", " Ny lektion " } },
            newDraft("Ny lektion"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The remembered target lives in the settings and would carry over from the row before, so
        // each row sets or removes it.
        if (c.remembered)
            publishing.remember(replacingIntro(), talk.id);
        else
            settings.remove(VelmoraPublishing::targetKey(talk.id));
        const auto resolved = resolve(c.arguments);
        if (c.target) {
            ASSERT_TRUE(resolved) << resolved.failure().detail.toStdString();
            EXPECT_EQ(resolved.value(), *c.target);
        } else {
            ASSERT_FALSE(resolved);
            EXPECT_EQ(resolved.failure().detail, c.refusal);
        }
    }
}

TEST_F(CorvanePublishToolsTest, APlatformFailureDuringResolutionIsNamedAsCorvanes)
{
    // The queued reply is used before the standing route from SetUp, and for one request. The ids
    // below are valid, so the refusal can come from nothing but the platform's error.
    server.enqueue("GET", FakeCorvaneServer::apiPath(QStringLiteral("workspaces")),
        FakeReply::json(500, R"({"code": "boom", "message": "Servern krånglar."})"));
    QJsonObject arguments = toIntro();
    const auto resolved = resolve(arguments);
    ASSERT_FALSE(resolved);
    EXPECT_TRUE(resolved.failure().detail.startsWith(QStringLiteral("Corvane: ")))
        << resolved.failure().detail.toStdString();
    // "Corvane: " is 9 characters long, so a longer text proves that a reason follows the prefix.
    EXPECT_GT(resolved.failure().detail.size(), 9);
}

TEST_F(CorvanePublishToolsTest, ATakeIsChosenOnlyAmongTheTalksTakes)
{
    const QString noSuchTake = QStringLiteral("No such take. list_takes shows them.");
    struct Case {
        const char* name;
        QList<Take> listed;
        QJsonValue given;
        std::optional<QString> camera;
        QString refusal;
    };
    // Takes are matched by text, on the whole path or the bare file name. That is why
    // "x/../tagning-1.mov" is refused although it leads to the same file. A value that is no
    // string, such as 1, counts as not given, like the undefined value of a missing key. An empty
    // list is reported before the given name is looked at.
    const Case cases[] = {
        { "none given: the newest", takes, QJsonValue::Undefined, takes[0].camera, {} },
        { "the full path", takes, takes[1].camera, takes[1].camera, {} },
        { "the file name", takes, QStringLiteral("tagning-1.mov"), takes[1].camera, {} },
        { "no string: the newest", takes, 1, takes[0].camera, {} },
        { "the name in another folder", takes, QStringLiteral("/tmp/tagning-1.mov"), std::nullopt, noSuchTake },
        { "a path through the folder", takes, dir.file(QStringLiteral("x/../tagning-1.mov")), std::nullopt,
            noSuchTake },
        { "no takes at all", {}, QStringLiteral("tagning-1.mov"), std::nullopt,
            QStringLiteral("The talk has no recorded takes yet. The person records it first (Föredrag → Spela in).") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = CorvanePublishTools::chooseTake(c.listed, c.given);
        if (c.camera) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(chosen.value().camera, *c.camera);
        } else {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.failure().detail, c.refusal);
        }
    }
}

TEST_F(CorvanePublishToolsTest, ChoicesThatReadAlikeWhenJoinedHaveDifferentHashes)
{
    // The first choice's take path carries what the second choice's lesson title carries, so that
    // the fields joined by "|" read the same.
    const Target other { club, QStringLiteral("Klubben"), clubCourse, QStringLiteral("Klubbkursen"), clubModule,
        QStringLiteral("Träffar"), std::nullopt, QStringLiteral("y") };
    const QString tail = QStringList { upper(club), upper(clubCourse), upper(clubModule), "new:y" }.join('|');
    Take first = takes[0];
    // Joined, the first choice reads: take path, the school's three ids, "new:x" from the path
    // itself, then the club's three ids and "new:y" from its target.
    first.camera = QStringList { takes[0].camera, upper(school), upper(course), upper(module1), "new:x" }.join('|');
    const Target firstTarget = other;
    const Take second = takes[0];
    // The second choice reads the same from other fields: the plain take path, the school's three
    // ids, then "new:" with the title "x|" and the club's ids and "new:y". One would send to the
    // club and the other to the school.
    const Target secondTarget = newDraft(QStringLiteral("x|") + tail);

    const auto joined = [this](const Take& take, const Target& target) {
        return QStringList { "publish", upper(talk.id), TalkMarkdown::serialize(talk), take.camera,
            upper(target.workspaceID), upper(target.productID), upper(target.moduleID),
            target.lessonID ? upper(*target.lessonID) : "new:" + target.lessonTitle }
            .join('|');
    };
    // Proves the premise. If the two joined texts differed, the different hashes below would say
    // nothing about how fields are kept apart.
    ASSERT_EQ(joined(first, firstTarget), joined(second, secondTarget));

    const QString a = CorvanePublishTools::approvalContent(talk, first, firstTarget);
    const QString b = CorvanePublishTools::approvalContent(talk, second, secondTarget);
    EXPECT_NE(VelmoraAI::contentHash(a), VelmoraAI::contentHash(b));
    // Each field stands alone: a lesson replacement ends with its id in upper case, a new draft
    // with "new:" and its title.
    const QJsonArray fields = QJsonDocument::fromJson(b.toUtf8()).array();
    // The fields are the word "publish", the talk's id, its markdown, the take's path, the three
    // ids of the place and the lesson. The index checks below depend on this order.
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields[3].toString(), second.camera);
    EXPECT_EQ(fields[7].toString(), QStringLiteral("new:x|") + tail);
    const QJsonArray replaced
        = QJsonDocument::fromJson(CorvanePublishTools::approvalContent(talk, second, replacingIntro()).toUtf8())
              .array();
    EXPECT_EQ(replaced.last().toString(), upper(intro));
    EXPECT_EQ(replaced.first().toString(), QStringLiteral("publish"));
    EXPECT_EQ(replaced[2].toString(), TalkMarkdown::serialize(talk));
}

// --- Through the running link

TEST_F(CorvanePublishToolsTest, TheClientSeesBothToolsAndTheDestinations)
{
    auto client = connect();
    if (!client)
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");

    const QJsonArray listed = client->tools();
    // The link offers tools of its own too; the two for publishing are expected at the end, so
    // more than two must be listed before they are picked from there.
    ASSERT_GT(listed.size(), 2);
    const QJsonArray expected = QJsonDocument::fromJson(fixture(QStringLiteral("tool-definitions.json"))).array();
    EXPECT_EQ(QJsonArray({ listed[listed.size() - 2], listed.last() }), expected);

    // Gives the listing a talk_last_sent_to to report, which the expected JSON contains.
    publishing.remember(replacingIntro(), talk.id);
    const QJsonObject all = client->call(QStringLiteral("corvane_destinations"));
    ASSERT_FALSE(all.value("isError").toBool()) << all.value("text").toString().toStdString();
    const QJsonObject expectedListing
        = QJsonDocument::fromJson(fixture(QStringLiteral("destinations-listing.json"))).object();
    EXPECT_EQ(all.value("structured").toObject(), expectedListing);
    // The same listing is sent as structured data and as JSON text, and both must agree.
    EXPECT_EQ(parsed(all.value("text").toString()), expectedListing);

    const QJsonObject onlyClub
        = client->call(QStringLiteral("corvane_destinations"), { { "workspace_id", lower(club).toUpper() } });
    const QJsonObject filtered = onlyClub.value("structured").toObject();
    ASSERT_EQ(filtered.value("workspaces").toArray().size(), 1);
    // The filter must leave the workspace's entry unchanged, and the club is the last one in the
    // full listing. The talk's last target is reported whichever workspace is asked for.
    EXPECT_EQ(filtered.value("workspaces").toArray().first(), expectedListing.value("workspaces").toArray().last());
    EXPECT_EQ(filtered.value("talk_last_sent_to"), expectedListing.value("talk_last_sent_to"));
    const QJsonObject none = client->call(
        QStringLiteral("corvane_destinations"), { { "workspace_id", "44444444-4444-4444-8444-444444444444" } });
    // An unknown workspace gives an empty list here, whereas publishing to one is refused.
    EXPECT_EQ(none.value("structured").toObject().value("workspaces").toArray(), QJsonArray());

    // A failing second workspace answers only the failure.
    server.enqueue("GET", FakeCorvaneServer::apiPath(QStringLiteral("destinations")),
        FakeReply::json(200, fixture(QStringLiteral("server-destinations-skolan.json"))));
    // The two queued replies are used in order: the first workspace is answered, the second fails.
    server.enqueue("GET", FakeCorvaneServer::apiPath(QStringLiteral("destinations")),
        FakeReply::json(500, R"({"code": "boom", "message": "Servern krånglar."})"));
    const QJsonObject failed = client->call(QStringLiteral("corvane_destinations"));
    EXPECT_TRUE(failed.value("isError").toBool());
    EXPECT_TRUE(failed.value("text").toString().startsWith(QStringLiteral("Corvane: ")))
        << failed.value("text").toString().toStdString();
    // A default QJsonValue is null, while a missing key reads as undefined, and the two are not
    // equal. So the failed answer has to carry `structured` as null, without the destinations
    // already fetched.
    EXPECT_EQ(failed.value("structured"), QJsonValue());

    // Kept for the end, since nothing after it needs the platform.
    await(publishing.signOut());
    for (const char* name : { "corvane_destinations", "publish_to_corvane" }) {
        SCOPED_TRACE(name);
        const QJsonObject signedOut = client->call(QString::fromLatin1(name), toIntro());
        EXPECT_TRUE(signedOut.value("isError").toBool());
        EXPECT_EQ(signedOut.value("text").toString(), CorvanePublishTools::notSignedInText());
    }
    // A publishing call that is refused for the missing sign-in must not leave a question for the
    // creator in the app.
    EXPECT_FALSE(ai.pending());
}

TEST_F(CorvanePublishToolsTest, ApprovedInTheChatTheFilmReachesThePlatform)
{
    auto client = connect();
    if (!client)
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");
    ai.setAllowsChatApproval(true);
    FakeExportScript script;
    // The platform's answers once the upload is complete. They are set before the job starts, and
    // the second one gives the test a steady 40 % to look at.
    script.afterCompletion = { FakeExportStep::verifying(), FakeExportStep::transcoding(40, 1'000) };
    server.scriptExports({ script });

    const QJsonObject first = client->call(QStringLiteral("publish_to_corvane"), toIntro());
    ASSERT_FALSE(first.value("isError").toBool()) << first.value("text").toString().toStdString();
    const QJsonObject preview = first.value("structured").toObject();
    EXPECT_EQ(preview.value("status").toString(), QStringLiteral("needs_confirmation"));
    EXPECT_EQ(preview.value("action").toString(), QStringLiteral("Skicka \"Mitt föredrag\" till Corvane"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                    .match(preview.value("content_hash").toString())
                    .hasMatch());
    const QString shown = preview.value("preview").toString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Replace the video of the lesson \"Introduktion\" in Kursen › Modul 1 "
                                                "(Skolan) with the film of the take recorded ")))
        << shown.toStdString();
    // The start and the end of the sentence are checked, and the recording time between them is
    // left open.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(", rendered with the slides as they are now."))) << shown.toStdString();
    // The first call asks and starts nothing.
    EXPECT_FALSE(publishing.job());

    const QJsonObject started = client->call(QStringLiteral("publish_to_corvane"), confirming(toIntro(), preview));
    EXPECT_FALSE(started.value("isError").toBool());
    ASSERT_EQ(started.value("text").toString(), startedText());
    // Starting the job also stores its target for the talk, so a later call may leave the ids out.
    EXPECT_EQ(publishing.target(talk.id), replacingIntro());
    EXPECT_FALSE(ai.pending()) << "approved in the chat, it no longer waits in the app";

    // Held while the platform transcodes at 40 %.
    runUntil(uploadClock,
        [this] { return !publishing.job() || publishing.job()->finished || publishing.job()->fraction == 0.4; });
    // The wait above also ends when the job is gone or finished; this makes sure it stopped at 40
    // % of a running job.
    ASSERT_TRUE(publishing.isPublishing());
    const QJsonObject status = client->call(QStringLiteral("get_status")).value("structured").toObject();
    EXPECT_EQ(status.value("busy").toString(), QStringLiteral("publish"));
    const QJsonObject summary = status.value("publish").toObject();
    EXPECT_EQ(summary.value("progress").toDouble(), 0.4);
    EXPECT_EQ(summary.value("talk").toString(), QStringLiteral("Mitt föredrag"));
    EXPECT_EQ(summary.value("lesson").toString(), QStringLiteral("Kursen › Modul 1 › Introduktion"));
    EXPECT_EQ(summary.value("status").toString(), publishing.job()->status);
    EXPECT_FALSE(summary.value("finished").toBool());

    ASSERT_EQ(server.exportIDs().size(), 1);
    // The parts the server received must add up to the film, byte for byte.
    EXPECT_EQ(server.reassembled(server.exportIDs().first()), readAll(film.url));
}

TEST_F(CorvanePublishToolsTest, WithChatApprovalOffTheCreatorApprovesInTheApp)
{
    auto client = connect();
    if (!client)
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");
    // The job that starts after the approval stays at rendering, so its state does not change
    // while the checks below read it.
    holdFilm = true;
    QJsonObject arguments = toIntro();
    // lesson_id must go, because a given lesson wins over a new title and the call would then ask
    // to replace the video.
    arguments.remove(QStringLiteral("lesson_id"));
    arguments.insert(QStringLiteral("new_lesson_title"), QStringLiteral("Ny lektion"));
    arguments.insert(QStringLiteral("take"), QStringLiteral("tagning-1.mov"));

    const QJsonObject preview
        = client->call(QStringLiteral("publish_to_corvane"), arguments).value("structured").toObject();
    EXPECT_EQ(preview.value("how").toString(),
        QStringLiteral("The creator approves in the app (the question is shown there). Approval in the chat is "
                       "switched off."));
    EXPECT_TRUE(preview.value("preview").toString().startsWith(
        QStringLiteral("Create a new draft lesson \"Ny lektion\" in Kursen › Modul 1 (Skolan)")));
    // The hash is right and the call is still refused, since the setting does not let the chat
    // confirm. The refusal leaves the question waiting in the app.
    const QJsonObject refused = client->call(QStringLiteral("publish_to_corvane"), confirming(arguments, preview));
    EXPECT_TRUE(refused.value("isError").toBool());
    EXPECT_EQ(refused.value("text").toString(),
        QStringLiteral("Approval in the chat is switched off in Velmora's settings. The creator approves in the app "
                       "instead (the question is shown there)."));
    EXPECT_FALSE(publishing.job());
    ASSERT_TRUE(ai.pending());
    // The creator reads the question in Swedish, while the preview for the client is in English.
    EXPECT_TRUE(ai.pending()->detail.startsWith(
        QStringLiteral("Din AI vill skapa en ny utkastlektion \"Ny lektion\" i Kursen › Modul 1 (Skolan) med filmen "
                       "från tagningen ")));

    // Approving in the app runs the publishing that was previewed, with no further call from the
    // client.
    await(ai.approvePending());
    EXPECT_EQ(ai.lastApprovedResult(), std::optional<QString>(startedText()));
    ASSERT_TRUE(publishing.isPublishing());
    EXPECT_EQ(publishing.job()->target, newDraft(QStringLiteral("Ny lektion")));
    EXPECT_EQ(publishing.target(talk.id), newDraft(QStringLiteral("Ny lektion")));
    const QJsonObject status = client->call(QStringLiteral("get_status")).value("structured").toObject();
    EXPECT_EQ(status.value("busy").toString(), QStringLiteral("publish"));
    // The client made no call that started the job, so get_status is where it learns of the
    // approval and its result.
    EXPECT_EQ(status.value("last_approved_in_app").toString(), startedText());
    // While the film is being rendered the key is left out; it is not sent as 0.
    EXPECT_FALSE(status.value("publish").toObject().contains("progress"));
}

TEST_F(CorvanePublishToolsTest, AnEditedSlideOrARunningJobStopsTheApproval)
{
    auto client = connect();
    if (!client)
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");
    ai.setAllowsChatApproval(true);
    // Also keeps the job started further down running until the test ends.
    holdFilm = true;

    // A slide edited between the preview and the confirming call.
    const QJsonObject preview
        = client->call(QStringLiteral("publish_to_corvane"), toIntro()).value("structured").toObject();
    // A changed copy of the library's talk. The fixture's `talk` keeps the old heading, so later
    // steps that need the new content use `edited`.
    Talk edited = *library.talk(talk.id);
    edited.slides[0].heading = QStringLiteral("Ändrad");
    library.commit(edited);
    // The content is built again from the talk as it now stands. With the heading "Ändrad" it
    // gives another hash than the one sent, so the call returns a new preview in place of a start.
    const QJsonObject changed = client->call(QStringLiteral("publish_to_corvane"), confirming(toIntro(), preview));
    EXPECT_TRUE(changed.value("isError").toBool());
    EXPECT_TRUE(changed.value("text").toString().startsWith(
        QStringLiteral("The content changed since the preview (content_hash differs). Look at the new preview below "
                       "and ask again.\nReplace the video of the lesson \"Introduktion\"")))
        << changed.value("text").toString().toStdString();
    EXPECT_FALSE(publishing.job());

    // A job started elsewhere after the preview: neither the chat nor the app approval starts
    // another or touches the remembered target.
    publishing.remember(replacingIntro(), talk.id);
    QJsonObject newLesson = toIntro();
    newLesson.remove(QStringLiteral("lesson_id"));
    newLesson.insert(QStringLiteral("new_lesson_title"), QStringLiteral("Ny"));
    // Previewed after the edit, so its hash stays valid and the running job is the one thing left
    // to stop the confirmation.
    const QJsonObject again
        = client->call(QStringLiteral("publish_to_corvane"), newLesson).value("structured").toObject();
    ASSERT_EQ(again.value("status").toString(), QStringLiteral("needs_confirmation"));
    const Target elsewhere = newDraft(QStringLiteral("Från arket"));
    // Starts a job on the service itself, past the tools. This does not store its target, which is
    // why the remembered one can be checked at the end.
    ASSERT_TRUE(publishing.publish(edited, takes[1].camera, elsewhere));

    const QJsonObject busy = client->call(QStringLiteral("publish_to_corvane"), confirming(newLesson, again));
    EXPECT_TRUE(busy.value("isError").toBool());
    EXPECT_EQ(busy.value("text").toString(), CorvanePublishTools::alreadyRunningText());
    // The busy answer does not use up the question, so the creator can still approve it in the app
    // and must meet the same refusal.
    ASSERT_TRUE(ai.pending());
    await(ai.approvePending());
    EXPECT_EQ(ai.lastApprovedResult(), std::optional<QString>(CorvanePublishTools::alreadyRunningText()));
    // Neither the refused target "Ny" nor the running job's target has replaced the remembered
    // one.
    EXPECT_EQ(publishing.target(talk.id), replacingIntro());
    ASSERT_TRUE(publishing.job());
    EXPECT_EQ(publishing.job()->target, elsewhere);
}
