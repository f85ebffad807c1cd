// ctest-labels: surfaces
#include "AppModelFixture.h"

#include "app/prompter/HardwareKeyMonitor.h"
#include "app/prompter/OverlayPanel.h"
#include "app/prompter/RiggPrompterView.h"
#include "app/shell/OverlayControllerDisplay.h"
#include "app/shell/RiggControllerDisplay.h"

#include "PrompterCore/remote/RemoteListener.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QVBoxLayout>

using namespace velmora;
using namespace velmora::test;

namespace {

// Drives an AppModel through its panel, rig, studio, key and remote paths and checks which
// prompter is shown or steered in each situation. PrompterSurfacesTest seeds two scripts and folds
// the model and its display doubles into one SurfaceState that a table row can be compared with.
// RemoteCommandsTest puts a loopback listener behind the same model, and RealSurfacesTest swaps
// the doubles for the real controllers. Stops, rebuilds and releases finish through the event
// loop, so tests flush events before reading state. Saves and timeouts follow the fixture's clock,
// advanced by hand; waitMs bounds waits in real time.
constexpr int waitMs = 5000;

// Every log line of the process while it lives, as "category: text".
class LogCapture {
public:
    // One capture may live at a time: a second would store handle() itself as the previous
    // handler, and the next log line would then call itself without end.
    LogCapture()
    {
        // Held until the constructor ends. A thread that logs right after the handler is installed
        // waits in handle() for this lock, and so finds s_previous already set.
        const QMutexLocker lock(&s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts the earlier handler back. The captured lines stay in the static list until the next
    // capture clears them.
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    // The number of lines that hold `part`.
    qsizetype count(const QString& part) const
    {
        // The handler runs on whichever thread logs, so reading the list needs the lock as well. A
        // line that holds the text twice still counts once.
        const QMutexLocker lock(&s_mutex);
        return std::count_if(
            s_lines.cbegin(), s_lines.cend(), [&](const QString& line) { return line.contains(part); });
    }
    // Waits until more than `earlier` lines hold `part`.
    bool waitFor(const QString& part, qsizetype earlier = 0) const
    {
        // The wait runs the event loop between its checks, so the code that should log gets its
        // turn. Pass a count taken beforehand as `earlier` when the same text may already have
        // been logged.
        return QTest::qWaitFor([&] { return count(part) > earlier; }, waitMs);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            // The inner block ends the lock before the earlier handler is called, so slow output
            // there does not hold up a thread that counts lines.
            const QMutexLocker lock(&s_mutex);
            // Of the severities, just critical leaves a mark, so expected texts must include it: a
            // critical line of corvane.velmora.remote starts with "corvane.velmora.remote:
            // critical: ", another one of that category with "corvane.velmora.remote: " and its
            // text.
            s_lines << QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ")
                    + (type == QtCriticalMsg ? QStringLiteral("critical: ") : QString()) + text;
        }
        if (s_previous)
            s_previous(type, context, text);
    }

    // Static because Qt takes a plain function as message handler, with no pointer to an object
    // that could hold this state.
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Which prompter something is, for readable tables.
enum class Who { None, Own, Studio, Other };

// The switch has no default, so a compiler can point at an enumerator that was added without a
// name; the last return covers values outside the enumeration.
const char* nameOf(Who who)
{
    switch (who) {
    case Who::None:
        return "none";
    case Who::Own:
        return "own";
    case Who::Studio:
        return "studio";
    case Who::Other:
        return "other";
    }
    return "?";
}

// What the panel and the rig show and which prompter commands reach.
struct SurfaceState {
    bool visible = false;
    // None while the panel is hidden, even if the display double still remembers a prompter.
    Who panel = Who::None;
    // True while the model holds its own prompter, whether or not a panel shows it.
    bool ownKept = false;
    Who active = Who::None;
    // The rig's source, which can differ from the active prompter.
    Who rig = Who::None;

    // Compares member by member, so one EXPECT_EQ covers a whole table row.
    bool operator==(const SurfaceState&) const = default;
};

// Lives in the type's own namespace, where GoogleTest finds it by argument lookup; a failed row
// then prints names instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SurfaceState& s)
{
    return os << "{visible " << s.visible << ", panel " << nameOf(s.panel) << ", own kept " << s.ownKept << ", active "
              << nameOf(s.active) << ", rig " << nameOf(s.rig) << "}";
}

// The tests edit the model's selected script but look the studio up by `shown`, so they rely on
// `shown` being the selected one after load().
class PrompterSurfacesTest : public AppModelFixture {
protected:
    PrompterSurfacesTest()
    {
        // The two scripts are members with initialisers, so they exist before this body runs.
        // Seeding comes first so that load() finds them.
        seed({ shown, other });
        load();
    }

    // Tells prompters apart by address alone. The null check must come first: with no own
    // prompter, a null argument would equal model->prompter() and count as Own.
    Who whoIs(const PrompterModel* prompter) const
    {
        if (!prompter)
            return Who::None;
        if (prompter == model->prompter())
            return Who::Own;
        if (prompter == &studio().prompter())
            return Who::Studio;
        // Neither of the two current prompters, for example one that has since been replaced.
        return Who::Other;
    }

    SurfaceState state() const
    {
        // Checks the model's flags against the doubles on each call, so a row also fails when the
        // two drift apart while the model's own answer looks right.
        EXPECT_EQ(model->overlayVisible(), overlay.visible) << "the model and its panel disagree";
        EXPECT_EQ(model->riggVisible(), rig.shown);
        // The doubles' pointers are read just while their surface is shown, so one left over from
        // an earlier display does not count.
        return SurfaceState { model->overlayVisible(), overlay.visible ? whoIs(overlay.shown) : Who::None,
            model->prompter() != nullptr, whoIs(model->activePrompter()), rig.shown ? whoIs(rig.source) : Who::None };
    }

    ScriptStudio& studio() const { return model->studio(shown); }

    // Lets every stop task finish and release what it stopped.
    static void settleTasks()
    {
        // The order matters: the first call lets pending tasks run on and post their deletions,
        // the second carries those out. processEvents() alone leaves deferred deletes waiting.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Saves an edit of the shown script, as the editor does, and waits for the save.
    void edit(const std::function<void(Script&)>& change)
    {
        // Works on a copy of the selection. A failed ASSERT here leaves this helper, not the
        // calling test.
        std::optional<Script> edited = model->selectedScript();
        ASSERT_TRUE(edited);
        change(*edited);
        model->setSelectedScript(edited);
        // The save is due once saveDelay has passed on the fixture's clock. advance() takes
        // seconds, so a count in nanoseconds is divided by 1e9: 1500000000 becomes 1.5.
        advance(AppModel::saveDelay.count() / 1e9);
    }

    // Six words, so that jump(3) lands inside the text.
    const Script shown = script(QStringLiteral("Visas"), QStringLiteral("ett två tre fyra fem sex"));
    const Script other = script(QStringLiteral("Annat"), QStringLiteral("sju åtta"));
    const ScreenInfo rigScreen { QStringLiteral("HDMI-1"), QStringLiteral("Rigg"), QRect(1920, 0, 1280, 720) };
};

} // namespace

// The panel's states: the own prompter, a studio's prompter, hidden with or without the own
// prompter kept, and the rig mirroring the own prompter before the active one.
TEST_F(PrompterSurfacesTest, ThePanelAndTheRigShowTheRightPrompter)
{
    using Steps = std::function<void()>;
    // Run anew in each row, on whatever state the row has built up so far.
    const auto editor = [&] { model->showOverlayForEditor(PrompterWindowLayout::CameraStrip); };
    const auto studioPanel = [&] { model->showOverlay(studio().prompter(), PrompterWindowLayout::CameraStrip); };
    const auto rigOn = [&] { model->showRigg(rigScreen); };
    // Commas inside a step run its calls from left to right. The expected values are visible,
    // panel, own kept, active and rig. In the row with a kept own prompter, { false, None, true,
    // Studio, Own } means: no panel, the own prompter still held, commands going to the studio,
    // and the rig nevertheless showing the own one.
    const struct {
        const char* what;
        Steps steps;
        SurfaceState expected;
    } cases[] = {
        { "the editor's panel", editor, { true, Who::Own, true, Who::Own, Who::None } },
        { "the editor's panel again", [&] { editor(), editor(); }, { true, Who::Own, true, Who::Own, Who::None } },
        { "a studio's prompter drops the own one", [&] { editor(), studioPanel(); },
            { true, Who::Studio, false, Who::Studio, Who::None } },
        { "hideOverlay drops the own prompter", [&] { editor(), model->hideOverlay(); },
            { false, Who::None, false, Who::None, Who::None } },
        { "hideOverlayPanel keeps it", [&] { editor(), model->hideOverlayPanel(); },
            { false, Who::None, true, Who::Own, Who::None } },
        { "the user closes the own prompter's panel", [&] { editor(), overlay.close(); },
            { false, Who::None, false, Who::None, Who::None } },
        { "the user closes a studio's panel", [&] { studioPanel(), overlay.close(); },
            { false, Who::None, false, Who::Studio, Who::None } },
        { "hideOverlay leaves a studio's prompter active", [&] { studioPanel(), model->hideOverlay(); },
            { false, Who::None, false, Who::Studio, Who::None } },
        { "the editor's panel after a studio's", [&] { studioPanel(), editor(); },
            { true, Who::Own, true, Who::Own, Who::None } },
        { "the rig mirrors a kept own prompter before the active one",
            [&] { editor(), model->hideOverlayPanel(), model->setActivePrompter(&studio().prompter()), rigOn(); },
            { false, Who::None, true, Who::Studio, Who::Own } },
        { "the rig mirrors the active studio prompter", [&] { studioPanel(), rigOn(); },
            { true, Who::Studio, false, Who::Studio, Who::Studio } },
        { "no rig without a prompter", rigOn, { false, Who::None, false, Who::None, Who::None } },
        { "the rig closed", [&] { editor(), rigOn(), model->hideRigg(); },
            { true, Who::Own, true, Who::Own, Who::None } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes every row back to no surface and no prompter. Clearing the active prompter is a
        // step of its own because hideOverlay() leaves a studio's prompter active, and settling
        // keeps one row's stop tasks out of the next.
        model->hideOverlay();
        model->hideRigg();
        model->setActivePrompter(nullptr);
        settleTasks();
        c.steps();
        // Lets what the steps queued take effect before the state is compared.
        settleTasks();
        EXPECT_EQ(state(), c.expected);
    }
}

// A kept own prompter runs on; one that is dropped is stopped first.
TEST_F(PrompterSurfacesTest, AHiddenOwnPrompterRunsOnUntilItIsDropped)
{
    model->showOverlayForEditor(PrompterWindowLayout::Large);
    // Turns null when the prompter is destroyed, which is how the test sees both that it is kept
    // and that it is released.
    QPointer<PrompterModel> own = model->prompter();
    // Starting is a coroutine; without waiting for it, running() could still be false below.
    QCoro::waitFor(own->start());
    model->hideOverlayPanel();
    // Had hiding the panel scheduled the prompter's deletion, it would happen here and the next
    // check would fail.
    settleTasks();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->running());
    EXPECT_EQ(model->activePrompter(), own);

    model->showOverlayForEditor(PrompterWindowLayout::Large);
    EXPECT_EQ(model->prompter(), own) << "the unchanged script's prompter is reused, running";
    EXPECT_TRUE(own->running());
    // Showing a studio's prompter makes the model drop its own. The stop may take several turns of
    // the event loop, hence a wait and not a single settle.
    model->showOverlay(studio().prompter(), PrompterWindowLayout::Large);
    EXPECT_TRUE(QTest::qWaitFor([&] { return own.isNull(); }, waitMs)) << "stopped and released";
}

// A saved change of the body or the language rebuilds the panel's own prompter in the old one's
// mode, pace, appearance and mirroring, from the top, and starts it when the old one ran; the rig
// follows on its display. A new title alone keeps the prompter.
TEST_F(PrompterSurfacesTest, TheEditorsPanelFollowsASavedChangeOfTheText)
{
    // `running` says whether the old prompter is started before the edit, and so whether the one
    // afterwards must run; `rebuilt` says whether the edit must bring a different object.
    const struct {
        const char* what;
        std::function<void(Script&)> change;
        bool running;
        bool rebuilt;
    } cases[] = {
        { "a new body while running", [](Script& s) { s.body += QStringLiteral(" sju"); }, true, true },
        { "a new language while paused", [](Script& s) { s.languageOverride = QStringLiteral("en"); }, false, true },
        { "a new title", [](Script& s) { s.title += QStringLiteral("!"); }, true, false },
    };
    // The rows build on each other: nothing undoes an edit, so the title row works on the longer
    // body and the English override left by the first two.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model->showOverlayForEditor(PrompterWindowLayout::Large);
        model->showRigg(rigScreen);
        // Just its address is used after the edit, since a rebuild may have released the object by
        // then.
        PrompterModel* const old = model->prompter();
        ASSERT_NE(old, nullptr);
        // These values differ from the ones given to the studio's prompter further down, so a
        // mix-up of the two shows.
        old->setMode(PromptMode::Manual);
        old->setWpm(171);
        old->setFontSize(47);
        old->setMirrored(true);
        old->jump(3);
        // Must not be negative: a fresh prompter reports -1, and only a real position lets the
        // last checks tell a restart from a kept prompter.
        const qsizetype position = old->currentTokenIndex();
        ASSERT_GE(position, 0);
        if (c.running)
            QCoro::waitFor(old->start());
        // Another prompter stores other playback values since: the new one must take the old one's.
        studio().prompter().setMode(PromptMode::Wpm);
        // A replacement that took its pace from the stored values would come up with 120 and fail
        // the check for 171.
        studio().prompter().setWpm(120);

        edit(c.change);
        settleTasks();
        PrompterModel* const fresh = model->prompter();
        ASSERT_NE(fresh, nullptr);
        // Works both ways: the text rows must give a new object, the title row must keep the old
        // one.
        EXPECT_EQ(fresh != old, c.rebuilt);
        EXPECT_EQ(fresh->script().body, model->selectedScript()->body);
        EXPECT_EQ(fresh->script().languageOverride, model->selectedScript()->languageOverride);
        EXPECT_EQ(fresh->mode(), PromptMode::Manual);
        EXPECT_EQ(fresh->wpm(), 171);
        EXPECT_EQ(fresh->fontSize(), 47);
        EXPECT_TRUE(fresh->mirrored());
        // A replacement is started asynchronously, so its running state may lag behind the save.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fresh->running() == c.running; }, waitMs));
        // A rebuilt prompter reports -1, while the title row must still stand where jump(3) left
        // it.
        EXPECT_EQ(fresh->currentTokenIndex(), c.rebuilt ? -1 : position) << "a new prompter starts at the top";
        EXPECT_EQ(model->activePrompter(), fresh);
        EXPECT_EQ(overlay.shown, fresh);
        EXPECT_EQ(overlay.currentLayout(), PrompterWindowLayout::Large);
        EXPECT_EQ(rig.source, fresh);
        EXPECT_EQ(rig.screen, rigScreen);
        // Stopped and awaited before the surfaces go, so the next row does not start with a
        // prompter still running.
        QCoro::waitFor(fresh->stop());
        model->hideOverlay();
        model->hideRigg();
        settleTasks();
    }
}

// With its prompter in the panel and on the rig while it is visible, a studio's new prompter
// takes their place; while it records, the studio stays as it is.
TEST_F(PrompterSurfacesTest, AVisibleStudioHandsItsNewPrompterToThePanelAndTheRig)
{
    ScriptStudio& s = studio();
    // The handover depends on the studio being the visible one, so it is set before the edit, as
    // are the panel and the rig that are to follow.
    model->setVisibleStudio(&s);
    model->setActivePrompter(&s.prompter());
    model->showOverlay(s.prompter(), PrompterWindowLayout::Fullscreen);
    model->showRigg(rigScreen);
    // Kept for comparing addresses; the prompter behind it may be gone after the edit.
    PrompterModel* const before = &s.prompter();

    edit([](Script& script) { script.body += QStringLiteral(" sju"); });
    PrompterModel* const after = &s.prompter();
    ASSERT_NE(after, before);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(state(), (SurfaceState { true, Who::Studio, false, Who::Studio, Who::Studio }));
    // The latest layout the double was given: the new prompter must arrive in the same layout as
    // the old.
    EXPECT_EQ(overlay.layouts.back(), PrompterWindowLayout::Fullscreen);
    EXPECT_EQ(rig.screen, rigScreen);

    auto* fake = studios.front().data();
    // Set after the first handover, so the second half differs from the first in the recording.
    fake->recording = true;
    std::optional<Script> edited = model->selectedScript();
    edited->body += QStringLiteral(" åtta");
    // Asking for the studio with a changed script still gives the same studio: it is found by
    // which script it is, not by its text.
    EXPECT_EQ(&model->studio(*edited), fake);
    // Delivers whatever the lookup may have queued, so that the checks below prove that nothing
    // was replaced rather than that it had not happened yet.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(&s.prompter(), after) << "no rebase while recording";
    EXPECT_NE(fake->script.body, edited->body);
}

namespace {

// The model in a direct build with a remote listener on loopback, and a client that talks to it.
class RemoteCommandsTest : public PrompterSurfacesTest {
protected:
    // The base class has already built and loaded a model without this listener; it is replaced
    // here. The new one is not loaded yet, so each test calls load() itself. The bus address is
    // set first so that it is in place before a listener advertises itself.
    RemoteCommandsTest()
    {
        // No DNS-SD daemon can be reached: advertising fails.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.file(QStringLiteral("no-bus")).toUtf8());
        rebuild(Distribution::Direct);
    }

