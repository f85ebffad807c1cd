// ctest-labels: shell
#include "AppModelFixture.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/AssistantLink.h"
#include "app/shell/TalkCatalog.h"

#include <QSignalSpy>

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// A studio that records until stopped and then finishes its take after `finalizeAfter` (never,
// when none), as far as the quit waits. It notes what was on disk when it was asked to stop.
class TakeStudio final : public ScriptStudio {
public:
    // The clock and the log are kept by reference and must outlive the studio. The script is
    // copied, and its title marks this studio's log entries.
    TakeStudio(const Script& script, AppModel::PrompterFactory makePrompter, Clock& clock, QStringList& log)
        : m_script(script)
        , m_prompter(makePrompter(script))
        , m_clock(clock)
        , m_log(log)
    {
    }

    bool isRecording() const override { return recording; }
    bool needsRebase(const Script&) const override { return false; }
    void rebase(const Script&) override { }
    PrompterModel& prompter() const override { return *m_prompter; }
    QCoro::Task<> stopAndAwaitFinalize(Clock::Duration timeout) override
    {
        m_log.append(QStringLiteral("stop %1").arg(m_script.title));
        // The shorter time wins: a take that needs 2 s under an 8 s timeout ends after 2 s, and
        // one that never finishes uses up the full 8 s. The sleep is on the virtual clock, so it
        // ends when the test advances far enough.
        const Clock::Duration wait = finalizeAfter ? std::min(*finalizeAfter, timeout) : timeout;
        co_await m_clock.sleep(wait);
        // Cleared after the sleep, not before, so the studio still reports a recording while the
        // quit waits, and stops doing so on a timeout as well.
        recording = false;
        m_log.append(QStringLiteral("ended %1 at %2").arg(m_script.title).arg(seconds(m_clock.elapsed())));
    }
    QCoro::Task<> shutdown() override { co_return; }

    // Whole seconds are formatted without decimals, which gives log entries such as "at 2".
    static double seconds(Clock::Duration d) { return std::chrono::duration<double>(d).count(); }

    // True from the start, so merely creating a studio gives the model something to wait for.
    bool recording = true;
    std::optional<Clock::Duration> finalizeAfter;

private:
    Script m_script;
    std::unique_ptr<PrompterModel> m_prompter;
    Clock& m_clock;
    QStringList& m_log;
};

class FakeTalks final : public TalkCatalog {
public:
    explicit FakeTalks(QStringList& log)
        : m_log(log)
    {
    }
    QCoro::Task<> load() override
    {
        ++loads;
        co_return;
    }
    bool hasPendingSaves() const override { return pending; }
    QCoro::Task<> flush() override
    {
        // An entry is logged only when something was pending, so the log shows whether and when
        // the talks were written.
        if (pending)
            m_log.append(QStringLiteral("talks flushed"));
        pending = false;
        co_return;
    }
    bool pending = false;
    int loads = 0;

private:
    QStringList& m_log;
};

class FakeAssistant final : public AssistantLink {
public:
    void startIfEnabled() override { ++starts; }
    QCoro::Task<> handleConnectRequest(QUrl url) override
    {
        requests.append(url);
        co_return;
    }
    int starts = 0;
    QList<QUrl> requests;
};

// Replaces the base fixture's model with one whose studios are TakeStudios and attaches an
// AppDelegate to it. The studios, the talks and the delegate's reply write to one shared log, from
// which the tests read the order and the virtual time of each step.
class OrderlyQuitTest : public AppModelFixture {
protected:
    OrderlyQuitTest()
    {
        model = std::make_unique<AppModel>(AppModel::Services {
            clock, store, paceProfile, overlay, rig, screens, makePrompter, [this](const Script& s) {
                auto studio = std::make_unique<TakeStudio>(s, makePrompter, clock, log);
                // The model owns the studio; the test keeps a QPointer, which turns null if the
                // model destroys it.
                takes.append(studio.get());
                return studio;
            } });
        // Has to follow the creation of the model, since it hands the model's address to the
        // delegate.
        connect();
    }

