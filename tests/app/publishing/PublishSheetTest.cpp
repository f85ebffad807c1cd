// ctest-labels: publish-ui
#include "app/publishing/PublishSheet.h"

#include "app/platform/CorvaneL10n.h"
#include "app/platform/CorvaneLanguage.h"
#include "app/platform/CorvaneNetworkSession.h"
#include "app/platform/CorvaneOAuthToken.h"
#include "app/publishing/CorvaneSettingsView.h"
#include "app/publishing/VelmoraPublishing.h"
#include "app/theme/ThemeText.h"
#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/FakeCorvaneServer.h"
#include "support/FakeSignInBrowser.h"
#include "support/MemoryTokenVault.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/ThemeGrab.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

using Face = PublishSheet::Face;
using Target = VelmoraPublishing::Target;

// Writes n in decimal, padded with zeros to the twelve digits of the last group: id(11) ends in
// 000000000011. Fixed ids let the server's answers and the expectations name the same things.
QUuid id(int n)
{
    return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Each kind has its own range: workspaces from 1, courses from 11, modules from 21, lessons from
// 31. Workspace B's content uses 41 to 43, and the tests use 98 and 99 for things that no answer
// contains.
const QUuid workspaceA = id(1);
const QUuid workspaceB = id(2);
const QUuid course1 = id(11);
const QUuid course2 = id(12);
const QUuid module1 = id(21);
const QUuid module2 = id(22);
const QUuid module3 = id(23);
const QUuid lesson1 = id(31);
const QUuid lesson2 = id(32);

// The id as it stands in the JSON answers, without the braces that QUuid writes by default.
QString body(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Course 1 (published): module 1 with lesson 1 (published) and lesson 2, module 2 without
// lessons; course 2 (a draft): module 3. Workspace B's course is "B-kursen".
QByteArray destinationsOf(const QUuid& workspace)
{
    QString json;
    // The ids go in through one arg() call with many arguments, which fills %1 to %8 in a single
    // pass. Some keys are left out on purpose of the shape: modules 2 and 3 have no
    // "video_lessons", so the client must read a missing list as no lessons.
    if (workspace == workspaceA) {
        json = QStringLiteral(R"({"version": 1, "workspace": {"id": "%1", "slug": "a", "name": "Skolan"},
            "capabilities": {}, "courses": [
            {"id": "%2", "title": "Filmkursen", "published": true, "modules": [
                {"id": "%3", "title": "Början", "video_lessons": [
                    {"id": "%4", "title": "Välkommen", "published": true},
                    {"id": "%5", "title": "Nästa steg", "published": false}]},
                {"id": "%6", "title": "Tom modul"}]},
            {"id": "%7", "title": "Utkastkursen", "published": false, "modules": [{"id": "%8", "title": "Enda"}]}]})")
                   .arg(body(workspace), body(course1), body(module1), body(lesson1), body(lesson2), body(module2),
                       body(course2), body(module3));
    } else {
        // Any id other than workspace A's gets this answer, so a request with a missing or wrong
        // id shows up as "B-kursen". The lesson has no "published" key, unlike those of workspace
        // A.
        json = QStringLiteral(R"({"version": 1, "workspace": {"id": "%1", "slug": "b", "name": "Andra"},
            "capabilities": {}, "courses": [{"id": "%2", "title": "B-kursen", "published": true, "modules": [
                {"id": "%3", "title": "B-modul", "video_lessons": [{"id": "%4", "title": "B-lektion"}]}]}]})")
                   .arg(body(workspace), body(id(41)), body(id(42)), body(id(43)));
    }
    return json.toUtf8();
}

// Names go into the JSON without escaping, so they must hold no quotes or backslashes. An empty
// list gives "workspaces": [], which is the answer behind the sheet's NoWorkspace face.
QByteArray workspacesJson(const QList<std::pair<QUuid, QString>>& workspaces)
{
    QStringList entries;
    for (const auto& [uuid, name] : workspaces)
        entries.append(QStringLiteral(R"({"id": "%1", "name": "%2", "capabilities": {"course_draft_lesson": true}})")
                           .arg(body(uuid), name));
    return QStringLiteral(R"({"version": 1, "workspaces": [%1]})").arg(entries.join(u',')).toUtf8();
}