    // Takes the listener address and the computer name from the members when the model calls its
    // factories, so a test sets them before calling this.
    void rebuild(Distribution distribution)
    {
        // Cleared first because a model that makes no listener would otherwise leave a pointer
        // into the old one.
        listener = nullptr;
        // The new model is complete before the assignment destroys the old one, so both exist for
        // a moment.
        model = std::make_unique<AppModel>(AppModel::Services { clock, store, paceProfile, overlay, rig, screens,
            makePrompter, makeStudio, nullptr, nullptr, distribution,
            [this] {
                // Counts the factory's calls, which shows whether a second load() makes another
                // listener.
                ++listenersMade;
                auto made = std::make_unique<RemoteListener>(clock);
                made->setListenAddress(listenAddress);
                // Noted before ownership passes to the model; the pointer is good for as long as
                // the model keeps the listener.
                listener = made.get();
                return made;
            },
            [this] { return computerName; } });
    }

    // The caller must hold on to the returned socket, since destroying it closes the connection.
    std::unique_ptr<QTcpSocket> connectClient(const QHostAddress& from = QHostAddress::LocalHost)
    {
        auto socket = std::make_unique<QTcpSocket>();
        if (from != QHostAddress(QHostAddress::LocalHost)) {
            EXPECT_TRUE(socket->bind(from));
        }
        socket->connectToHost(QHostAddress::LocalHost, listener->port());
        // The system completes the connection before the listener has accepted it, so success here
        // does not mean that the listener knows the client; tests wait for connectionCount() or a
        // question.
        EXPECT_TRUE(socket->waitForConnected(waitMs));
        return socket;
    }

