// ctest-labels: shell
#include "app/settings/SettingsWindow.h"
#include "app/settings/AboutSettingsPane.h"
#include "app/settings/GeneralSettingsPane.h"
#include "app/settings/SupportLinks.h"

#include "platform/settings/Settings.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/ThemeGrab.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Checks which panes the settings window offers in each kind of build, how the chosen pane is
// stored and found again, and what the About and General panes print. Tests build real windows
// from setup() on one Settings object kept in a temporary folder, so what one window stores is
// what the next one reads. The recordings folder is passed as a callback to the fixture, which
// lets a test change it while a window is open.
class SettingsWindowTest : public testing::Test {
protected:
    // The updates pane is supplied for store builds too, so its absence there comes from the
    // distribution. Without `otherPanes` the three factories stay empty and their tabs must be
    // left out.
    SettingsWindow::Setup setup(Distribution distribution, bool otherPanes)
    {
        SettingsWindow::Setup s;
        s.distribution = distribution;
        s.about = AboutInfo { QStringLiteral("2.0"), QStringLiteral("37"), QString() };
        // Reads the member at each call, so later changes to `folder` are seen; the window must
        // not outlive the fixture.
        s.recordingsFolder = [this] { return folder; };
        if (otherPanes) {
            // Makes a factory that keeps its own copy of the name, since it runs after the
            // argument is gone. The label gets the given parent, which then owns it.
            const auto pane
                = [](const QString& name) { return [name](QWidget* parent) { return new QLabel(name, parent); }; };
            s.account = pane(QStringLiteral("account"));
            s.ai = pane(QStringLiteral("ai"));
            s.updates = pane(QStringLiteral("updates"));
        }
        return s;
    }

    // Declared before the settings, whose path is built from it, and therefore destroyed after
    // them.
    TempDir dir;
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    // Lies under the home folder so that the pane can shorten it to "~/Videos/Velmora".
    QString folder = QDir::homePath() + QStringLiteral("/Videos/Velmora");
};

// `tabs` and `labels` run in parallel, in the order of the tab bar. `name` becomes part of the
// test's name.
struct TabCase {
    const char* name;
    Distribution distribution;
    bool otherPanes;
    QList<SettingsTab> tabs;
    QStringList labels;
};

// Adds the table row to the shared fixture, so the tests that need no row can stay on the plain
// class.
class SettingsTabsTest : public SettingsWindowTest, public testing::WithParamInterface<TabCase> { };

TEST_P(SettingsTabsTest, OffersThePanesOfTheBuild)
{
    const TabCase& c = GetParam();
    SettingsWindow window(settings, setup(c.distribution, c.otherPanes));
    EXPECT_EQ(window.tabs(), c.tabs);
    QStringList labels;
    // Reads the real tab bar as well, so a title that does not match its pane or its place is
    // caught.
    for (int i = 0; i < window.tabWidget()->count(); ++i)
        labels.append(window.tabWidget()->tabText(i));
    EXPECT_EQ(labels, c.labels);
}

using T = SettingsTab;
// GoogleTest accepts just letters, digits and underscores in these names, hence
// "withoutOtherAreas" as one word.
INSTANTIATE_TEST_SUITE_P(Builds, SettingsTabsTest,
    testing::Values(
        TabCase { "direct", Distribution::Direct, true, { T::General, T::Account, T::AI, T::Updates, T::About },
            { "Allmänt", "Konto", "AI", "Uppdateringar", "Om" } },
        TabCase { "store", Distribution::AppStore, true, { T::General, T::Account, T::AI, T::About },
            { "Allmänt", "Konto", "AI", "Om" } },
        TabCase { "withoutOtherAreas", Distribution::Direct, false, { T::General, T::About }, { "Allmänt", "Om" } }),
    [](const testing::TestParamInfo<TabCase>& row) { return std::string(row.param.name); });

TEST_F(SettingsWindowTest, KeepsTheSelectedPaneAcrossOpenings)
{
    {
        SettingsWindow window(settings, setup(Distribution::Direct, true));
        EXPECT_EQ(window.currentTab(), SettingsTab::General) << "nothing stored";
        // In a direct build with every pane, General is 0, Account 1, AI 2, Updates 3 and About 4.
        window.tabWidget()->setCurrentIndex(4);
        // Checked while the window is still open: the choice is stored on the change of tab, not
        // on closing.
        EXPECT_EQ(settings.value(QStringLiteral("velmora.settingsTab")).toString(), QStringLiteral("about"));
    }
    SettingsWindow again(settings, setup(Distribution::Direct, true));
    EXPECT_EQ(again.currentTab(), SettingsTab::About);

    // What the account item of the menu does: store the pane, then open the window.
    StoredSettingsTab::write(settings, SettingsTab::Account);
    // This window was built with About selected, so open() must read the stored pane again.
    again.open();
    EXPECT_EQ(again.currentTab(), SettingsTab::Account);
    again.close();
}