// The platform's own text of a cancelled sign-in, in the language the client speaks here.
QString cancelledText()
{
    return CorvaneL10n::t(QStringLiteral("corvane.connect.cancelled"), CorvaneLanguage::current());
}

// Looks through all descendants for one with this object name that is also a T. A missing one is
// recorded with its name, and null is returned; the callers use the result directly, so the name
// and type must match the widget.
template<typename T> T* child(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Writes a picture for people to look at. The check covers that the file could be written; the
// picture is not compared with another one.
void save(QWidget& widget, const QString& folder, const QString& name)
{
    QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/") + folder);
    // Laid out as it is drawn on screen.
    QCoreApplication::processEvents();
    EXPECT_TRUE(grabImage(widget).save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/") + folder + "/" + name + ".png"));
}

// Runs the real publishing object and widgets against a fake server, browser and token vault. The
// order matters: signedIn() if the test needs an account, then make(), then open(). Two virtual
// clocks keep time still, one for the account and network and one for films, while waits on the
// event loop run in real time.
class PublishUiTest : public ::testing::Test {
protected:
    // Both slides have a script, which makes the sheet promise subtitles from the manuscript; a
    // test that wants the other hint changes a slide.
    PublishUiTest()
    {
        talk.id = QUuid::createUuid();
        talk.title = QStringLiteral("Mitt föredrag");
        Slide slide;
        slide.id = QUuid::createUuid();
        slide.prompt = SlidePrompt::script(QStringLiteral("Hej."));
        talk.slides = { slide, slide };
        // The two slides are copies of one, so the second needs an id of its own.
        talk.slides[1].id = QUuid::createUuid();
        // The handler reads the member when a request comes, so a test can change the workspaces
        // after make() and the next load sees it.
        server.route("GET", FakeCorvaneServer::apiPath(QStringLiteral("workspaces")),
            [this](const FakeRequest&) { return FakeReply::json(200, workspaces); });
        // Answers for the workspace named in the query. A workspace with no entry in delays gets
        // 0, since operator[] adds a zero for a new key.
        server.route("GET", FakeCorvaneServer::apiPath(QStringLiteral("destinations")), [this](const FakeRequest& r) {
            const QUuid workspace = QUuid::fromString(r.query().queryItemValue(QStringLiteral("workspace_id")));
            FakeReply reply = FakeReply::json(200, destinationsOf(workspace));
            reply.delayMs = delays[workspace];
            return reply;
        });
    }

    ~PublishUiTest() override
    {
        // The sheet goes before the publishing object it was built on.
        sheet.reset();
        // A film still being made comes back and is dropped.
        if (publishing)
            publishing->cancel();
        // Wakes each film that still sleeps, so its coroutine ends while the fixture's members are
        // alive. The cancel above comes first, so the result belongs to a job that is already
        // over.
        while (filmClock.pendingCount() > 0)
            filmClock.runNext();
        // Lets events that the ended films have posted run before the members are destroyed.
        QCoreApplication::processEvents();
    }

    // Has to come before make(), which reads the vault to decide whether to wait for a signed-in
    // account. The token is stamped with the virtual clock's time, which is also the time the
    // services see.
    void signedIn()
    {
        const CorvaneOAuthToken token { QStringLiteral("a0"), QStringLiteral("r0"), QStringLiteral("Bearer"), 3600,
            QStringLiteral("apps"), clock.now() };
        vault.stored = token.toBytes();
    }

    // Builds the publishing object from the fakes and returns once a stored account is signed in.
    // Without a stored token it returns at once, and the sheet starts on its sign-in face.
    VelmoraPublishing& make()
    {
        // The same virtual clock fills both clock places. The film maker at the end is a
        // stand-alone coroutine function on filmClock.
        VelmoraPublishing::Services services { settings, clock, clock, server.configuration(), session, vault, gate,
            browser.opener(), [this](TalkFilmMaker::Take, Talk) -> QCoro::Task<TalkFilmMaker::FilmResult> {
                // Films are made slowly here: the sheet only starts the job.
                auto holding = filmClock.sleep(std::chrono::hours(1));
                // No test moves filmClock, so a started job stays at making the film until the
                // destructor wakes it. That keeps the progress face still while it is checked.
                co_await std::move(holding);
                co_return TalkFilmMaker::FilmResult::failure(TalkFilmError::RenderFailed, "not made");
            } };
        publishing = std::make_unique<VelmoraPublishing>(std::move(services));
        // The account settles from the stored sign-in.
        if (vault.stored) {
            // An EXPECT, because ASSERT needs a function that returns nothing and this one returns
            // a reference.
            EXPECT_TRUE(QTest::qWaitFor(
                [this] { return publishing->account().state().kind() == CorvaneAccountState::Kind::SignedIn; }, 5000));
        }
        return *publishing;
    }

    // Needs make() first. It replaces the sheet from an earlier call, so references to that one
    // are no longer valid afterwards. The helpers below look in the newest sheet.
    PublishSheet& open(const Talk& shown)
    {
        sheet = std::make_unique<PublishSheet>(*publishing, shown, QStringLiteral("/takes/tagning-1.mov"));
        sheet->show();
        return *sheet;
    }
    PublishSheet& open() { return open(talk); }

    // Runs the event loop until the face appears, for at most ten seconds. A failed ASSERT leaves
    // this helper and not the calling test, so the test goes on and its later checks may fail as
    // well.
    void waitFor(PublishSheet& on, Face face)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return on.face() == face; }, 10000)) << int(on.face());
        // Handles what is still queued after the face changed, before the test looks at the
        // widgets.
        QCoreApplication::processEvents();
    }

    QAbstractButton* sendButton() { return child<QAbstractButton>(*sheet, "sendButton"); }
    QComboBox* picker(const char* name) { return child<QComboBox>(*sheet, name); }
    // With nothing selected the data is empty and this gives a null id, so a test that expects no
    // choice looks at currentIndex() instead.
    QUuid chosen(const char* name) { return picker(name)->currentData().toUuid(); }
    // QLineEdit sends textEdited for a user's typing but not for setText(), so the signal is sent
    // by hand to make the sheet react as it does to typing.
    void typeTitle(const QString& text)
    {
        QLineEdit* field = child<QLineEdit>(*sheet, "titleField");
        field->setText(text);
        emit field->textEdited(text);
    }
    QString text(const char* name) { return child<ThemeText>(*sheet, name)->text(); }
    // Asks whether the widget would be visible if the sheet is, so hidden parents inside the sheet
    // count and the window's own state does not. A name that is not found also gives false.
    bool shown(const char* name)
    {
        QWidget* widget = sheet->findChild<QWidget*>(QLatin1String(name));
        return widget && widget->isVisibleTo(sheet.get());
    }

    // Members are destroyed in reverse order, so the sheet and the publishing object at the end go
    // before the clocks, server, session and vault handed to them. The browser and the session are
    // also built from members above them. Keep that order when adding one.
    TempDir dir;
    VirtualClock clock;
    // Apart from clock, so that waking the films does not move the time of the account and the
    // network.
    VirtualClock filmClock;
    QNetworkAccessManager network;
    FakeCorvaneServer server;
    FakeSignInBrowser browser { server };
    CorvaneNetworkSession session { network, clock };
    MemoryTokenVault vault;
    CorvaneTokenRefreshGate gate;
    Settings settings { dir.file(QStringLiteral("defaults.ini")) };
    // One workspace by default, which hides the workspace row; tests that need the row put in two.
    QByteArray workspaces = workspacesJson({ { workspaceA, QStringLiteral("Skolan") } });
    // Milliseconds that the destinations answer of a workspace is held back.
    std::map<QUuid, int> delays;
    Talk talk;
    std::unique_ptr<VelmoraPublishing> publishing;
    std::unique_ptr<PublishSheet> sheet;
};

} // namespace