    // Ends the command with a newline and pushes it out. The listener handles it when events run
    // later, so callers wait for its effect.
    static void send(QTcpSocket& socket, const char* line)
    {
        socket.write(line);
        socket.write("\n");
        EXPECT_TRUE(socket.waitForBytesWritten(waitMs));
    }

    // The question on screen, once one is there.
    std::optional<AppModel::UserAlert> waitForQuestion()
    {
        // Waiting runs the event loop, which the listener needs to accept the client and the model
        // to ask. The alert is tested for presence before it is read.
        if (QTest::qWaitFor([&] { return model->activeAlert() && model->activeAlert()->isQuestion(); }, waitMs))
            return model->activeAlert();
        return std::nullopt;
    }

    static bool waitForClosed(QTcpSocket& socket)
    {
        // Events must run for the client's socket to notice that the other end has closed.
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
    }

    // Built after the base class but before this constructor's body, so it misses the first
    // model's log and catches that of the rebuilt one.
    LogCapture log;
    QHostAddress listenAddress { QHostAddress::LocalHost };
    QString computerName = QStringLiteral("Studiodatorn");
    // Not owned. Null until the model calls the factory, and it stays null in a build that has no
    // listener.
    RemoteListener* listener = nullptr;
    int listenersMade = 0;
};

} // namespace

// A "faster" from an approved remote reaches the active prompter while the panel, the rig or a
// studio is visible; otherwise it is logged and dropped, also when a prompter is active.
TEST_F(RemoteCommandsTest, ARemoteCommandReachesTheActivePrompterOnlyWhileASurfaceIsShown)
{
    load();
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(listener->isListening());
    auto client = connectClient();
    const std::optional<AppModel::UserAlert> question = waitForQuestion();
    ASSERT_TRUE(question);
    // Approval goes by address, so the client that is already connected can send commands from
    // here on.
    model->answerAlert(question->id, true);
    ASSERT_TRUE(listener->isApproved(QHostAddress::LocalHost));

    PrompterModel& studioPrompter = studio().prompter();
    // Set once and not per row, so the pace adds up: the rig row takes 140 to 150 and the visible
    // studio 150 to 160. That is why the checks compare with the value before the command.
    studioPrompter.setWpm(140);
    // At most one of the two flags is true in a row; with neither, the command must be dropped.
    const struct {
        const char* what;
        std::function<void()> show;
        bool reachesStudio;
        bool reachesOwn;
    } cases[] = {
        { "the editor alone, nothing active", [] {}, false, false },
        { "a studio prompter active, no surface", [&] { model->setActivePrompter(&studioPrompter); }, false, false },
        { "the floating panel", [&] { model->showOverlayForEditor(PrompterWindowLayout::CameraStrip); }, false, true },
        { "the rig alone",
            [&] {
                model->setActivePrompter(&studioPrompter);
                model->showRigg(rigScreen);
            },
            true, false },
        { "a visible studio",
            [&] {
                model->setActivePrompter(&studioPrompter);
                model->setVisibleStudio(&studio());
            },
            true, false },
    };
    // Must match the model's log text to the letter, dash included.
    const QString droppedLine = QStringLiteral("fjärrkommando faster ignorerat — ingen prompteryta aktiv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes all three kinds of surface and the active prompter, any of which could let the
        // next row's command through.
        model->hideOverlay();
        model->hideRigg();
        model->setVisibleStudio(nullptr);
        model->setActivePrompter(nullptr);
        c.show();
        // Read after the row's step, which may have created it; null in the rows that do not open
        // the editor's panel.
        PrompterModel* const own = model->prompter();
        const double studioBefore = studioPrompter.wpm();
        const double ownBefore = own ? own->wpm() : 0;
        // Earlier rows leave the same line in the log: the first row brings the count to 1, so the
        // second must wait for 2.
        const qsizetype droppedBefore = log.count(droppedLine);
        send(*client, "faster");
        // Commands are handled in order, one at a time: once this one is seen, it is done.
        if (!c.reachesStudio && !c.reachesOwn) {
            // A dropped command changes no prompter, so the log line is the sign that it has been
            // handled and that the paces can be compared.
            ASSERT_TRUE(log.waitFor(droppedLine, droppedBefore));
        } else {
            // The own prompter is dereferenced just in the row that expects it to be reached, and
            // that row has created it.
            PrompterModel& reached = c.reachesStudio ? studioPrompter : *own;
            const double before = c.reachesStudio ? studioBefore : ownBefore;
            ASSERT_TRUE(QTest::qWaitFor([&] { return reached.wpm() == before + 10; }, waitMs));
            EXPECT_EQ(log.count(droppedLine), droppedBefore);
        }
        // Also catches a command that reached the wrong prompter, or both.
        EXPECT_EQ(studioPrompter.wpm(), studioBefore + (c.reachesStudio ? 10 : 0));
        if (own) {
            EXPECT_EQ(own->wpm(), ownBefore + (c.reachesOwn ? 10 : 0));
        }
    }
}

// Every address is asked about once, one question at a time; the answer is honoured, and no
// answer within the listener's idle timeout, or a dismissed question, is a no.
TEST_F(RemoteCommandsTest, EachAddressIsAskedOnceAndItsAnswerHonoured)
{
    load();
    // Connected before the first client, so that it counts the first question too.
    QSignalSpy alerts(model.get(), &AppModel::activeAlertChanged);
    auto first = connectClient();
    auto second = connectClient();
    const std::optional<AppModel::UserAlert> question = waitForQuestion();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->message.contains(QStringLiteral("127.0.0.1"))) << question->message.toStdString();
    EXPECT_EQ(question->acceptLabel, QStringLiteral("Tillåt"));
    EXPECT_EQ(question->refuseLabel, QStringLiteral("Neka"));
    // Without this wait the count of one could hold merely because the second connection had not
    // arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 2; }, waitMs));
    EXPECT_EQ(alerts.count(), 1) << "one question for both connections of the address";

