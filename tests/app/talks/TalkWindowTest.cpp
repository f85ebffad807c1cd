// ctest-labels: talks-window
#include "app/talks/TalkWindow.h"

#include "app/talks/TalkEditorView.h"
#include "app/talks/TalkLibrary.h"
#include "app/talks/TalkListModel.h"
#include "app/theme/EmptyStateView.h"
#include "app/theme/SegmentedPicker.h"
#include "app/theme/ThemeText.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

class TalkWindowTest : public ::testing::Test {
protected:
    // An empty store, read before the window starts its own load (which then does nothing).
    void SetUp() override
    {
        writeAll(dir.file(QStringLiteral("talks.json")), QByteArray("[]"));
        await(library.load());
    }
    Talk addTalk(const QString& text, const QString& title)
    {
        Talk talk = TalkMarkdown::parse(text, title, clock);
        talk.title = title;
        library.add(talk);
        return talk;
    }
    // The window on the library, shown; the stage tab gets a plain widget per talk.
    TalkWindow& window(TalkTab tab = TalkTab::Slides)
    {
        if (!m_window) {
            TalkWindow::Options options;
            options.tab = tab;
            options.stage = [this](const QUuid& id, const QString& assets, QWidget* parent) {
                stages.append(id);
                EXPECT_EQ(assets, store.assetsDirectory(id));
                auto* stage = new QWidget(parent);
                stage->setObjectName(QStringLiteral("stage"));
                return stage;
            };
            options.chooseFiles = [this](QWidget*) { return chosen; };
            m_window = std::make_unique<TalkWindow>(library, clock, std::move(options));
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        }
        return *m_window;
    }
    QString row(int index, int role) { return window().talkListModel().index(index).data(role).toString(); }
    void grab(const char* name)
    {
        QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
        window().grab().save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/") + QLatin1String(name));
    }

    TempDir dir;
    VirtualClock clock;
    TalkStore store { dir.file(QStringLiteral("talks.json")), clock };
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    TalkLibrary library { store, settings, clock };
    QList<QUuid> stages;
    QStringList chosen;
    std::unique_ptr<TalkWindow> m_window;
};

