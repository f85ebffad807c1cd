// ctest-labels: update-install
#include "app/updater/VelmoraUpdater.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"
#include "support/RecordingUpdatePresenter.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = VelmoraUpdater::State;

// Checks the version comparison on pairs, several of them in both directions, so that a rule that
// merely tells versions apart would fail.
TEST(VelmoraUpdaterTest, VersionRule)
{
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // The results fit parts split at the dots and compared as numbers from the left, with a
    // missing part read as 0. So 1.10 beats 1.9 because 10 > 9, and 1.2 equals 1.2.0. A part that
    // is not a number reads as 0: 1.2.3b counts as 1.2.0, below 1.2.3. Empty parts are dropped,
    // not read as 0: "1..2" is 1.2 and beats 1.1, while 1.0.2 would not.
    const Case cases[] = {
        { "1.10", "1.9", true },
        { "1.9", "1.10", false },
        { "1.2", "1.2.0", false },
        { "1.2.0", "1.2", false },
        { "1.2.1", "1.2", true },
        { "1.2.3b", "1.2.3", false },
        { "1.2.3", "1.2.3b", true },
        { "2.0-beta", "1.9", true },
        { "1..2", "1.1", true },
        { ".1.", "0.9", true },
        { "+2", "1", true },
        { "-1", "0", false },
        { "99999999999999999999", "1", false }, // out of range reads as 0
        { "", "0.0.0", false },
        { "0.0.1", "", true },
        { "1.0", "1.0", false },
    };
    // The question is strict: equal versions are not newer, whichever comes first.
    for (const Case& c : cases)
        EXPECT_EQ(VelmoraUpdater::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(VelmoraUpdaterTest, ReleasesDecodeStrictly)
{
    // Text that is not valid JSON becomes an empty object here, which is refused for its missing
    // fields. A typing slip in a case below would thus look like a refusal, so the strings must
    // stay well formed.
    const auto decode
        = [](const char* json) { return VelmoraUpdater::Release::fromJson(QJsonDocument::fromJson(json).object()); };
    // The unknown key "extra" must be ignored, so that a feed can gain fields without being
    // refused.
    const auto full = decode(R"({"version":"1.4.2","url":"https://u.example/v.tar.gz","signature":"c2ln",
        "notes":"Nytt","extra":1})");
    ASSERT_TRUE(full) << full.detail().toStdString();
    EXPECT_EQ(
        *full, (VelmoraUpdater::Release { "1.4.2", QUrl("https://u.example/v.tar.gz"), "c2ln", QString("Nytt") }));
    // Notes are the one field that may be missing; they then read as nullopt, not as an empty
    // string.
    const auto bare = decode(R"({"version":"1","url":"https://u.example/a","signature":"s"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->notes, std::nullopt);

    // Each entry breaks one rule: version missing, version a number, an address that does not
    // parse, an empty address, signature missing, and notes of the wrong type. The last is refused
    // although leaving the notes out is allowed.
    for (const char* bad : {
             R"({"url":"https://u.example/a","signature":"s"})",
             R"({"version":1,"url":"https://u.example/a","signature":"s"})",
             R"({"version":"1","url":"not a url","signature":"s"})",
             R"({"version":"1","url":"","signature":"s"})",
             R"({"version":"1","url":"https://u.example/a"})",
             R"({"version":"1","url":"https://u.example/a","signature":"s","notes":3})",
         })
        EXPECT_FALSE(decode(bad)) << bad;
}

class UpdaterFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must come after dir, because members are initialised in the order they are declared and this
    // one asks dir for its path.
    Settings settings { dir.file("settings.ini") };
    VirtualClock clock;
    QNetworkAccessManager network;
    test::RecordingUpdatePresenter presenter;
    // Lends the fixture's own objects to an updater. They outlive one created in a test body,
    // which ends before the fixture is destroyed.
    VelmoraUpdater::Services services() { return { settings, clock, network, presenter }; }
};

TEST_F(UpdaterFixture, StateAndDatesNotifyOnlyOnChange)
{
    VelmoraUpdater updater(Distribution::Direct, "1.0", services());
    EXPECT_EQ(updater.state(), State::idle());
    // Connected after construction, so only the calls below are counted.
    QSignalSpy states(&updater, &VelmoraUpdater::stateChanged);
    QSignalSpy dates(&updater, &VelmoraUpdater::lastCheckedChanged);

    updater.setState(State::idle());
    updater.setState(State::downloading());
    updater.setState(State::downloading());
    updater.setState(State::downloading(0.5));
    updater.setState(State::failed("a"));
    updater.setState(State::failed("a"));
    updater.setState(State::failed("b"));
    // The four changes are downloading without progress, downloading at 0.5, failed "a" and failed
    // "b". The first idle call and the two repeats are silent, while a new progress or message
    // counts as a change even though the kind of state is the same.
    EXPECT_EQ(states.count(), 4);

    // No date has been set yet, so an empty one changes nothing. Of the three calls only the first
    // with a real date notifies.
    updater.setLastChecked({});
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc());
    updater.setLastChecked(when);
    updater.setLastChecked(when);
    EXPECT_EQ(dates.count(), 1);
    EXPECT_EQ(updater.lastChecked(), when);
}

TEST_F(UpdaterFixture, DefaultsAndSettings)
{
    // An empty version falls back to 0.0.0.
    VelmoraUpdater updater(Distribution::Direct, "", services());
    EXPECT_EQ(updater.currentVersion(), "0.0.0");
    EXPECT_FALSE(updater.isBusy());
    // Until a test is supplied the updater counts as not busy; afterwards the answer comes from
    // the function.
    updater.setBusyTest([] { return true; });
    EXPECT_TRUE(updater.isBusy());

    EXPECT_TRUE(updater.automatic());
    // An absent setting means on, and an unexpected text such as "yes" leaves it on as well; false
    // turns it off.
    settings.setValue(VelmoraUpdater::automaticKey, "yes");
    EXPECT_TRUE(updater.automatic());
    settings.setValue(VelmoraUpdater::automaticKey, false);
    EXPECT_FALSE(updater.automatic());
    // The value has to survive the trip through the file, so it is synced and then read by a
    // second Settings object and a second updater.
    ASSERT_TRUE(settings.sync());
    Settings reread(dir.file("settings.ini"));
    EXPECT_FALSE(VelmoraUpdater(Distribution::Direct, "1", { reread, clock, network, presenter }).automatic());
}

TEST(VelmoraUpdaterTest, FailureTexts)
{
    // The first two kinds have a fixed sentence of their own, while the Io failure shows the
    // message it carries. The last field, such as ENOSPC, is technical detail and must not reach
    // the user's text.
    EXPECT_EQ(VelmoraUpdater::describe({ UpdateFailure::NotNewer, {}, "detail" }),
        "Uppdateringen var inte nyare än den här versionen.");
    EXPECT_EQ(VelmoraUpdater::describe({ UpdateFailure::NoWritePermission, {}, "EACCES" }),
        "Velmora får inte skriva i mappen där appen ligger. Ladda ner den nya versionen från Corvane i stället.");
    EXPECT_EQ(VelmoraUpdater::describe({ UpdateFailure::Io, "Disken är full.", "ENOSPC" }), "Disken är full.");
}

} // namespace
} // namespace velmora