    // A second address waits behind the first question; a plain alert covers a question, which
    // comes back once the alert is dismissed.
    auto fromTwo = connectClient(QHostAddress(QStringLiteral("127.0.0.2")));
    // The second address must be known to the listener before the next line can show that its
    // question is held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener->connectionCount() == 3; }, waitMs));
    EXPECT_EQ(model->activeAlert()->id, question->id);
    // Clearing a plain alert brings the covered question back; the same call on a question itself,
    // further down, counts as a refusal.
    model->setActiveAlert(AppModel::UserAlert::make(QStringLiteral("Annat"), QStringLiteral("Något annat")));
    model->setActiveAlert(std::nullopt);
    ASSERT_TRUE(model->activeAlert());
    EXPECT_EQ(model->activeAlert()->id, question->id);

    // No: its connections close and it is never asked again.
    model->answerAlert(question->id, false);
    EXPECT_TRUE(waitForClosed(*first));
    EXPECT_TRUE(waitForClosed(*second));
    EXPECT_FALSE(listener->isApproved(QHostAddress::LocalHost));
    // Read without waiting for it: the refusal must already have brought up the next address's
    // question.
    const std::optional<AppModel::UserAlert> secondQuestion = model->activeAlert();
    ASSERT_TRUE(secondQuestion && secondQuestion->isQuestion());
    EXPECT_TRUE(secondQuestion->message.contains(QStringLiteral("127.0.0.2")));
    auto again = connectClient();
    // A refused address can still connect at the TCP level; the refusal shows in the listener
    // closing the connection.
    EXPECT_TRUE(waitForClosed(*again));
    EXPECT_EQ(model->activeAlert()->id, secondQuestion->id);

