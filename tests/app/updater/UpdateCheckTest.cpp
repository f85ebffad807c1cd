// ctest-labels: update-check
#include "app/updater/VelmoraUpdater.h"

#include "platform/buildinfo/Distribution.h"
#include "platform/concurrency/Detach.h"
#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/UpdaterBench.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {

// googletest finds PrintTo by argument-dependent lookup in the namespace of the printed type, so
// it stands in velmora and outside the unnamed namespace. A failed comparison then shows the texts
// and the buttons, as in [Uppdatera nu|Senare], instead of raw bytes.
inline void PrintTo(const UpdateAlert& alert, std::ostream* out)
{
    *out << "alert(\"" << alert.message.toStdString() << "\", \"" << alert.informative.toStdString() << "\", ["
         << alert.buttons.join(u'|').toStdString() << "])";
}

// The kind is printed as its number and a release as its version alone, so two states that differ
// only in a release's notes or address print alike although they compare unequal.
inline void PrintTo(const VelmoraUpdater::State& state, std::ostream* out)
{
    *out << "state " << int(state.kind) << " \"" << state.text.toStdString() << "\""
         << (state.release ? " release " + state.release->version.toStdString() : std::string());
}

namespace {

using State = VelmoraUpdater::State;
using Release = VelmoraUpdater::Release;

// Expected after an error status from the feed and for a server that may not be asked. The wording
// is spelled out here, so a change of it in the updater fails these tests.
const QString serverText = QStringLiteral("Corvane svarade inte som väntat. Försök igen senare.");
// Expected when the body cannot be decoded, whether it is no JSON at all or JSON with a field
// missing or of the wrong type.
const QString unreadableText = QStringLiteral("Svaret från Corvane gick inte att läsa.");

UpdateAlert upToDateAlert()
{
    return { "Du har den senaste versionen", "Velmora 1.4.2 är den senaste.", {} };
}

// `notesPart` goes straight in front of the fixed sentence, so the caller has to supply the blank
// line after the notes as well ("...\n\n"); an empty one leaves the text starting at "Du har". The
// order of the buttons matters: the tests answer by index, 0 to install and 1 for later.
UpdateAlert offerAlert(const QString& version, const QString& notesPart)
{
    return { "Velmora " + version + " finns",
        notesPart + "Du har 1.4.2. Uppdateringen laddas ner från Corvane och kontrolleras innan den installeras.",
        { "Uppdatera nu", "Senare" } };
}

// The text is the same whether or not the gate named a page. Index 0 is the button that opens it.
UpdateAlert unsupportedAlert()
{
    return { "Den här versionen av Velmora är för gammal",
        "Corvane stöder inte längre den här versionen. Uppdatera med systemets pakethanterare för att fortsätta "
        "publicera.",
        { "Öppna sidan", "Senare" } };
}

// `notes` is raw JSON and not text: a string brings its own quotes, "null" writes a JSON null, and
// nullptr leaves the key out. So releaseJson("1.10", "null") ends in ,"notes":null} while
// releaseJson("1.10") ends after the signature.
QByteArray releaseJson(const QString& version, const char* notes = nullptr)
{
    QByteArray json = R"({"version":")" + version.toUtf8()
        + R"(","url":"https://updates.example/velmora.tar.gz","signature":"c2ln")";
    if (notes)
        json += R"(,"notes":)" + QByteArray(notes);
    return json + "}";
}

// googletest builds a new fixture for each test, so the server, clock, settings and presenter
// start fresh there. The rows of a table inside one test share them, which is why the loops clear
// alerts and requests themselves.
class UpdateCheckTest : public ::testing::Test, public test::UpdaterBench {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs on to its timeouts against a
    // server without a port.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // Lets the background check that is due now run to its end.
    void runBackgroundCheck(Clock::Duration by)
    {
        // The request count and the check time are taken before the clock moves, because advancing
        // it may start the check within the call.
        const qsizetype before = server.requests.size();
        const QDateTime checked = updater->lastChecked();
        clock.advance(by);
        // Waits only if the step started a check. In a step where nothing is due, such as the
        // first 7.9 s, the check time would never change and the wait would run out and fail. The
        // state is looked at too, since a started check may not have reached the server yet.
        if (server.requests.size() > before || updater->state() == State::checking()) {
            // A new check time marks the end of the check, whatever its outcome. The 10000 ms are
            // real time for the network, unlike `by`, which moves only the bench's clock.
            EXPECT_TRUE(QTest::qWaitFor([&] { return updater->lastChecked() != checked; }, 10000));
        }
    }
};