    void connect()
    {
        delegate.setAppModel(model.get());
        QObject::connect(&delegate, &AppDelegate::terminationReady, [this] {
            // Counted as well as logged, so a second reply to the same quit would be noticed.
            ++replies;
            log.append(QStringLiteral("replied at %1").arg(TakeStudio::seconds(clock.elapsed())));
        });
    }

    // Two scripts, loaded, with a studio each that records.
    void twoRecordingStudios(std::optional<double> firstAfter, std::optional<double> secondAfter)
    {
        seed(
            { script(QStringLiteral("A"), QStringLiteral("one")), script(QStringLiteral("B"), QStringLiteral("two")) });
        load();
        for (const Script& s : model->scripts())
            model->studio(s);
        // The map orders the studios by id; the test names them by the order the quit meets them.
        std::sort(takes.begin(), takes.end(), [this](TakeStudio* x, TakeStudio* y) { return idOf(x) < idOf(y); });
        // Set after the sorting, so the first time belongs to the studio the quit stops first,
        // whichever script that is.
        if (firstAfter)
            takes[0]->finalizeAfter = velmora::seconds(*firstAfter);
        if (secondAfter)
            takes[1]->finalizeAfter = velmora::seconds(*secondAfter);
    }
    QUuid idOf(TakeStudio* studio) const
    {
        // Finds the script by comparing studio addresses. The studios have all been created by
        // then, so asking the model returns the existing ones.
        for (const Script& s : model->scripts())
            if (&model->studio(s) == studio)
                return s.id;
        return {};
    }

    // The log comes before the talks, and the talks and the assistant before the delegate, because
    // each later member refers to the earlier ones.
    QStringList log;
    QList<QPointer<TakeStudio>> takes;
    FakeTalks talks { log };
    FakeAssistant assistant;
    // Empty unless a test sets it, in which case the delegate's sign-in hook answers false and the
    // URL is not taken.
    std::function<bool(const QUrl&)> signIn;
    std::function<bool()> updaterBusy;
    // The last hook stores the delegate's busy check in updaterBusy, so a test can ask the
    // question an updater would ask.
    AppDelegate delegate { AppDelegate::Services { clock, &talks, &assistant,
        [this](const QUrl& url) { return signIn && signIn(url); },
        [this](std::function<bool()> isBusy) { updaterBusy = std::move(isBusy); } } };
    int replies = 0;
};

TEST_F(OrderlyQuitTest, AnswersNowCancelOrLaterByWhatIsPending)
{
    AppDelegate early { AppDelegate::Services { clock } };
    EXPECT_EQ(early.shouldTerminate(), TerminateReply::Now) << "before the start-up there is no model";

    seed({ script(QStringLiteral("A"), QStringLiteral("one")) });
    load();
    EXPECT_EQ(delegate.shouldTerminate(), TerminateReply::Now) << "nothing pending";
    EXPECT_FALSE(delegate.terminating());

    type(QStringLiteral("one, edited"));
    EXPECT_EQ(delegate.shouldTerminate(), TerminateReply::Later);
    // The quit is already under way, so a repeated request must not start a second one.
    EXPECT_EQ(delegate.shouldTerminate(), TerminateReply::Cancel) << "a second request during the quit";
    settle();
    EXPECT_EQ(replies, 1) << "the flush ends the quit at once, long before the fallback";
    // The virtual clock has not moved, so the reply came from finished work and not from a timer.
    EXPECT_EQ(clock.elapsed(), Clock::Duration::zero());
    EXPECT_EQ(onDisk().first().body, QStringLiteral("one, edited"));
    EXPECT_EQ(delegate.shouldTerminate(), TerminateReply::Cancel) << "after the reply";

    // The debounced save that the flush overtook writes nothing more.
    const QByteArray written = readAll(scriptsPath);
    advance(5);
    EXPECT_EQ(readAll(scriptsPath), written);
    EXPECT_EQ(replies, 1);
}