    // A question dismissed without an answer is a no.
    model->setActiveAlert(std::nullopt);
    // Clearing the alert was the whole answer here, and it must close the connection just as
    // "Neka" does.
    EXPECT_TRUE(waitForClosed(*fromTwo));
    EXPECT_FALSE(model->activeAlert());

    // Yes: its commands arrive.
    auto fromThree = connectClient(QHostAddress(QStringLiteral("127.0.0.3")));
    const std::optional<AppModel::UserAlert> third = waitForQuestion();
    ASSERT_TRUE(third);
    model->answerAlert(third->id, true);
    EXPECT_FALSE(model->activeAlert());
    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    // Taken after the panel is open, since the model has no own prompter before that.
    const double before = model->prompter()->wpm();
    send(*fromThree, "faster");
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->prompter()->wpm() == before + 10; }, waitMs));
    // The question is already settled, so this late refusal must not take the approval back.
    model->answerAlert(third->id, false);
    EXPECT_TRUE(listener->isApproved(QHostAddress(QStringLiteral("127.0.0.3")))) << "only the first answer counts";

    // No answer in time.
    auto fromFour = connectClient(QHostAddress(QStringLiteral("127.0.0.4")));
    const std::optional<AppModel::UserAlert> fourth = waitForQuestion();
    ASSERT_TRUE(fourth);
    // Passes the whole timeout on the fixture's clock, so the test does not sit through it in real
    // time.
    clock.advance(listener->unapprovedIdleTimeout());
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->activeAlert()) << "the unanswered question is taken away";
    EXPECT_TRUE(waitForClosed(*fromFour));
    auto fourAgain = connectClient(QHostAddress(QStringLiteral("127.0.0.4")));
    // Running out of time must be remembered like a spoken refusal: the address is turned away
    // without a new question.
    EXPECT_TRUE(waitForClosed(*fourAgain)) << "refused";
    EXPECT_FALSE(model->activeAlert());
}