TEST_F(PublishUiTest, theSheetSignsInThenLoadsTheFormWithTheFirstChoices)
{
    // Nothing is in the vault, so the account starts signed out.
    make();
    PublishSheet& shownSheet = open();
    EXPECT_EQ(shownSheet.face(), Face::SignIn);
    EXPECT_FALSE(shown("signInError"));
    save(shownSheet, "publish-sheet", "sign-in");

    // The browser never comes back: the sheet waits, and its cancel ends the sign-in.
    browser.follows = false;
    child<QAbstractButton>(shownSheet, "signInButton")->click();
    // The sign-in starts asynchronously; the cancel button is looked for once the account has a
    // sign-in under way.
    ASSERT_TRUE(QTest::qWaitFor([this] { return publishing->account().oauth() != nullptr; }, 5000));
    EXPECT_TRUE(shown("cancelSignInButton"));
    EXPECT_FALSE(shown("signInButton"));
    save(shownSheet, "publish-sheet", "signing-in");
    child<QAbstractButton>(shownSheet, "cancelSignInButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("signInError"); }, 5000));
    // A cancel by the user is shown through the same line as an error, with the platform's own
    // wording.
    EXPECT_EQ(text("signInError"), cancelledText());
    EXPECT_TRUE(shown("signInButton"));
    save(shownSheet, "publish-sheet", "sign-in-error");

    browser.follows = true;
    // The same sheet must be able to sign in after a cancelled try, and go on to load the form
    // without another click.
    child<QAbstractButton>(shownSheet, "signInButton")->click();
    waitFor(shownSheet, Face::Destinations);
    // One workspace: no workspace row, and it is the chosen one.
    EXPECT_FALSE(picker("workspacePicker")->isVisibleTo(&shownSheet));
    EXPECT_EQ(chosen("coursePicker"), course1);
    EXPECT_EQ(chosen("modulePicker"), module1);
    // Course 2 has "published": false, which gives it the draft suffix in the list.
    EXPECT_EQ(picker("coursePicker")->itemText(1), "Utkastkursen (utkast)");
    EXPECT_TRUE(child<QRadioButton>(shownSheet, "newLessonOption")->isChecked());
    // The title field starts with the talk's own title, so a new lesson can be sent without
    // typing.
    EXPECT_EQ(child<QLineEdit>(shownSheet, "titleField")->text(), talk.title);
    EXPECT_EQ(text("subtitleHint"), "Undertexter: från ditt manus, med rätt stavning.");
    EXPECT_EQ(sendButton()->text(), "Skapa lektionen");
    EXPECT_TRUE(sendButton()->isEnabled());
    save(shownSheet, "publish-sheet", "form-new-lesson");

    // Switching to the replace option shows the module's first lesson chosen.
    child<QRadioButton>(shownSheet, "replaceVideoOption")->click();
    EXPECT_EQ(chosen("lessonPicker"), lesson1);
    // The suffix comes from lesson 1's "published": true, as does the hint checked next.
    EXPECT_EQ(picker("lessonPicker")->itemText(0), "Välkommen · publicerad");
    EXPECT_TRUE(shown("publishedHint"));
    EXPECT_EQ(sendButton()->text(), "Byt video");
    save(shownSheet, "publish-sheet", "form-replace");
}

TEST_F(PublishUiTest, aRememberedTargetChoosesWhatStillExists)
{
    signedIn();
    // Two workspaces, so that the workspace row is visible in each case.
    workspaces = workspacesJson({ { workspaceA, QStringLiteral("Skolan") }, { workspaceB, QStringLiteral("Andra") } });
    VelmoraPublishing& made = make();
    // Leaves the names empty, so a remembered target has to be found again by its ids.
    const auto target = [](QUuid workspace, QUuid course, QUuid module, std::optional<QUuid> lesson) {
        return Target { workspace, {}, course, {}, module, {}, lesson, {} };
    };
    // What is remembered, and what the form should show for it. The lesson is the one selected in
    // the picker, which can be set even when replace is false.
    struct Case {
        const char* name;
        std::optional<Target> remembered;
        QUuid workspace;
        QUuid course;
        QUuid module;
        bool replace;
        std::optional<QUuid> lesson;
    };
    // Each level is looked up by itself. A lost lesson, id(99), keeps its course and module but
    // goes back to the new-lesson option, with lesson 1 selected in the picker. A lost workspace,
    // id(98), falls back to workspace A, where course 2 and module 3 still exist and are kept;
    // module 3 has no lessons, so the picker has no selection.
    const Case cases[] = {
        { "nothing remembered", std::nullopt, workspaceA, course1, module1, false, lesson1 },
        { "a lesson that still exists", target(workspaceA, course1, module1, lesson2), workspaceA, course1, module1,
            true, lesson2 },
        { "a new lesson", target(workspaceB, id(41), id(42), std::nullopt), workspaceB, id(41), id(42), false, id(43) },
        { "a lesson that is gone", target(workspaceA, course1, module1, id(99)), workspaceA, course1, module1, false,
            lesson1 },
        { "a workspace that is gone", target(id(98), course2, module3, std::nullopt), workspaceA, course2, module3,
            false, std::nullopt },
    };
    // The cases share one publishing object, which keeps what it remembers for the talk. The case
    // with nothing remembered must therefore be first; each later one overwrites the target before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remembered)
            made.remember(*c.remembered, talk.id);
        // A new sheet for each case, since the remembered target is applied when the form loads.
        PublishSheet& shownSheet = open();
        waitFor(shownSheet, Face::Destinations);
        EXPECT_TRUE(picker("workspacePicker")->isVisibleTo(&shownSheet));
        EXPECT_EQ(chosen("workspacePicker"), c.workspace);
        EXPECT_EQ(chosen("coursePicker"), c.course);
        EXPECT_EQ(chosen("modulePicker"), c.module);
        EXPECT_EQ(child<QRadioButton>(shownSheet, "replaceVideoOption")->isChecked(), c.replace);
        EXPECT_EQ(sendButton()->text(), c.replace ? "Byt video" : "Skapa lektionen");
        // The index tells an empty picker from a selected lesson, which the id alone would give as
        // null.
        EXPECT_EQ(picker("lessonPicker")->currentIndex() >= 0 ? std::optional(chosen("lessonPicker")) : std::nullopt,
            c.lesson);
        if (c.replace)
            save(shownSheet, "publish-sheet", "form-remembered-lesson");
    }
}

