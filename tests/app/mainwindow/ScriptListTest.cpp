// ctest-labels: mainwindow
#include "app/mainwindow/ScriptFilter.h"
#include "app/mainwindow/ScriptListModel.h"
#include "app/mainwindow/ScriptSidebar.h"
#include "app/shell/AppModelFixture.h"
#include "app/theme/DurationText.h"
#include "app/theme/SearchField.h"

#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Reduces scripts to their titles. QStringList compares position by position, so the comparisons
// built on this check the order as well as which scripts were kept.
QStringList titlesOf(const QList<Script>& scripts)
{
    QStringList titles;
    for (const Script& s : scripts)
        titles << s.title;
    return titles;
}

QStringList shownTitles(const ScriptListModel& list)
{
    QStringList titles;
    for (int row = 0; row < list.rowCount(); ++row)
        titles << list.index(row).data().toString();
    return titles;
}

} // namespace

// An empty search lets every script through, including "Tomt", which has no body. A search made of
// one space is different: it drops "Tomt", because neither its title nor its body holds a space.
TEST(ScriptFilterTest, MatchesTitleOrBodyIgnoringCaseButNotDiacritics)
{
    const QList<Script> scripts = {
        script(QStringLiteral("Äventyr i fjällen"), QStringLiteral("Vi går uppåt.")),
        script(QStringLiteral("Morgonrutin"), QStringLiteral("Kaffe, sedan KAMERAN.")),
        script(QStringLiteral("Kamera 101"), QStringLiteral("Grunder")),
        script(QStringLiteral("Tomt"), QString()),
    };
    const struct {
        QString search;
        QStringList expected;
    } cases[] = {
        { QString(), { "Äventyr i fjällen", "Morgonrutin", "Kamera 101", "Tomt" } },
        // The body counts as much as the title; the model's order is kept.
        { QStringLiteral("kamera"), { "Morgonrutin", "Kamera 101" } },
        { QStringLiteral("KAMERA"), { "Morgonrutin", "Kamera 101" } },
        { QStringLiteral("äventyr"), { "Äventyr i fjällen" } },
        // A plain a is not an ä, nor the other way round.
        { QStringLiteral("aventyr"), {} },
        { QStringLiteral("uppat"), {} },
        { QStringLiteral("GÅR"), { "Äventyr i fjällen" } },
        // Untrimmed: one space is a real search, and trailing space must match as typed.
        { QStringLiteral(" "), { "Äventyr i fjällen", "Morgonrutin", "Kamera 101" } },
        { QStringLiteral("kaffe "), {} },
        { QStringLiteral("ingenting sådant"), {} },
    };
    // One filter serves all the cases in turn, so a verdict kept from one search must not be
    // reused for the next. The fresh filter inside the loop has nothing kept and acts as the
    // reference.
    ScriptFilter filter;
    for (const auto& c : cases) {
        EXPECT_EQ(titlesOf(filter.filtered(scripts, c.search)), c.expected) << c.search.toStdString();
        // The kept verdicts give the same answer as a fresh filter.
        EXPECT_EQ(titlesOf(ScriptFilter().filtered(scripts, c.search)), c.expected) << c.search.toStdString();
    }
}

// Edits one script between calls on the same filter. A kept verdict has to be dropped when the
// title or the body changes, even though it is still the same script and the same search.
TEST(ScriptFilterTest, KeptVerdictsFollowAnEditedText)
{
    Script edited = script(QStringLiteral("Första"), QStringLiteral("utan träff"));
    const Script other = script(QStringLiteral("Andra"), QStringLiteral("med mikrofon"));
    ScriptFilter filter;
    EXPECT_EQ(titlesOf(filter.filtered({ edited, other }, QStringLiteral("mikrofon"))), QStringList { "Andra" });
    edited.body += QStringLiteral(" och mikrofon");
    EXPECT_EQ(
        titlesOf(filter.filtered({ edited, other }, QStringLiteral("mikrofon"))), (QStringList { "Första", "Andra" }));
    // The match moves from the body to the title in one step. With the body cleared, only
    // "Mikrofonen" can produce the hit, so a verdict that depended on the body alone would be
    // caught here.
    edited.title = QStringLiteral("Mikrofonen");
    edited.body.clear();
    EXPECT_EQ(titlesOf(filter.filtered({ edited, other }, QStringLiteral("mikrofon"))),
        (QStringList { "Mikrofonen", "Andra" }));
}