// The listener runs in direct builds only, once however many windows load the scripts, under
// the computer's name or "Velmora"; a failed advertisement or start is only logged.
TEST_F(RemoteCommandsTest, TheListenerRunsInDirectBuildsOnly)
{
    const struct {
        const char* what;
        Distribution distribution;
        QString computerName;
        QHostAddress listenAddress;
        int listeners;
        bool listening;
        QString serviceName;
        QString logged;
    } cases[] = {
        { "a store build", Distribution::AppStore, QStringLiteral("Studiodatorn"), QHostAddress::LocalHost, 0, false,
            {}, {} },
        { "a direct build", Distribution::Direct, QStringLiteral("Studiodatorn"), QHostAddress::LocalHost, 1, true,
            QStringLiteral("Studiodatorn"), QStringLiteral("corvane.velmora.remote: service registration: failed") },
        { "a computer without a name", Distribution::Direct, QString(), QHostAddress::LocalHost, 1, true,
            QStringLiteral("Velmora"), {} },
        { "no socket to listen on", Distribution::Direct, QStringLiteral("Studiodatorn"),
            QHostAddress(QStringLiteral("192.0.2.1")), 1, false, QStringLiteral("Studiodatorn"),
            QStringLiteral("corvane.velmora.remote: critical: fjärrlyssnaren kunde inte starta: ") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the rebuild, because the factories read these members when the model calls
        // them.
        computerName = c.computerName;
        listenAddress = c.listenAddress;
        listenersMade = 0;
        rebuild(c.distribution);
        load();
        // Noted between the two loads, so that a restart by the second one shows as a changed
        // port.
        const quint16 port = listener ? listener->port() : 0;
        load(); // a second main window
        EXPECT_EQ(listenersMade, c.listeners);
        // The null check comes first because a store build has no listener to ask.
        EXPECT_EQ(listener != nullptr && listener->isListening(), c.listening);
        if (listener) {
            EXPECT_EQ(listener->serviceName(), c.serviceName);
            EXPECT_EQ(listener->port(), port) << "the running listener is kept";
        }
        // The expected texts are beginnings; for the failed start, the system's reason follows the
        // last colon and is left open.
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.waitFor(c.logged)) << c.logged.toStdString();
        }
        EXPECT_FALSE(model->activeAlert()) << "nothing for the user to see";
    }
}