TEST_F(PublishUiTest, theSendButtonNeedsATitleOrALessonAndSendBuildsTheTarget)
{
    signedIn();
    VelmoraPublishing& made = make();
    PublishSheet& shownSheet = open();
    waitFor(shownSheet, Face::Destinations);

    // A title to type and whether the form may then be sent.
    struct Case {
        QString title;
        bool enabled;
    };
    // Titles of nothing but white space, tabs and line ends included, do not count. The last one
    // is good despite its outer spaces, and stays in the field for the steps below.
    const Case cases[]
        = { { "", false }, { "   \t", false }, { "\n\n", false }, { " \r\n ", false }, { "  Ny titel ", true } };
    for (const Case& c : cases) {
        typeTitle(c.title);
        EXPECT_EQ(sendButton()->isEnabled(), c.enabled) << c.title.toStdString();
        // No job is running here, so the button and canSend() must agree; they part when another
        // talk's job is running.
        EXPECT_EQ(shownSheet.canSend(), c.enabled);
    }

    // A course change chooses its first module; replacing in a module without lessons cannot send.
    picker("coursePicker")->setCurrentIndex(1);
    EXPECT_EQ(chosen("modulePicker"), module3);
    picker("coursePicker")->setCurrentIndex(0);
    // Index 1 is module 2, which has no lessons, so there is nothing to replace.
    picker("modulePicker")->setCurrentIndex(1);
    child<QRadioButton>(shownSheet, "replaceVideoOption")->click();
    EXPECT_EQ(picker("lessonPicker")->currentIndex(), -1);
    EXPECT_FALSE(sendButton()->isEnabled());
    // A module change keeps the lesson only when it belongs to the module.
    picker("modulePicker")->setCurrentIndex(0);
    // Index 1 is lesson 2 of module 1. Selecting it makes the form sendable again, whatever the
    // title is.
    picker("lessonPicker")->setCurrentIndex(1);
    EXPECT_EQ(chosen("lessonPicker"), lesson2);
    EXPECT_TRUE(sendButton()->isEnabled());
    child<QRadioButton>(shownSheet, "newLessonOption")->click();
    EXPECT_EQ(child<QLineEdit>(shownSheet, "titleField")->text(), "  Ny titel ") << "the title stays across switches";

    sendButton()->click();
    // The target carries the names from the server's answer beside the ids, and no lesson id,
    // since a new one is to be made. The title is passed on with its outer spaces; the blank check
    // does not trim what is sent.
    const Target sent { workspaceA, QStringLiteral("Skolan"), course1, QStringLiteral("Filmkursen"), module1,
        QStringLiteral("Början"), std::nullopt, QStringLiteral("  Ny titel ") };
    // Sending also remembers the target for this talk, which is what brings the choices back after
    // a retry.
    EXPECT_EQ(made.target(talk.id), sent);
    // An ASSERT, because the next line reads through the job.
    ASSERT_TRUE(made.job());
    EXPECT_EQ(made.job()->target, sent);
    EXPECT_EQ(shownSheet.face(), Face::Progress);
    // Three spaces before the title: one from the separator and two from the title itself.
    EXPECT_EQ(text("destinationLine"), "Filmkursen › Början ›   Ny titel ");
    // The film sleeps on filmClock, so the job stays at this first step.
    EXPECT_EQ(text("statusLine"), "Skapar filmen …");
    EXPECT_EQ(child<QAbstractButton>(shownSheet, "progressLeftButton")->text(), "Avbryt sändningen");
    EXPECT_EQ(child<QAbstractButton>(shownSheet, "progressRightButton")->text(), "Stäng");
    save(shownSheet, "publish-sheet", "progress");

    // The cancel shows at once, without waiting for the film. The two buttons stay the same
    // widgets and change their texts and tasks: the left one goes from cancel to retry, the right
    // one from close to done.
    child<QAbstractButton>(shownSheet, "progressLeftButton")->click();
    EXPECT_EQ(text("statusLine"), "Avbruten.");
    EXPECT_EQ(child<QAbstractButton>(shownSheet, "progressLeftButton")->text(), "Försök igen");
    EXPECT_EQ(child<QAbstractButton>(shownSheet, "progressRightButton")->text(), "Klar");
    save(shownSheet, "publish-sheet", "progress-cancelled");

    // "Försök igen" returns to the form with the same choices.
    child<QAbstractButton>(shownSheet, "progressLeftButton")->click();
    EXPECT_FALSE(made.job());
    EXPECT_EQ(shownSheet.face(), Face::Destinations);
    EXPECT_EQ(child<QLineEdit>(shownSheet, "titleField")->text(), "  Ny titel ");
}