TEST_F(OrderlyQuitTest, PendingTalksDeferTheQuitAndAreWrittenFirst)
{
    seed({ script(QStringLiteral("A"), QStringLiteral("one")) });
    load();
    // With no edit and no recording, the talks alone must turn the answer into Later.
    talks.pending = true;
    ASSERT_EQ(delegate.shouldTerminate(), TerminateReply::Later);
    settle();
    EXPECT_EQ(log, QStringList({ QStringLiteral("talks flushed"), QStringLiteral("replied at 0") }));
}

TEST_F(OrderlyQuitTest, WritesTheEditFirstThenStopsEachTakeInTurn)
{
    twoRecordingStudios(2.0, std::nullopt);
    type(QStringLiteral("one, edited during the take"));
    const QString edited = model->selectedScript()->body;
    // The panel and the rig are opened here so that the checks at the end can show that the quit
    // hides them.
    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    model->showRigg(ScreenInfo {});
    ASSERT_TRUE(model->needsOrderlyTermination());

    ASSERT_EQ(delegate.shouldTerminate(), TerminateReply::Later);
    settle();
    // The edit is on disk before any take is waited for: a quit cut short loses no text.
    ASSERT_EQ(log.size(), 1) << log.join(u';').toStdString();
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("stop "))) << log.first().toStdString();
    // Looks the text up by id, because the edited script need not be the one whose studio is
    // stopped first.
    const auto body = [&](const QUuid& id) {
        for (const Script& s : onDisk())
            if (s.id == id)
                return s.body;
        return QString();
    };
    EXPECT_EQ(body(model->selectedID()), edited);

    // The takes are stopped one after the other, so their waits add up: the first ends at 2 s and
    // the second then gets its 8 s. At 9.9 s there is no reply yet, at 10 s there is.
    advance(2.0);
    EXPECT_EQ(replies, 0);
    EXPECT_FALSE(takes[0]->isRecording()) << "the first take ended after 2 s";
    EXPECT_TRUE(takes[1]->isRecording());
    advance(7.9);
    EXPECT_EQ(replies, 0) << "the second take is given its 8 s";
    advance(0.1);
    EXPECT_EQ(replies, 1) << "the quit ends when the work does, at 10 s, not at the 15 s fallback";
    std::vector<std::string> steps;
    for (const QString& step : log)
        steps.push_back(step.toStdString());
    // The titles are left open because the ids decide which studio comes first; the order and the
    // times are fixed.
    EXPECT_THAT(steps,
        testing::ElementsAre(testing::StartsWith("stop "), testing::EndsWith(" at 2"), testing::StartsWith("stop "),
            testing::EndsWith(" at 10"), "replied at 10"));
    EXPECT_FALSE(overlay.visible);
    EXPECT_FALSE(rig.shown);
    EXPECT_FALSE(model->needsOrderlyTermination());

    // Moves the clock to 20 s, past the fallback at 15 s, which must not reply again.
    advance(10);
    EXPECT_EQ(replies, 1) << "the fallback finds the reply given";
}

TEST_F(OrderlyQuitTest, TheFallbackEndsAQuitStuckOnTwoTakesWithTheEditsWritten)
{
    // Two takes that never finish would need 8 s each, 16 s in all, so the fallback at 15 s comes
    // first.
    twoRecordingStudios(std::nullopt, std::nullopt);
    type(QStringLiteral("one, edited"));
    ASSERT_EQ(delegate.shouldTerminate(), TerminateReply::Later);
    settle();
    advance(14.9);
    EXPECT_EQ(replies, 0);
    advance(0.1);
    EXPECT_EQ(replies, 1) << "15 s after the request";
    EXPECT_EQ(log.last(), QStringLiteral("replied at 15"));
    EXPECT_EQ(onDisk().first().body, QStringLiteral("one, edited"));
    // At 17 s the second take's wait has run out too, and the work that ends there must find the
    // reply already given.
    advance(2);
    EXPECT_EQ(replies, 1) << "the work ending later replies nothing more";
}