// Keys and the clicker drive the active prompter while a surface is shown, and go on to the
// window otherwise.
TEST_F(PrompterSurfacesTest, KeysDriveTheActivePrompterWhileASurfaceIsShown)
{
    QWidget window;
    // The layout hands it to the window, which deletes it. It needs a focus policy to take the
    // focus that key events go to.
    auto* pad = new QWidget;
    pad->setFocusPolicy(Qt::StrongFocus);
    (new QVBoxLayout(&window))->addWidget(pad);
    window.show();
    window.activateWindow();
    // Keys reach the focus widget of the active window, so the test cannot go on before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pad->setFocus();
    HardwareKeyMonitor monitor;
    model->startKeyMonitor(monitor);
    // Were the monitor hooked up twice, the key press below would count twice and give 160 instead
    // of 150.
    model->startKeyMonitor(monitor); // a second window's start-up changes nothing

    PrompterModel& studioPrompter = studio().prompter();
    studioPrompter.setWpm(140);
    model->setActivePrompter(&studioPrompter);
    // Sent to the window's handle rather than to the widget, so it passes through the application
    // as a real key press does.
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(studioPrompter.wpm(), 140) << "no surface";

    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    PrompterModel* const own = model->prompter();
    // Starts at 140 like the studio's prompter, so a key that went to the wrong one shows: here
    // 140 becomes 150 and the other stays at 140.
    own->setWpm(140);
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(own->wpm(), 150) << "once, to the panel's prompter";
    EXPECT_EQ(studioPrompter.wpm(), 140);
}