// The feed decides a direct build's state; the user hears of every outcome, a background check
// of none of these, and the check time is set either way.
TEST_F(UpdateCheckTest, TheFeedsAnswersBecomeTheState)
{
    // Each answer is played twice, once for a check the user asked for and once for a scheduled
    // one. The two differ only on failure: a 500 leaves the first in the failed state with its
    // text and the second idle.
    const struct {
        const char* what;
        int status;
        QByteArray body;
        State requested;
        State background;
    } cases[] = {
        { "204: nothing new", 204, {}, State::upToDate(), State::upToDate() },
        { "200 with the running version", 200, releaseJson("1.4.2"), State::upToDate(), State::upToDate() },
        { "200 with an older version", 200, releaseJson("1.3.9"), State::upToDate(), State::upToDate() },
        { "500", 500, "oops", State::failed(serverText), State::idle() },
        { "404", 404, {}, State::failed(serverText), State::idle() },
        { "200 undecodable", 200, R"({"version":"2.0"})", State::failed(unreadableText), State::idle() },
        { "200 not JSON", 200, "<html>", State::failed(unreadableText), State::idle() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.feed = { c.status, c.body };
        presenter.alerts.clear();

        make(Distribution::Direct);
        // The argument true marks the check as the user's, which is what keeps a failure in the
        // state for presentResult() to tell.
        test::await(updater->check(true));
        EXPECT_EQ(updater->state(), c.requested);
        // Exact equality works because the bench's clock stands still unless a test advances it.
        EXPECT_EQ(updater->lastChecked(), clock.now());
        test::await(updater->presentResult());
        // A failed check is shown under the same headline as a failed installation; only the
        // informative text, taken from the state, tells them apart.
        const UpdateAlert failure { "Uppdateringen gick inte att installera", c.requested.text, {} };
        const UpdateAlert expected = c.requested == State::upToDate() ? upToDateAlert() : failure;
        EXPECT_EQ(presenter.alerts, QList<UpdateAlert> { expected });

        // Cleared so that the emptiness checked below speaks of the background check alone and not
        // of the alert just presented.
        presenter.alerts.clear();
        make(Distribution::Direct).start();
        runBackgroundCheck(seconds(8));
        EXPECT_EQ(updater->state(), c.background);
        EXPECT_EQ(updater->lastChecked(), clock.now());
        EXPECT_TRUE(presenter.alerts.isEmpty());
    }

    // The feed is asked for this platform and version, in the user's language, for JSON.
    ASSERT_FALSE(server.requests.isEmpty());
    // This is the request of the last row's background check, so the scheduled path is the one
    // whose address and headers are examined.
    const auto& request = server.requests.last();
    EXPECT_EQ(request.method, "GET");
    const QUrl asked(QString::fromLatin1(request.target));
    // Platform, processor and running version are path segments; on a 64-bit x86 build the path
    // ends in /linux/x86_64/1.4.2.
    EXPECT_EQ(asked.path(), "/api/app/updates/velmora-mac/linux/" + QSysInfo::buildCpuArchitecture() + "/1.4.2");
    // The language follows the environment the test runs in, so either value is accepted, but
    // nothing else may stand in the query.
    EXPECT_TRUE(asked.query() == "lang=sv" || asked.query() == "lang=en") << asked.query().toStdString();
    // Header names are case-insensitive in HTTP, hence the lower-casing. The leading line break
    // ties the match to the start of a header line.
    EXPECT_TRUE(request.head.toLower().contains("\r\naccept: application/json")) << request.head.toStdString();
}

// A newer release is offered with its notes; without notes the offer has no blank lines.
TEST_F(UpdateCheckTest, ANewerReleaseIsOfferedWithItsNotes)
{
    // The first row shows that tags in the notes reach the alert as plain characters. An empty
    // string, a missing key and a JSON null must all give the same offer without notes.
    const struct {
        const char* notes;
        QString shown;
    } cases[] = {
        { R"("Snabbare.\n<b>Inte fetstil</b>")", "Snabbare.\n<b>Inte fetstil</b>\n\n" },
        { R"("")", "" },
        { nullptr, "" },
        { "null", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes ? c.notes : "no notes");
        // 1.10 is newer than 1.4.2 only when the parts are compared as numbers, 10 against 4;
        // compared as text it would sort before it and no offer would come.
        server.feed = { 200, releaseJson("1.10", c.notes) };
        presenter.alerts.clear();
        make(Distribution::Direct).start();
        runBackgroundCheck(seconds(8));
        // Fatal, because the next line dereferences the release, which need not be there in
        // another state.
        ASSERT_EQ(updater->state().kind, State::Kind::Available);
        EXPECT_EQ(updater->state().release->version, "1.10");
        EXPECT_EQ(presenter.alerts, QList<UpdateAlert> { offerAlert("1.10", c.shown) });
    }
    // `installed` is not cleared between the rows, so this one check covers all of them.
    EXPECT_TRUE(installed.isEmpty()) << "the offer was closed without a choice";
}

// "Uppdatera nu" installs, then restarts at once or tells the failure; "Senare" changes nothing.
TEST_F(UpdateCheckTest, TheOffersChoiceRunsTheInstallation)
{
    server.feed = { 200, releaseJson("1.5.0", R"("Nytt")") };
    // `choice` is the index of the pressed button and `after` the alerts that must follow the
    // offer. A successful installation shows none, since the restart comes at once.
    const struct {
        const char* what;
        int choice;
        State outcome;
        int installs;
        int restarts;
        QList<UpdateAlert> after;
    } cases[] = {
        { "installed", 0, State::readyToRestart("1.5.0"), 1, 1, {} },
        { "failed", 0, State::failed("Uppdateringen kunde inte packas upp."), 1, 0,
            { { "Uppdateringen gick inte att installera", "Uppdateringen kunde inte packas upp.", {} } } },
        { "later", 1, State::readyToRestart("1.5.0"), 0, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installed.clear();
        restarts = 0;
        presenter.alerts.clear();
        presenter.choices = { c.choice };
        // The state the bench's installation ends in. In the "later" row it must stay without
        // effect, as nothing is installed there.
        installOutcome = c.outcome;
        make(Distribution::Direct).start();
        runBackgroundCheck(seconds(8));
        EXPECT_EQ(installed.size(), c.installs);
        // first() must not be called on an empty list, and in the "later" row the list is empty.
        if (c.installs) {
            // The release is parsed from the same JSON and compared as a whole, so the
            // installation has to receive what the feed sent and not just the version.
            EXPECT_EQ(installed.first(),
                *Release::fromJson(QJsonDocument::fromJson(releaseJson("1.5.0", R"("Nytt")")).object()));
        }
        EXPECT_EQ(restarts, c.restarts);
        ASSERT_FALSE(presenter.alerts.isEmpty());
        // mid(1) drops the offer itself; with the offer as the only alert it gives an empty list.
        EXPECT_EQ(presenter.alerts.mid(1), c.after);
        // After "Senare" the release stays available, so it can be offered again.
        if (!c.installs) {
            EXPECT_EQ(updater->state().kind, State::Kind::Available);
        }
    }
}

// While a studio records a found release is not offered; it stays available, and the menu
// command offers it later.
TEST_F(UpdateCheckTest, WhileBusyAFoundReleaseWaits)
{
    server.feed = { 200, releaseJson("2.0") };
    make(Distribution::Direct);
    bool recording = true;
    // Set before start(), so the test is in place when the first scheduled check ends. It captures
    // `recording` by reference.
    updater->setBusyTest([&] { return recording; });
    updater->start();
    runBackgroundCheck(seconds(8));
    EXPECT_EQ(updater->state().kind, State::Kind::Available);
    EXPECT_TRUE(presenter.alerts.isEmpty());

    // `recording` is still true here: being busy holds back the offer of a background check, not
    // the one the user asks for.
    test::await(updater->checkAndPresent());
    EXPECT_EQ(presenter.alerts, QList<UpdateAlert> { offerAlert("2.0", "") });
}

// The gate decides a store build's state by its body alone; an unsupported version is warned of
// in the background, busy or not, and only an https address is ever opened.
TEST_F(UpdateCheckTest, TheGateDecidesByItsBody)
{
    // The status varies to show that it has no say: 503 with a supporting body is up to date, and
    // 410 with a refusal is unsupported. An empty body fails as unreadable and not as a server
    // fault. An address that is text but not https is dropped while the refusal stands; one that
    // is not text makes the whole answer unreadable.
    const struct {
        const char* what;
        int status;
        QByteArray body;
        State requested;
        State background;
        bool warns;
        QList<QUrl> opened;
    } cases[] = {
        { "supported", 200, R"({"supported":true})", State::upToDate(), State::upToDate(), false, {} },
        { "503 but supported", 503, R"({"supported":true,"more":1})", State::upToDate(), State::upToDate(), false, {} },
        { "refused with a page", 200, R"({"supported":false,"updateUrl":"https://pkgs.example/velmora"})",
            State::unsupported(QUrl("https://pkgs.example/velmora")),
            State::unsupported(QUrl("https://pkgs.example/velmora")), true, { QUrl("https://pkgs.example/velmora") } },
        { "refused without a page", 410, R"({"supported":false})", State::unsupported(std::nullopt),
            State::unsupported(std::nullopt), true, {} },
        { "refused with http", 200, R"({"supported":false,"updateUrl":"http://pkgs.example/velmora"})",
            State::unsupported(std::nullopt), State::unsupported(std::nullopt), true, {} },
        { "refused with a file", 200, R"({"supported":false,"updateUrl":"file:///etc/passwd"})",
            State::unsupported(std::nullopt), State::unsupported(std::nullopt), true, {} },
        { "refused with no address", 200, R"({"supported":false,"updateUrl":"not a url"})",
            State::unsupported(std::nullopt), State::unsupported(std::nullopt), true, {} },
        { "supported as text", 200, R"({"supported":"false"})", State::failed(unreadableText), State::idle(), false,
            {} },
        { "address not text", 200, R"({"supported":false,"updateUrl":7})", State::failed(unreadableText), State::idle(),
            false, {} },
        { "empty body", 500, {}, State::failed(unreadableText), State::idle(), false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.gate = { c.status, c.body };
        presenter.alerts.clear();
        presenter.opened.clear();

        make(Distribution::AppStore);
        test::await(updater->check(true));
        EXPECT_EQ(updater->state(), c.requested);
        EXPECT_TRUE(presenter.alerts.isEmpty()) << "a requested check shows nothing itself";

        make(Distribution::AppStore);
        // Busy in every row, so the warnings below prove that an unsupported version is told of
        // even then, unlike a newer release.
        updater->setBusyTest([] { return true; });
        // Presses "Öppna sidan" wherever a warning appears; without an accepted address nothing
        // may be opened.
        presenter.choices = { 0 };
        updater->start();
        runBackgroundCheck(seconds(8));
        EXPECT_EQ(updater->state(), c.background);
        EXPECT_EQ(presenter.alerts, c.warns ? QList<UpdateAlert> { unsupportedAlert() } : QList<UpdateAlert> {});
        EXPECT_EQ(presenter.opened, c.opened);
        // A row without a warning never uses its choice, so what is left is removed.
        presenter.choices.clear();
    }
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_EQ(server.requests.last().target, "/api/app/version-gate/velmora-mac?version=1.4.2");
    // The requests are not cleared between the rows, so this covers both checks of each row.
    for (const auto& request : server.requests)
        EXPECT_FALSE(request.target.contains("/updates/")) << "a store build never asks the feed";
}

// Background checks: 8 s after start, then every 6 hours from start. A direct build with
// automatic checks off asks nothing; a store build asks its gate all the same.
TEST_F(UpdateCheckTest, BackgroundChecksFollowTheClockAndTheSetting)
{
    // The counts are running totals from the start of the row: one request after the first check
    // and two after the interval.
    const struct {
        const char* what;
        Distribution distribution;
        bool automatic;
        qsizetype afterFirst;
        qsizetype afterInterval;
    } cases[] = {
        { "direct", Distribution::Direct, true, 1, 2 },
        { "direct, automatic off", Distribution::Direct, false, 0, 0 },
        { "store, automatic off", Distribution::AppStore, false, 1, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.setValue(VelmoraUpdater::automaticKey, c.automatic);
        server.requests.clear();
        server.gate = { 200, R"({"supported":true})" };
        make(c.distribution).start();
        // If this call scheduled as well, the counts below would double.
        updater->start(); // only the first start schedules
        runBackgroundCheck(seconds(7.9));
        EXPECT_EQ(server.requests.size(), 0);
        // 7.9 s and 0.1 s make the 8 s at which the first check is due.
        runBackgroundCheck(seconds(0.1));
        EXPECT_EQ(server.requests.size(), c.afterFirst);
        // 8 s have passed, so this leads to 0.1 s before the full interval. The next step reaches
        // it exactly, which shows that the interval counts from start() and not from the first
        // check; otherwise the second request would come 8 s later.
        runBackgroundCheck(VelmoraUpdater::checkInterval - seconds(8.1));
        EXPECT_EQ(server.requests.size(), c.afterFirst);
        runBackgroundCheck(seconds(0.1));
        EXPECT_EQ(server.requests.size(), c.afterInterval);
        // The row before did check, and its time must not show up in this new updater.
        if (c.afterFirst == 0) {
            EXPECT_FALSE(updater->lastChecked().isValid());
        }
        // The updater goes before the next row changes the setting and clears the requests that
        // they share.
        updater.reset();
    }

    // The user's check still asks the feed with automatic checks off.
    server.requests.clear();
    // The setting is still false from the last row of the loop.
    make(Distribution::Direct);
    test::await(updater->check(true));
    EXPECT_EQ(server.requests.size(), 1);
}

// A check asked for while one runs, or while an installation runs or waits for its restart,
// returns at once and changes nothing; the menu then shows nothing.
TEST_F(UpdateCheckTest, ChecksWaitForRunningWork)
{
    // Each busy state is forced on a new updater, so nothing really runs. The state must come
    // through unchanged, with no check time, no alert and, after all rows, no request.
    for (const State& busy :
        { State::checking(), State::downloading(), State::installing(), State::readyToRestart("1.5.0") }) {
        SCOPED_TRACE(int(busy.kind));
        make(Distribution::Direct).setState(busy);
        test::await(updater->checkAndPresent());
        EXPECT_EQ(updater->state(), busy);
        EXPECT_FALSE(updater->lastChecked().isValid());
        EXPECT_TRUE(presenter.alerts.isEmpty());
    }
    EXPECT_TRUE(server.requests.isEmpty());

    // Two checks at once send one request.
    server.feed = { 204, {} };
    make(Distribution::Direct);
    bool firstDone = false;
    // The first check is started without waiting for it, so that the second call meets it under
    // way. The second returns at once, hence the separate wait for `firstDone` before the requests
    // are counted.
    detach(updater->check(true), updater.get(), [&] { firstDone = true; });
    test::await(updater->check(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 10000));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(updater->state(), State::upToDate());
}

// A feed that does not answer fails after 20 s of the clock; a server that is not https is
// never asked.
TEST_F(UpdateCheckTest, UnansweredAndUnsafeServersFail)
{
    server.hold = true;
    make(Distribution::Direct);
    bool done = false;
    detach(updater->check(true), updater.get(), [&] { done = true; });
    // The clock may move only after the request has arrived; only then is it certain that the
    // check is waiting for an answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() == 1; }, 10000));
    // At 19.9 s the check must still be running; the 0.1 s below completes the 20 s.
    clock.advance(VelmoraUpdater::feedTimeout - seconds(0.1));
    EXPECT_EQ(updater->state(), State::checking());
    clock.advance(seconds(0.1));
    // The timeout falls due on the bench's clock, but the check ends through the event loop, which
    // needs a little real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(updater->state(), State::failed("Corvane svarade inte i tid."));

    server.requests.clear();
    for (Distribution distribution : { Distribution::Direct, Distribution::AppStore }) {
        // The argument false takes away the permission for a server without https that the other
        // tests have by default. Both the feed and the gate must then fail without a request.
        make(distribution, false);
        test::await(updater->check(true));
        EXPECT_EQ(updater->state(), State::failed(serverText));
    }
    EXPECT_TRUE(server.requests.isEmpty());
}

// The build's channel, read once, decides between the feed and the gate: only "direct" asks
// the feed.
TEST_F(UpdateCheckTest, TheChannelChoosesTheFeedOrTheGate)
{
    server.gate = { 200, R"({"supported":true})" };
    // Only the exact word leads to the feed. Another case, a trailing blank, an empty text or no
    // value at all falls to the gate.
    const struct {
        const char* what;
        QVariant value;
        bool feed;
    } cases[] = {
        { "direct", QStringLiteral("direct"), true },
        { "Direct", QStringLiteral("Direct"), false },
        { "direct with a blank", QStringLiteral("direct "), false },
        { "empty", QString(""), false },
        { "missing", QVariant(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int reads = 0;
        // Counts how often the value is fetched. value() is called twice below, and the count of 1
        // shows that the second call uses the kept result.
        const DistributionReading reading([&](const QString&) {
            ++reads;
            return c.value;
        });
        server.requests.clear();
        make(reading.value());
        test::await(updater->check(true));
        make(reading.value());
        test::await(updater->check(true));
        EXPECT_EQ(reads, 1);
        // Fatal, since first() below needs an entry. One request comes from each of the two
        // updaters.
        ASSERT_EQ(server.requests.size(), 2);
        EXPECT_EQ(server.requests.first().target.contains("/api/app/updates/"), c.feed);
        EXPECT_EQ(server.requests.first().target.contains("/api/app/version-gate/"), !c.feed);
    }
}

} // namespace
} // namespace velmora