// Seconds are cut off, not rounded: 134.7 becomes 134, which is 2 * 60 + 14, so "2:14". There is
// no hour field, so 36125 gives 602 minutes and 5 seconds. Negative and non-finite input falls
// back to "0:00".
TEST(DurationTextTest, WholeMinutesAndTruncatedTwoDigitSeconds)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0:00" },
        { 0.99, "0:00" },
        { 59.9, "0:59" },
        { 60, "1:00" },
        { 134.7, "2:14" },
        { 3599.99, "59:59" },
        { 3600, "60:00" },
        { 36125, "602:05" },
        { -5, "0:00" },
        { std::numeric_limits<double>::quiet_NaN(), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

class ScriptListTest : public AppModelFixture {
protected:
    // `count` scripts "Manus 0"..., each of `words` words, loaded and the first selected.
    void loadScripts(int count, int words = 3)
    {
        QList<Script> scripts;
        // Trimming removes the space after the last repeat, so three words give "ord ord ord". The
        // numbered titles let a test tell which row went missing.
        for (int i = 0; i < count; ++i)
            scripts << script(QStringLiteral("Manus %1").arg(i), QStringLiteral("ord ").repeated(words).trimmed());
        // Seeding has to come before load(), which is what brings the seeded scripts into the
        // model.
        seed(scripts);
        load();
    }
};

TEST_F(ScriptListTest, RowsShowTitleWordsAndReadingTime)
{
    // The second title is empty and the third is three spaces. Only the empty one is replaced by
    // "Utan titel"; the blank one is shown as stored.
    seed({ script(QStringLiteral("Tal"), QStringLiteral("ett ").repeated(312).trimmed()), script(QString(), QString()),
        script(QStringLiteral("   "), QStringLiteral("hej")) });
    load();
    ScriptListModel list(*model);
    EXPECT_EQ(shownTitles(list), (QStringList { "Tal", "Utan titel", "   " }));
    // 312 words at 140 words a minute: 133.7 s.
    EXPECT_EQ(list.index(0).data(ScriptListModel::MetaRole).toString(), QStringLiteral("312 ord · ~2:13"));
    EXPECT_EQ(list.index(1).data(ScriptListModel::MetaRole).toString(), QStringLiteral("0 ord · ~0:00"));
    EXPECT_TRUE(list.index(0).data(ScriptListModel::SelectedRole).toBool());
    EXPECT_FALSE(list.index(1).data(ScriptListModel::SelectedRole).toBool());
}

// The model's selectedID and the view's selection are separate states. Filtering may empty the
// second but must leave the first alone, or searching would switch the script being edited.
TEST_F(ScriptListTest, TheSelectedScriptStaysSelectedWhenTheSearchHidesIt)
{
    seed({ script(QStringLiteral("Alfa"), QStringLiteral("ett")),
        script(QStringLiteral("Beta"), QStringLiteral("två")) });
    load();
    ScriptSidebar sidebar(*model);
    sidebar.resize(248, 400);
    const QUuid alfa = model->scripts()[0].id;
    // The rest of the test relies on load() having selected the first script, so it stops here if
    // that is not so.
    ASSERT_EQ(model->selectedID(), alfa);

    sidebar.searchField()->setText(QStringLiteral("beta"));
    EXPECT_EQ(shownTitles(*sidebar.listModel()), QStringList { "Beta" });
    EXPECT_EQ(model->selectedID(), alfa) << "hiding a row selects nothing else";
    EXPECT_FALSE(sidebar.list()->selectionModel()->hasSelection());

    // Clearing the search brings the row back, and the view has to pick its current row up again
    // from selectedID, without a click.
    sidebar.searchField()->setText(QString());
    EXPECT_EQ(shownTitles(*sidebar.listModel()), (QStringList { "Alfa", "Beta" }));
    EXPECT_EQ(model->selectedID(), alfa);
    EXPECT_EQ(sidebar.list()->currentIndex().row(), 0);

    // A search that finds nothing leaves the list empty.
    sidebar.searchField()->setText(QStringLiteral("ö"));
    // Neither script contains an ö; the å in "två" does not count as one.
    EXPECT_EQ(sidebar.listModel()->rowCount(), 0);
}

TEST_F(ScriptListTest, ClickingARowSelectsItsScriptAndItsMenuDeletesIt)
{
    loadScripts(3);
    ScriptSidebar sidebar(*model);
    sidebar.resize(248, 400);
    sidebar.show();
    QListView* list = sidebar.list();
    // visualRect() answers in viewport coordinates, which is why the click below goes to the
    // viewport and not to the list itself. The sidebar is shown first so that the rows are laid
    // out.
    const QRect third = list->visualRect(sidebar.listModel()->index(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(model->selectedID(), model->scripts()[2].id);

    // The caller owns the returned menu. It is never opened, since a popup would wait for input;
    // its action is triggered directly instead.
    std::unique_ptr<QMenu> menu(sidebar.contextMenu(1));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Radera"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(shownTitles(*sidebar.listModel()), (QStringList { "Manus 0", "Manus 2" }));
    // Deleting "Manus 1" moves the selected "Manus 2" from row 2 to row 1, so the current row must
    // change for the selection to stay on the same script.
    EXPECT_EQ(list->currentIndex().row(), 1) << "the selection stays on its script";
}

TEST_F(ScriptListTest, EditsKeepTheListsSelectionAndScrollPosition)
{
    loadScripts(60);
    ScriptSidebar sidebar(*model);
    sidebar.resize(248, 300);
    sidebar.show();
    QListView* list = sidebar.list();
    QScrollBar* scroll = list->verticalScrollBar();
    // Without a scroll range each later position would be 0 and the comparisons would prove
    // nothing. Sixty rows in a sidebar 300 pixels high are meant to ensure one.
    ASSERT_GT(scroll->maximum(), 0);

    // The selected script is far down; the user scrolls back to the top to look around.
    model->setSelectedID(model->scripts()[45].id);
    EXPECT_GT(scroll->value(), 0) << "a new selection is revealed";
    // A third of the way down is neither end, so both a reset to the top and a jump to the
    // selected row would show up as a changed value.
    scroll->setValue(scroll->maximum() / 3);
    const int position = scroll->value();

    // Typing in the selected script, and a change to another script, move neither.
    type(QStringLiteral("nu står det något helt annat här"));
    // Edits a copy and hands the whole list back. The ids are unchanged, so the list has to treat
    // this as an edit of row 3 and not as a new set of rows, which would lose selection and
    // scrolling.
    QList<Script> scripts = model->scripts();
    scripts[3].title = QStringLiteral("Omdöpt");
    model->setScripts(scripts);
    // Lets updates that were put off to the event loop run before the position is checked;
    // otherwise a late scroll would go unnoticed.
    QCoreApplication::processEvents();

    EXPECT_EQ(scroll->value(), position);
    EXPECT_EQ(list->currentIndex().row(), 45);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
    EXPECT_EQ(model->selectedID(), model->scripts()[45].id);
    EXPECT_EQ(list->model()->index(3, 0).data().toString(), QStringLiteral("Omdöpt"));
    // Shows that the typed text did reach the row: seven words at 140 a minute take 7 * 60 / 140 =
    // 3 seconds.
    EXPECT_EQ(list->model()->index(45, 0).data(ScriptListModel::MetaRole).toString(), QStringLiteral("7 ord · ~0:03"));
}