// Without talks the window says so, offers a new talk and no tabs; the new talk opens in the
// editor.
TEST_F(TalkWindowTest, AnEmptyLibraryShowsTheEmptyState)
{
    TalkWindow& w = window();
    ASSERT_TRUE(library.talks().isEmpty());
    ASSERT_NE(w.emptyState(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Föredrag"));
    EXPECT_FALSE(w.tabPicker().isVisibleTo(&w));
    EXPECT_EQ(w.editor(), nullptr);
    const auto texts = w.emptyState()->findChildren<ThemeText*>();
    const auto heading = std::find_if(
        texts.begin(), texts.end(), [](ThemeText* t) { return t->text() == QStringLiteral("Inga föredrag än"); });
    ASSERT_NE(heading, texts.end());
    // Laid out at its own width, the heading is shown whole, not elided.
    EXPECT_EQ((*heading)->fontMetrics().elidedText((*heading)->text(), Qt::ElideRight, (*heading)->width()),
        (*heading)->text());
    grab("talks-window-empty.png");

    w.emptyState()->action()->click();
    ASSERT_EQ(library.talks().size(), 1);
    EXPECT_EQ(w.emptyState(), nullptr);
    ASSERT_NE(w.editor(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&w] { return w.tabPicker().isVisibleTo(&w); }));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Nytt föredrag"));
    EXPECT_EQ(w.editor()->text(), TalkMarkdown::serialize(*library.selectedTalk()));
}

// Rows show the title, or "Utan titel", over the slides and minutes; the window's title is the
// talk's own, also when empty.
TEST_F(TalkWindowTest, RowsSummariseEachTalk)
{
    addTalk(QString(), QStringLiteral("Tomt [*]"));
    addTalk(QStringLiteral("# Ett\n---\n# Två\n"), QString());
    TalkWindow& w = window();
    EXPECT_EQ(row(0, Qt::DisplayRole), QStringLiteral("Utan titel"));
    EXPECT_EQ(row(0, TalkListModel::SummaryRole), QStringLiteral("2 slides · ca 1 min"));
    EXPECT_EQ(row(1, Qt::DisplayRole), QStringLiteral("Tomt [*]"));
    EXPECT_EQ(row(1, TalkListModel::SummaryRole), QStringLiteral("0 slides · ca 1 min"));
    EXPECT_TRUE(w.talkListModel().index(0).data(TalkListModel::SelectedRole).toBool());
    EXPECT_EQ(w.windowTitle(), QString());

    // A click on a row selects its talk, and the same editor follows it.
    TalkEditorView* editor = w.editor();
    const QRect second = w.talkList().visualRect(w.talkListModel().index(1));
    QTest::mouseClick(w.talkList().viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(library.selectedID(), library.talks()[1].id);
    // Shown as written: "[*]" is not the modified-document mark here.
    EXPECT_EQ(w.windowHandle()->title(), QStringLiteral("Tomt [*]"));
    EXPECT_EQ(w.editor(), editor);
    EXPECT_EQ(w.editor()->text(), TalkMarkdown::serialize(library.talks()[1]));
    grab("talks-window-rows.png");
}

// "Radera" deletes at once: another talk keeps the selection, the selected one hands it to the
// first remaining talk, and the last one leaves the empty state.
TEST_F(TalkWindowTest, RaderaDeletesWithoutAsking)
{
    const Talk a = addTalk(QStringLiteral("# A\n"), QStringLiteral("A"));
    const Talk b = addTalk(QStringLiteral("# B\n"), QStringLiteral("B"));
    const Talk c = addTalk(QStringLiteral("# C\n"), QStringLiteral("C"));
    TalkWindow& w = window();
    const auto radera = [&w, this](const Talk& talk) {
        QMenu* menu = w.rowMenu(w.talkListModel().rowOf(talk.id));
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Radera"));
        menu->actions()[0]->trigger();
        EXPECT_FALSE(library.talk(talk.id));
    };
    radera(a);
    EXPECT_EQ(library.selectedID(), c.id);
    radera(c);
    EXPECT_EQ(library.selectedID(), b.id);
    EXPECT_EQ(w.editor()->text(), TalkMarkdown::serialize(b));
    radera(b);
    EXPECT_FALSE(library.selectedID());
    EXPECT_NE(w.emptyState(), nullptr);
    EXPECT_EQ(w.editor(), nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Föredrag"));
}

// Files are imported in their order: the good one is selected and the bad one's error shows.
TEST_F(TalkWindowTest, AGoodThenABadImportSelectsTheGoodTalkAndShowsTheError)
{
    writeAll(dir.file(QStringLiteral("bra.md")), QByteArray("# Bra föredrag\n\n???\n\nHej.\n"));
    writeAll(dir.file(QStringLiteral("trasig.md")), QByteArray("# \xff\xfe trasig\n"));
    chosen = { dir.file(QStringLiteral("bra.md")), dir.file(QStringLiteral("trasig.md")) };
    TalkWindow& w = window();
    const qsizetype before = library.talks().size();
    w.importAction().trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.importAlert() != nullptr && w.importAlert()->isVisible(); }));
    ASSERT_EQ(library.talks().size(), before + 1);
    EXPECT_EQ(library.selectedTalk()->title, QStringLiteral("Bra föredrag"));
    EXPECT_EQ(w.importAlert()->text(), QStringLiteral("Kunde inte läsa trasig.md."));
    EXPECT_EQ(w.importAlert()->textFormat(), Qt::PlainText);
    grab("talks-window-import-error.png");
    w.importAlert()->grab().save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/talks-window-import-alert.png"));

    w.importAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(library.importError());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.importAlert() == nullptr; }));

    // A cancelled choice does nothing.
    chosen.clear();
    w.importAction().trigger();
    EXPECT_EQ(library.talks().size(), before + 1);
    EXPECT_EQ(w.importAlert(), nullptr);
}

// Started for recording, the window opens on "Spela in"; each talk gets a stage of its own, and
// the tabs swap the stage and the editor.
TEST_F(TalkWindowTest, TheRecordTabGivesEachTalkItsOwnStage)
{
    const Talk first = addTalk(QStringLiteral("# Ett\n"), QStringLiteral("Ett"));
    const Talk second = addTalk(QStringLiteral("# Två\n"), QStringLiteral("Två"));
    TalkWindow& w = window(TalkTab::Record);
    EXPECT_EQ(w.tab(), TalkTab::Record);
    EXPECT_EQ(w.tabPicker().currentIndex(), 1);
    EXPECT_EQ(w.editor(), nullptr);
    ASSERT_NE(w.stage(), nullptr);
    EXPECT_EQ(stages, QList<QUuid> { second.id });
    grab("talks-window-record.png");

    QPointer<QWidget> stage = w.stage();
    library.setSelectedID(first.id);
    EXPECT_TRUE(stage.isNull());
    EXPECT_EQ(stages, (QList<QUuid> { second.id, first.id }));
    ASSERT_NE(w.stage(), nullptr);
    // A change of the same talk keeps its stage.
    stage = w.stage();
    Talk renamed = first;
    renamed.title = QStringLiteral("Ett, igen");
    library.setSelectedTalk(renamed);
    EXPECT_EQ(w.stage(), stage.data());

    emit w.tabPicker().activated(0);
    EXPECT_EQ(w.tab(), TalkTab::Slides);
    EXPECT_TRUE(stage.isNull());
    ASSERT_NE(w.editor(), nullptr);
    EXPECT_EQ(w.editor()->text(), TalkMarkdown::serialize(renamed));
    w.setTab(TalkTab::Record);
    EXPECT_EQ(w.editor(), nullptr);
    EXPECT_EQ(stages.size(), 3);
}

} // namespace