// One job runs at a time. The sheet of another talk may be filled in meanwhile, but sending from
// it must change neither the job nor what that talk remembers.
TEST_F(PublishUiTest, anotherTalksRunningJobKeepsTheFormAndTheRememberedTarget)
{
    signedIn();
    VelmoraPublishing& made = make();
    Talk other = talk;
    other.id = QUuid::createUuid();
    // One slide with keywords is enough to lose the subtitles from the manuscript, though the
    // first slide still has its script.
    other.slides[1].prompt = SlidePrompt::keywords({ QStringLiteral("ord") });
    const Target before { workspaceA, QStringLiteral("Skolan"), course1, QStringLiteral("Filmkursen"), module1,
        QStringLiteral("Början"), lesson1, QStringLiteral("Välkommen") };
    // Remembered under the other talk's id, while the job below belongs to the first talk. The
    // same target serves both, so the checks at the end compare the talk ids to tell them apart.
    made.remember(before, other.id);
    ASSERT_TRUE(made.publish(talk, QStringLiteral("/takes/a.mov"), before));

    PublishSheet& shownSheet = open(other);
    waitFor(shownSheet, Face::Destinations);
    EXPECT_EQ(text("subtitleHint"), "Undertexter: Corvane skapar dem (vissa slides har stödord eller inget manus).");
    EXPECT_TRUE(shown("busyNotice"));
    // canSend() judges the form's choices alone, while the button also waits for the running job.
    EXPECT_TRUE(shownSheet.canSend());
    EXPECT_FALSE(sendButton()->isEnabled());
    save(shownSheet, "publish-sheet", "form-other-job-running");
    // Moves the form away from the remembered lesson. Had a send gone through, the stored target
    // would now be a new lesson and differ from before.
    child<QRadioButton>(shownSheet, "newLessonOption")->click();
    sendButton()->click();
    // A click on a disabled button does nothing in Qt, so send() is also called directly to reach
    // its own check for a running job.
    shownSheet.send();
    EXPECT_EQ(made.target(other.id), before);
    EXPECT_EQ(made.job()->talkID, talk.id);

    // The sheet of the running job's talk shows its progress at once.
    PublishSheet& jobSheet = open(talk);
    EXPECT_EQ(jobSheet.face(), Face::Progress);
}

