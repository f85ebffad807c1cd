// ctest-labels: updates-pane
#include "app/updater/UpdatesSettingsView.h"

#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"
#include "app/updater/VelmoraUpdater.h"

#include "platform/settings/Settings.h"
#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"
#include "support/UpdaterBench.h"

#include <QAbstractButton>
#include <QDir>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using State = VelmoraUpdater::State;
using Release = VelmoraUpdater::Release;

// What the status row shows: its texts, then its buttons in brackets, then "busy" for an
// indicator, in the order of the widgets.
QStringList shown(QWidget* row)
{
    QStringList parts;
    // findChildren goes down through nested containers too, each parent before its children, so
    // the list follows the order in which widgets were added and not their place on screen. Plain
    // containers match none of the casts below and add nothing themselves.
    for (QWidget* widget : row->findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if the row did, so parts hidden for the
        // current state are left out whether or not the window is on screen.
        if (!widget->isVisibleTo(row))
            continue;
        if (auto* text = qobject_cast<ThemeText*>(widget))
            parts.append(text->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            parts.append("[" + button->text() + "]");
        else if (qobject_cast<QProgressBar*>(widget))
            parts.append("busy");
    }
    return parts;
}

// Compares the whole text and skips hidden buttons, so a button that another state has put away is
// not found by its label. Returns nullptr when nothing matches; the tests pass the result straight
// to a click, so the row must already be in the state that offers that button.
QAbstractButton* button(QWidget* row, const QString& text)
{
    for (auto* candidate : row->findChildren<QAbstractButton*>())
        if (candidate->text() == text && candidate->isVisibleTo(row))
            return candidate;
    return nullptr;
}

// Writes a grab of the pane as it looks now. mkpath also succeeds when the folder exists, and
// adjustSize fits the pane to the texts of the current state first. The name becomes the file
// name, so two grabs with one name overwrite each other. A grab that can't be written fails the
// test.
void save(QWidget& pane, const QString& name)
{
    QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/updates-pane"));
    pane.adjustSize();
    EXPECT_TRUE(test::grabImage(pane).save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/updates-pane/") + name + ".png"));
}

// The updater, settings, server and recorded calls that the tests use come from UpdaterBench.
// googletest builds a new fixture for each test, so nothing recorded in one test carries over into
// the next.
class UpdatesSettingsViewTest : public ::testing::Test, public test::UpdaterBench { };

// Every state has its row; each is saved as a grab to look at.
TEST_F(UpdatesSettingsViewTest, EachStateHasItsRow)
{
    // The notes hold a line break and tags on purpose: the row must hand the text back character
    // for character, with the tags still in it.
    const Release withNotes { "1.5.0", QUrl("https://updates.example/a.tar.gz"), "c2ln",
        QString("Snabbare start.\n<b>Ingen fetstil</b> här.") };
    // Empty notes and absent notes are different values, but both must leave the notes text out,
    // so the row goes straight from the version to the button.
    const Release emptyNotes { "1.5.0", QUrl("https://updates.example/a.tar.gz"), "c2ln", QString("") };
    const Release noNotes { "1.5.0", QUrl("https://updates.example/a.tar.gz"), "c2ln", std::nullopt };
    // The expected row is written the way shown() builds it: a button as "[text]", a progress bar
    // as "busy".
    const struct {
        const char* name;
        State state;
        QStringList row;
    } cases[] = {
        { "idle", State::idle(), { "[Sök efter uppdateringar]" } },
        { "up-to-date", State::upToDate(), { "[Sök efter uppdateringar]", "Du har den senaste versionen." } },
        { "checking", State::checking(), { "busy", "Söker …" } },
        { "downloading", State::downloading(0.4), { "busy", "Laddar ner och kontrollerar …" } },
        { "installing", State::installing(), { "busy", "Laddar ner och kontrollerar …" } },
        { "available", State::available(withNotes),
            { "Velmora 1.5.0 finns.", "Snabbare start.\n<b>Ingen fetstil</b> här.", "[Uppdatera nu]" } },
        { "available-empty-notes", State::available(emptyNotes), { "Velmora 1.5.0 finns.", "[Uppdatera nu]" } },
        { "available-no-notes", State::available(noNotes), { "Velmora 1.5.0 finns.", "[Uppdatera nu]" } },
        { "ready-to-restart", State::readyToRestart("1.5.0"), { "Velmora 1.5.0 är installerad.", "[Starta om]" } },
        { "failed", State::failed("Corvane svarade inte som väntat. Försök igen senare."),
            { "Corvane svarade inte som väntat. Försök igen senare.", "[Försök igen]" } },
        { "unsupported", State::unsupported(std::nullopt),
            { "Den här versionen stöds inte längre. Uppdatera med systemets pakethanterare." } },
    };
    // The updater has to exist before the pane, which is built on it. The direct distribution is
    // needed here because a store build has no status row to read.
    make(Distribution::Direct);
    UpdatesSettingsView pane(*updater);
    pane.show();
    // One pane goes through the states in turn, so a widget left visible from the previous state
    // turns up as an extra entry in the next row.
    for (const auto& c : cases) {
        // Names the case in failures raised inside this pass, including those from save().
        SCOPED_TRACE(c.name);
        // The state is set directly, without a check or a download, and the row is read straight
        // after. The pane must therefore follow the change at once, not on a later turn of the
        // event loop.
        updater->setState(c.state);
        EXPECT_EQ(shown(pane.statusRow()), c.row);
        save(pane, c.name);
    }
    // The version row stays whatever the state.
    bool versionShown = false;
    // Looks after the loop, when the pane is in its last state, unsupported. Searching the whole
    // pane matters, as the version is not among the texts expected in the status row.
    for (auto* text : pane.findChildren<ThemeText*>())
        versionShown = versionShown || text->text() == "1.4.2";
    EXPECT_TRUE(versionShown);
}

// A store build's pane has the version and one sentence: no switch, no status row.
TEST_F(UpdatesSettingsViewTest, AStoreBuildNamesItsPackageManager)
{
    make(Distribution::AppStore);
    UpdatesSettingsView pane(*updater);
    pane.show();
    EXPECT_EQ(pane.automaticSwitch(), nullptr);
    EXPECT_EQ(pane.statusRow(), nullptr);
    QStringList texts;
    // Gathers the texts first so that a failure can print what the pane did show.
    for (auto* text : pane.findChildren<ThemeText*>())
        texts.append(text->text());
    EXPECT_TRUE(texts.contains("Systemets pakethanterare uppdaterar Velmora.")) << texts.join(" | ").toStdString();
    // findChildren returns hidden widgets as well, so this demands that no button was created, not
    // just that none is visible.
    EXPECT_TRUE(pane.findChildren<QAbstractButton*>().isEmpty());
    save(pane, "store-build");
}

// The switch starts from the setting (on when absent) and writes it once per change.
TEST_F(UpdatesSettingsViewTest, TheSwitchWritesTheSettingOncePerChange)
{
    make(Distribution::Direct);
    // The spy is connected before the first pane exists, so a write made while building or showing
    // it would be counted. It stays connected through both blocks, and the expected counts run on:
    // 0, 1, 1, then 2.
    QSignalSpy writes(&settings, &Settings::valueChanged);
    {
        UpdatesSettingsView pane(*updater);
        pane.show();
        ASSERT_NE(pane.automaticSwitch(), nullptr);
        EXPECT_TRUE(pane.automaticSwitch()->isChecked());
        EXPECT_EQ(writes.count(), 0) << "showing the pane writes nothing";
        // The switch starts on, so the click turns it off and causes the first write.
        QTest::mouseClick(pane.automaticSwitch(), Qt::LeftButton);
        EXPECT_EQ(writes.count(), 1);
        EXPECT_FALSE(updater->automatic());
        // It is already off, so this is no change and the count must stay at 1.
        pane.automaticSwitch()->setChecked(false);
        EXPECT_EQ(writes.count(), 1);
    }
    {
        // The first pane is gone by now. The new one can only know that the switch is off from the
        // stored setting.
        UpdatesSettingsView pane(*updater);
        pane.show();
        EXPECT_FALSE(pane.automaticSwitch()->isChecked());
        QTest::mouseClick(pane.automaticSwitch(), Qt::LeftButton);
        EXPECT_EQ(writes.count(), 2);
        EXPECT_TRUE(updater->automatic());
    }
    // Puts the value in the file before a second Settings object opens the same path; the value is
    // then read back as the text "true".
    ASSERT_TRUE(settings.sync());
    Settings reread(dir.file("settings.ini"));
    EXPECT_EQ(reread.value(VelmoraUpdater::automaticKey).toString(), "true");
}

// Each button reaches the updater: the checks, the installation of the release shown, the
// restart only when asked; no alert follows any of them.
TEST_F(UpdatesSettingsViewTest, EachButtonReachesTheUpdater)
{
    make(Distribution::Direct);
    UpdatesSettingsView pane(*updater);
    pane.show();

    // The reply must be set before the click, since the click starts the request. This one is an
    // HTTP 500 with an empty body.
    server.feed = { 500, {} };
    QTest::mouseClick(button(pane.statusRow(), "Sök efter uppdateringar"), Qt::LeftButton);
    // Read before the reply is handled, so it shows that the click itself puts the row into its
    // checking state.
    EXPECT_EQ(shown(pane.statusRow()), QStringList({ "busy", "Söker …" }));
    // qWaitFor keeps the event loop running, which the reply needs, and gives up after ten
    // seconds. The assertion stops the test there, because the next click needs the button of the
    // failed state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->state().kind == State::Kind::Failed; }, 10000));
    EXPECT_EQ(shown(pane.statusRow()),
        QStringList({ "Corvane svarade inte som väntat. Försök igen senare.", "[Försök igen]" }));

    // 1.6 counts as newer than the running 1.4.2: the first parts are equal and 6 is greater than
    // 4.
    server.feed = { 200,
        R"({"version":"1.6","url":"https://updates.example/b.tar.gz","signature":"c2ln","notes":"Rättelser."})" };
    QTest::mouseClick(button(pane.statusRow(), "Försök igen"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->state().kind == State::Kind::Available; }, 10000));
    EXPECT_EQ(shown(pane.statusRow()), QStringList({ "Velmora 1.6 finns.", "Rättelser.", "[Uppdatera nu]" }));
    // One request for each of the two clicks: neither showing the pane nor the failure sent one of
    // its own.
    EXPECT_EQ(server.requests.size(), 2);

    QTest::mouseClick(button(pane.statusRow(), "Uppdatera nu"), Qt::LeftButton);
    // Stops the test if nothing was installed, as first() needs a list that is not empty. The
    // click is not followed by a wait, so the installation and the new row are expected before it
    // returns.
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed.first().version, "1.6");
    EXPECT_EQ(shown(pane.statusRow()), QStringList({ "Velmora 1.6 är installerad.", "[Starta om]" }));
    EXPECT_EQ(restarts, 0) << "nothing restarts before the button is pressed";

    QTest::mouseClick(button(pane.statusRow(), "Starta om"), Qt::LeftButton);
    EXPECT_EQ(restarts, 1);
    // Covers the failed check too: its message belongs in the row, not in an alert.
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

} // namespace
} // namespace velmora
