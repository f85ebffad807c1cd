// ctest-labels: shell
#include "AppModelFixture.h"

#include "app/launch/AppMenus.h"
#include "app/launch/TrayMenu.h"

#include <QMenuBar>

using namespace velmora;
using namespace velmora::test;

namespace {

// The items as the menu shows them: text, and "(off)" for a disabled one; "-" for a separator.
QStringList items(QMenu& menu)
{
    QStringList texts;
    for (QAction* action : menu.actions())
        texts.append(action->isSeparator()
                ? QStringLiteral("-")
                : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return texts;
}

// Finds the first action whose text matches exactly, nullptr when there is none. The tests use
// that null to tell whether a build has an item at all.
QAction* item(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Joins a real tray menu to the fixture's model, so each test changes the model or triggers an
// item and then reads the menu back as text.
class TrayMenuTest : public AppModelFixture {
protected:
    // Lets the menu follow the model's changes.
    QStringList shown()
    {
        // Posted events are delivered here without running an event loop, so a menu update that
        // was queued is in place before the items are read.
        QCoreApplication::sendPostedEvents();
        return items(*tray.menu());
    }

    int quits = 0;
    // The quit callback only counts, so triggering the quit item leaves the test program running.
    TrayMenu tray { *model, [this] { ++quits; } };
};

// One walk through the states, each step starting from where the last one ended: no script, script
// selected, panel open, prompter running, panel hidden, quit.
TEST_F(TrayMenuTest, FollowsTheSelectionAndThePanel)
{
    EXPECT_EQ(shown(),
        QStringList({ "Visa prompter vid kameran (off)", "Öppna stor läsyta (off)", "Öppna i helskärm (off)", "-",
            "Avsluta Velmora" }))
        << "no script selected";

    seed({ script(QStringLiteral("A"), QStringLiteral("one two three")) });
    load();
    EXPECT_EQ(shown(),
        QStringList({ "Visa prompter vid kameran", "Öppna stor läsyta", "Öppna i helskärm", "-", "Avsluta Velmora" }));

    item(*tray.menu(), QStringLiteral("Öppna stor läsyta"))->trigger();
    EXPECT_TRUE(model->overlayVisible());
    EXPECT_EQ(overlay.currentLayout(), PrompterWindowLayout::Large);
    // With the panel open, the three ways to open it give way to one item that hides it and one
    // that starts the prompter.
    EXPECT_EQ(shown(), QStringList({ "Dölj prompter", "Starta", "-", "Avsluta Velmora" }));

    // Items are looked up afresh by text at each step, because the set of items changes with the
    // state.
    item(*tray.menu(), QStringLiteral("Starta"))->trigger();
    settle();
    ASSERT_TRUE(model->prompter()->running());
    EXPECT_EQ(shown(), QStringList({ "Dölj prompter", "Pausa", "-", "Avsluta Velmora" }));

    item(*tray.menu(), QStringLiteral("Dölj prompter"))->trigger();
    settle();
    EXPECT_FALSE(model->overlayVisible());
    EXPECT_EQ(shown().first(), QStringLiteral("Visa prompter vid kameran"));

    item(*tray.menu(), QStringLiteral("Avsluta Velmora"))->trigger();
    EXPECT_EQ(quits, 1);
}

// One build and the items expected in its two menus. The name becomes part of the test's name, so
// it must be unique and keep to letters, digits and underscores.
struct MenuCase {
    const char* name;
    Distribution distribution;
    bool otherAreas;
    QStringList file;
    QStringList help;
};

class AppMenusTest : public testing::TestWithParam<MenuCase> { };

TEST_P(AppMenusTest, ShowTheItemsOfTheBuild)
{
    const MenuCase& c = GetParam();
    QMenuBar bar;
    std::optional<SettingsTab> opened;
    // Kept apart from the tab, since an empty tab could mean either that the callback never ran or
    // that it ran without one.
    bool settingsOpened = false;
    AppMenus::Actions actions;
    actions.distribution = c.distribution;
    actions.openSettings = [&](std::optional<SettingsTab> tab) {
        settingsOpened = true;
        opened = tab;
    };
    actions.quit = [] {};
    actions.openUrl = [](const QUrl&) {};
    // Without the other areas these members keep their defaults, and the directAlone row then
    // expects no talks, account or update item.
    if (c.otherAreas) {
        actions.openTalks = [] {};
        actions.hasAccount = true;
        actions.checkForUpdates = [] {};
    }
    AppMenus menus(bar, actions);
    EXPECT_EQ(items(*menus.fileMenu()), c.file);
    EXPECT_EQ(items(*menus.helpMenu()), c.help);

    // Null in the directAlone row, where the block is skipped; the list comparison above has
    // already covered the item's absence.
    if (QAction* account = item(*menus.fileMenu(), QStringLiteral("Corvane-konto …"))) {
        account->trigger();
        EXPECT_TRUE(settingsOpened);
        EXPECT_EQ(opened, SettingsTab::Account);
    }
    EXPECT_EQ(
        item(*menus.fileMenu(), QStringLiteral("Avsluta Velmora"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

// The store row is given an update callback too, yet expects no update item: the distribution
// decides as well as the callback. Only that row lists Användarvillkor.
INSTANTIATE_TEST_SUITE_P(Builds, AppMenusTest,
    testing::Values(MenuCase { "directWithEveryArea", Distribution::Direct, true,
                        { "Föredrag …", "-", "Inställningar …", "Corvane-konto …", "-", "Avsluta Velmora" },
                        { "Velmora support", "Integritetspolicy", "-", "Mejla support", "-",
                            "Sök efter uppdateringar …", "Om Velmora" } },
        MenuCase { "storeWithEveryArea", Distribution::AppStore, true,
            { "Föredrag …", "-", "Inställningar …", "Corvane-konto …", "-", "Avsluta Velmora" },
            { "Velmora support", "Integritetspolicy", "Användarvillkor", "-", "Mejla support", "-", "Om Velmora" } },
        MenuCase { "directAlone", Distribution::Direct, false, { "Inställningar …", "-", "Avsluta Velmora" },
            { "Velmora support", "Integritetspolicy", "-", "Mejla support", "-", "Om Velmora" } }),
    [](const testing::TestParamInfo<MenuCase>& row) { return std::string(row.param.name); });

} // namespace