TEST_F(PublishUiTest, aLateAnswerForThePreviousWorkspaceIsDropped)
{
    signedIn();
    workspaces = workspacesJson({ { workspaceA, QStringLiteral("Skolan") }, { workspaceB, QStringLiteral("Andra") } });
    make();
    PublishSheet& shownSheet = open();
    waitFor(shownSheet, Face::Destinations);
    // Collects each answer with whether the sheet took it. Connected after the first load, so that
    // one is not counted among the two expected below.
    std::vector<std::pair<QUuid, bool>> answers;
    QObject::connect(&shownSheet, &PublishSheet::destinationsAnswered,
        [&answers](const QUuid& workspace, bool applied) { answers.emplace_back(workspace, applied); });

    // Workspace B answers slowly; A is chosen again before it does.
    delays[workspaceB] = 400;
    // Each change asks for the destinations anew, so the two lines give two requests.
    picker("workspacePicker")->setCurrentIndex(1);
    picker("workspacePicker")->setCurrentIndex(0);
    ASSERT_TRUE(QTest::qWaitFor([&answers] { return answers.size() == 2; }, 10000));
    // Whichever answer comes first, only the chosen workspace's is taken.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers, (std::vector { std::pair(workspaceA, true), std::pair(workspaceB, false) }));
    EXPECT_EQ(chosen("workspacePicker"), workspaceA);
    EXPECT_EQ(chosen("coursePicker"), course1);
    // Workspace A has two courses and B one, so the count shows that B's list neither replaced nor
    // joined A's.
    EXPECT_EQ(picker("coursePicker")->count(), 2);
}