namespace {

// The model on the prompter area's real panel and rig controllers.
class RealSurfacesTest : public AppModelFixture {
protected:
    RealSurfacesTest()
    {
        // Both displays are in place before the model is made, and the real controllers, being
        // members, already exist by then.
        screens.set({ laptop, rigScreen }, 0);
        model = std::make_unique<AppModel>(
            AppModel::Services { clock, store, paceProfile, realOverlay, realRig, screens, makePrompter, makeStudio });
        seed({ script(QStringLiteral("Visas"), QStringLiteral("ett två tre fyra")) });
        load();
    }
    // The model goes before the controllers it drives.
    ~RealSurfacesTest() override { model.reset(); }

    // Runs pending tasks first and then the deletions they post, so that replaced views are really
    // gone before they are counted.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Covers x from 0 to 1727, so the rig's display, which starts at 1728, lies directly beside
    // it.
    const ScreenInfo laptop { QStringLiteral("eDP-1"), QStringLiteral("eDP-1"), QRect(0, 0, 1728, 1117) };
    const ScreenInfo rigScreen { QStringLiteral("HDMI-1"), QStringLiteral("HDMI-1"), QRect(1728, 0, 1280, 720) };
    OverlayControllerDisplay realOverlay { screens, settings, clock };
    // The rig gets an environment of its own because it shows the source through a prompter model
    // of its own, which the test reads as riggModel().
    RiggControllerDisplay realRig { screens,
        PrompterModel::Environment { speech.services(), settings, clock, paceProfile } };
};

} // namespace

// The panel shows the model's prompter and its close button closes it through the model; the
// rig's window and display stay when its source prompter is replaced, and it closes with its
// display.
TEST_F(RealSurfacesTest, TheModelDrivesTheRealPanelAndRig)
{
    model->showOverlayForEditor(PrompterWindowLayout::Large);
    OverlayController& panel = realOverlay.controller();
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_EQ(panel.currentLayout(), PrompterWindowLayout::Large);
    // The laptop's own display is not offered for the rig.
    EXPECT_EQ(model->rigScreens(), QList<ScreenInfo> { rigScreen });

    model->showRigg(rigScreen);
    RiggController& rigg = realRig.controller();
    // Turns null if the window is destroyed, so the later comparison fails when the rig is closed
    // and opened anew instead of being kept.
    const QPointer<QWidget> rigWindow = rigg.panel();
    ASSERT_TRUE(rigWindow);
    EXPECT_EQ(rigg.view()->source(), model->prompter());
    EXPECT_EQ(rigg.screenId(), rigScreen.id);

    std::optional<Script> edited = model->selectedScript();
    edited->body += QStringLiteral(" fem");
    model->setSelectedScript(edited);
    // Lets the delayed save fall due, which is what makes the model rebuild its prompter.
    advance(1.5);
    settle();
    ASSERT_NE(rigg.view(), nullptr);
    EXPECT_EQ(rigg.view()->source(), model->prompter()) << "the rig follows the new prompter";
    EXPECT_EQ(rigg.view()->riggModel()->script(), edited);
    EXPECT_EQ(rigg.panel(), rigWindow.data()) << "in the same window";
    // Exactly one view: the old one must be deleted and not just covered by the new.
    EXPECT_EQ(rigWindow->findChildren<RiggPrompterView*>().size(), 1);
    EXPECT_EQ(rigg.screenId(), rigScreen.id);

    auto* close = panel.panel()->findChild<QAbstractButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    // Goes through the real button, so the path from the panel back to the model is tested too.
    close->click();
    EXPECT_FALSE(model->overlayVisible());
    EXPECT_EQ(model->prompter(), nullptr) << "closing the own prompter's panel drops it";

    // The rig stays open although its source prompter was dropped with the panel; it takes the
    // loss of the display to close it.
    EXPECT_TRUE(model->riggVisible());
    screens.set({ laptop }, 0);
    settle();
    EXPECT_FALSE(model->riggVisible()) << "the rig closes with its display";
}