TEST_F(OrderlyQuitTest, AStudioThatStoppedMeanwhileIsNotWaitedFor)
{
    twoRecordingStudios(std::nullopt, std::nullopt);
    ASSERT_EQ(delegate.shouldTerminate(), TerminateReply::Later);
    // Changed after the request was accepted: the quit has to look at each studio again when its
    // turn comes, not rely on what was recording at the start.
    takes[1]->recording = false;
    settle();
    // The remaining take uses its full 8 s and the reply follows at once, with a single stop in
    // the log.
    advance(8);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(log.filter(QStringLiteral("stop ")).size(), 1);
}

TEST_F(OrderlyQuitTest, TheLaunchLoadsTalksStartsTheLinkAndKeepsUpdatesQuietWhileRecording)
{
    seed({ script(QStringLiteral("A"), QStringLiteral("one")) });
    load();
    delegate.didFinishLaunching();
    settle();
    EXPECT_EQ(talks.loads, 1);
    EXPECT_EQ(assistant.starts, 1);
    // Calling an empty std::function would throw, so the test ends here if the launch handed over
    // no busy check.
    ASSERT_TRUE(updaterBusy);
    EXPECT_FALSE(updaterBusy());
    model->studio(model->scripts().first());
    EXPECT_TRUE(updaterBusy()) << "a recording studio";
    // The check reads the state at each call: the same function answers false again once the
    // recording stops.
    takes[0]->recording = false;
    EXPECT_FALSE(updaterBusy());
}

// signInWaits says whether a sign-in handler is installed and signInAccepts what it answers. The
// last two fields are the expected number of accepted sign-ins and of requests that reach the
// assistant.
struct UrlCase {
    const char* name;
    const char* url;
    bool signInWaits;
    bool signInAccepts;
    int signInFinished;
    int connectRequests;
};

class UrlRoutingTest : public OrderlyQuitTest, public testing::WithParamInterface<UrlCase> { };

TEST_P(UrlRoutingTest, RoutesOwnUrlsToTheSignInOrTheAssistant)
{
    const UrlCase& c = GetParam();
    int finished = 0;
    if (c.signInWaits)
        signIn = [&](const QUrl&) {
            if (!c.signInAccepts)
                return false;
            ++finished;
            return true;
        };
    delegate.openUrls({ QUrl(QString::fromUtf8(c.url)) });
    settle();
    EXPECT_EQ(finished, c.signInFinished);
    EXPECT_EQ(assistant.requests.size(), c.connectRequests);
}

// The sign-in is asked first, and a URL it accepts goes no further. A refused one reaches the
// assistant only if its host is exactly ai-connect. A foreign scheme is dropped before the sign-in
// sees it: that row's handler would accept, yet none is counted.
INSTANTIATE_TEST_SUITE_P(Urls, UrlRoutingTest,
    testing::Values(UrlCase { "connectWithNoSignIn", "velmora://ai-connect?token=x", false, false, 0, 1 },
        UrlCase { "acceptedCallbackIsNoConnect", "velmora://ai-connect?code=1", true, true, 1, 0 },
        UrlCase { "refusedCallbackStillConnects", "velmora://ai-connect?x=1", true, false, 0, 1 },
        UrlCase { "refusedOtherHostIsDropped", "velmora://elsewhere", true, false, 0, 0 },
        UrlCase { "otherSchemeIsDropped", "https://ai-connect/", true, true, 0, 0 },
        UrlCase { "hostIsExact", "velmora://AI-CONNECT.example/", false, false, 0, 0 }),
    [](const testing::TestParamInfo<UrlCase>& row) { return std::string(row.param.name); });

TEST_F(OrderlyQuitTest, SeveralUrlsEachStartTheirOwnRequest)
{
    // Both URLs come in one call and differ only in their query; neither may replace the other.
    delegate.openUrls(
        { QUrl(QStringLiteral("velmora://ai-connect?a=1")), QUrl(QStringLiteral("velmora://ai-connect?a=2")) });
    settle();
    EXPECT_EQ(assistant.requests.size(), 2);
}

} // namespace