TEST_F(PublishUiTest, failedAndEmptyLoadsSayWhyAndTryAgain)
{
    signedIn();
    make();
    // A queued answer is used up before the route set in the constructor, so the first load fails
    // and the retry gets the normal answer.
    server.enqueue("GET", FakeCorvaneServer::apiPath(QStringLiteral("destinations")),
        FakeReply::json(500, R"({"code": "boom", "message": "Servern krånglar."})"));
    PublishSheet& failing = open();
    waitFor(failing, Face::LoadError);
    // The text comes from "message" in the server's answer, not from the status or the code.
    EXPECT_EQ(text("loadError"), "Servern krånglar.");
    save(failing, "publish-sheet", "load-error");
    child<QAbstractButton>(failing, "retryLoadButton")->click();
    waitFor(failing, Face::Destinations);
    // The retry repeats just the step that failed: the workspaces are asked for once, the
    // destinations twice.
    EXPECT_EQ(server.count("GET", FakeCorvaneServer::apiPath(QStringLiteral("workspaces"))), 1);
    EXPECT_EQ(server.count("GET", FakeCorvaneServer::apiPath(QStringLiteral("destinations"))), 2);

    // The account is still signed in, so a new sheet goes straight to loading and meets the empty
    // list.
    workspaces = workspacesJson({});
    PublishSheet& empty = open();
    waitFor(empty, Face::NoWorkspace);
    save(empty, "publish-sheet", "no-workspace");
}