TEST_F(SettingsWindowTest, AStoredPaneItCannotShowReadsAsTheFirstAndStaysStored)
{
    // An unknown word, a name in the wrong case (the stored form is lower case, as in "about"),
    // and a real pane that a store build does not offer.
    for (const QString& stored : { QStringLiteral("nonsense"), QStringLiteral("General"), QStringLiteral("updates") }) {
        settings.setValue(QStringLiteral("velmora.settingsTab"), stored);
        SettingsWindow window(settings, setup(Distribution::AppStore, true));
        EXPECT_EQ(window.currentTab(), SettingsTab::General) << stored.toStdString();
        // Writing the fallback back would lose a choice such as "updates", which a direct build
        // can show.
        EXPECT_EQ(settings.value(QStringLiteral("velmora.settingsTab")).toString(), stored);
    }
}

TEST(SettingsTexts, VersionAndHomeFolder)
{
    struct VersionCase {
        AboutInfo info;
        const char* expected;
    };
    // A missing part is replaced on its own: version "1.4" without a build number gives "1.4 (?)",
    // and with both missing "? (?)".
    for (const VersionCase& c : { VersionCase { { "2.0", "37", {} }, "2.0 (37)" },
             VersionCase { { "1.4", {}, {} }, "1.4 (?)" }, VersionCase { { {}, {}, {} }, "? (?)" } })
        EXPECT_EQ(AboutSettingsPane::version(c.info), QString::fromUtf8(c.expected));

    EXPECT_EQ(
        GeneralSettingsPane::displayPath(QStringLiteral("/home/demo/Videos/Velmora"), QStringLiteral("/home/demo")),
        QStringLiteral("~/Videos/Velmora"));
    // A path outside the home folder is shown in full.
    EXPECT_EQ(GeneralSettingsPane::displayPath(QStringLiteral("/srv/Velmora"), QStringLiteral("/home/demo")),
        QStringLiteral("/srv/Velmora"));
}

TEST(SettingsTexts, SupportLinksFollowTheLanguage)
{
    struct LinkCase {
        const char* language;
        const char* code;
    };
    // Region and case do not matter: "sv-SE" and "SV" both give "sv". Other languages get English,
    // even the closely related "nb".
    for (const LinkCase& c : { LinkCase { "sv-SE", "sv" }, LinkCase { "SV", "sv" }, LinkCase { "en-GB", "en" },
             LinkCase { "de", "en" }, LinkCase { "nb", "en" } }) {
        const QString language = QString::fromUtf8(c.language);
        const QString code = QString::fromUtf8(c.code);
        // Compares just the end of the address, where the language code stands.
        EXPECT_TRUE(SupportLinks::support(language).toString().endsWith(QStringLiteral("/%1/apps/").arg(code)))
            << c.language;
        EXPECT_TRUE(SupportLinks::privacy(language).toString().endsWith(QStringLiteral("/%1/apps/privacy/").arg(code)))
            << c.language;
    }
    EXPECT_EQ(SupportLinks::mail().scheme(), QStringLiteral("mailto"));
}

TEST_F(SettingsWindowTest, TheAboutPaneShowsTheTermsInStoreBuildsOnly)
{
    for (const Distribution distribution : { Distribution::AppStore, Distribution::Direct }) {
        AboutSettingsPane about(AboutInfo { QStringLiteral("2.0"), QStringLiteral("37"), QString() }, distribution);
        QStringList texts;
        for (QPushButton* link : about.links())
            texts.append(link->text());
        // Built up in display order: the terms, if present, go between the privacy policy and the
        // mail link.
        QStringList expected { QStringLiteral("Velmora support"), QStringLiteral("Integritetspolicy") };
        if (distribution == Distribution::AppStore)
            expected.append(QStringLiteral("Användarvillkor"));
        expected.append(QStringLiteral("Mejla support"));
        EXPECT_EQ(texts, expected);
        EXPECT_EQ(about.versionLine(), QStringLiteral("Version 2.0 (37)"));
        EXPECT_FALSE(about.rightsLine().isEmpty());
    }
}

TEST_F(SettingsWindowTest, TheGeneralPaneShowsTheRecordingsFolderFromHome)
{
    SettingsWindow window(settings, setup(Distribution::Direct, false));
    // Gives null if the pane is of another type, which the next line turns into a clean failure.
    auto* general = qobject_cast<GeneralSettingsPane*>(window.pane(SettingsTab::General));
    ASSERT_TRUE(general);
    window.resize(640, 420);
    window.show();
    EXPECT_EQ(general->shownPath(), QStringLiteral("~/Videos/Velmora"));
    // The window is not told of the change; it can learn of it just by calling the callback again.
    folder = QDir::homePath() + QStringLiteral("/Filmer/Velmora");
    // Leaving the pane and coming back makes it ask for the folder anew.
    window.setCurrentTab(SettingsTab::About);
    window.setCurrentTab(SettingsTab::General);
    EXPECT_EQ(general->shownPath(), QStringLiteral("~/Filmer/Velmora")) << "asked again whenever it is shown";

    const QString out = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    // Saving an image does not create folders, so the output folder must exist first.
    QDir().mkpath(out);
    EXPECT_TRUE(grabImage(window).save(out + QStringLiteral("/settings-general.png")));
    window.setCurrentTab(SettingsTab::About);
    EXPECT_TRUE(grabImage(window).save(out + QStringLiteral("/settings-about.png")));
}

} // namespace