// --- The account pane ----------------------------------------------------------------------------

TEST_F(PublishUiTest, theAccountPaneFollowsTheAccount)
{
    using PaneFace = CorvaneSettingsView::Face;
    make();
    // Built on the publishing object alone, with no sheet open. As a local it is gone before the
    // fixture takes that object down.
    CorvaneSettingsView pane(*publishing);
    pane.show();
    // The same question as shown() in the fixture, asked of the pane instead of the sheet.
    const auto paneShows = [&pane](const char* name) {
        QWidget* widget = pane.findChild<QWidget*>(QLatin1String(name));
        return widget && widget->isVisibleTo(&pane);
    };
    EXPECT_EQ(pane.face(), PaneFace::SignedOut);
    EXPECT_TRUE(paneShows("signedOutFace"));
    EXPECT_FALSE(paneShows("accountError"));
    save(pane, "account-pane", "signed-out");

    browser.follows = false;
    child<QAbstractButton>(pane, "signInButton")->click();
    // Waits for the sign-in to be under way, since the click returns before that.
    ASSERT_TRUE(QTest::qWaitFor([this] { return publishing->account().oauth() != nullptr; }, 5000));
    EXPECT_EQ(pane.face(), PaneFace::Waiting);
    EXPECT_TRUE(paneShows("waitingFace"));
    EXPECT_FALSE(paneShows("signedOutFace"));
    save(pane, "account-pane", "waiting");
    child<QAbstractButton>(pane, "cancelButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.face() == PaneFace::SignedOut; }, 5000));
    EXPECT_TRUE(paneShows("accountError"));
    // The pane and the sheet must show the same words for a cancelled sign-in.
    EXPECT_EQ(child<ThemeText>(pane, "accountError")->text(), cancelledText());
    save(pane, "account-pane", "signed-out-error");

    // A new try from the error state has to end signed in.
    browser.follows = true;
    child<QAbstractButton>(pane, "signInButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.face() == PaneFace::SignedIn; }, 5000));
    EXPECT_TRUE(paneShows("signedInFace"));
    EXPECT_FALSE(paneShows("signedInNotice"));
    // This sign-in gives no name to show, so the text is empty and must not be filled with a
    // placeholder.
    EXPECT_EQ(pane.signedInAs(), "");
    save(pane, "account-pane", "signed-in");

    // A sign-out that the server does not confirm leaves a notice above the sign-in button.
    server.enqueue("POST", QStringLiteral("/oauth/revoke"), FakeReply::json(503, R"({"error": "unavailable"})"));
    server.enqueue("POST", QStringLiteral("/oauth/revoke"), FakeReply::json(503, R"({"error": "unavailable"})"));
    child<QAbstractButton>(pane, "signOutButton")->click();
    // The server's refusal does not keep the account signed in here: the pane still ends signed
    // out, with a notice in place of an error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.face() == PaneFace::SignedOut; }, 10000));
    EXPECT_FALSE(paneShows("accountError"));
    EXPECT_TRUE(paneShows("signedOutNotice"));
    const QString notice = child<ThemeText>(pane, "signedOutNotice")->text();
    EXPECT_EQ(notice, publishing->account().lastNoticeText());
    // Compares the first three words of the platform's text. The "-" fills its argument and would
    // differ from the real reason, so the rest is left out of the comparison.
    EXPECT_TRUE(notice.startsWith(
        CorvaneL10n::t(QStringLiteral("corvane.disconnect.local_only"), CorvaneLanguage::current(), QStringLiteral("-"))
            .section(u' ', 0, 2)))
        << notice.toStdString();
    save(pane, "account-pane", "signed-out-notice");
}
