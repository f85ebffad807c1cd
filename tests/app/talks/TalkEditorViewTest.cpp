// ctest-labels: talks-window
#include "app/talks/TalkEditorView.h"

#include "app/talks/CameraChoice.h"
#include "app/talks/SlideGridModel.h"
#include "app/talks/SlideThumbnail.h"
#include "app/talks/SlideThumbnailDelegate.h"
#include "app/talks/TalkComposedView.h"
#include "app/talks/TalkFormat.h"
#include "app/talks/TalkLibrary.h"
#include "app/theme/MenuPicker.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::TempDir;

namespace {

const QString twoSlides = QStringLiteral("# Intro\n\n???\n\nHej och välkommen.\n\n---\n\n"
                                         "# Andra\n\n- en punkt\n\n???\n\n- stödord\n");

class TalkEditorViewTest : public ::testing::Test {
protected:
    // Adds the talk of `text` to the library, selected.
    Talk addTalk(const QString& text, const QString& title = QStringLiteral("Föredrag"))
    {
        Talk talk = TalkMarkdown::parse(text, title, clock);
        library.add(talk);
        return talk;
    }
    Talk shown() const { return *library.selectedTalk(); }
    TalkEditorView& editor()
    {
        if (!m_editor) {
            m_editor = std::make_unique<TalkEditorView>(library, clock);
            m_editor->resize(1000, 700);
            m_editor->show();
        }
        return *m_editor;
    }
    // Types `text` at `position` of the editor's text, as the keyboard does.
    void typeAt(int position, const QString& text)
    {
        QTextCursor cursor = editor().textEdit().textCursor();
        cursor.setPosition(position);
        editor().textEdit().setTextCursor(cursor);
        QTest::keyClicks(&editor().textEdit(), text);
    }

    TempDir dir;
    VirtualClock clock;
    TalkStore store { dir.file(QStringLiteral("talks.json")), clock };
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    TalkLibrary library { store, settings, clock };
    std::unique_ptr<TalkEditorView> m_editor;
};

// A keystroke in a heading changes that slide only: it keeps its id and its own camera, and the
// grid shows the new heading before anything else runs.
TEST_F(TalkEditorViewTest, TypingIntoAHeadingKeepsTheSlideAndRedrawsItsThumbnail)
{
    Talk talk = addTalk(twoSlides);
    talk.slides[0].camera = CameraLayout::thirds(CameraLayout::Side::Left);
    library.setSelectedTalk(talk);
    ASSERT_EQ(editor().text(), TalkMarkdown::serialize(talk));
    const int before = library.revision(talk.id);

    typeAt(int(QStringLiteral("# Intro").size()), QStringLiteral("t"));

    const Talk after = shown();
    ASSERT_EQ(after.slides.size(), 2);
    EXPECT_EQ(after.slides[0].heading, QStringLiteral("Introt"));
    EXPECT_EQ(after.slides[0].id, talk.slides[0].id);
    EXPECT_EQ(after.slides[0].camera, CameraLayout::thirds(CameraLayout::Side::Left));
    EXPECT_EQ(after.slides[1], talk.slides[1]);
    EXPECT_EQ(library.revision(talk.id), before + 1);
    EXPECT_EQ(editor().gridModel().slides(), after.slides);
    EXPECT_EQ(editor().gridDelegate().thumbnail(0).picture().canvas().slide().heading, QStringLiteral("Introt"));

    // The thumbnail's own menu gives the second slide a layout; the text stays as it is.
    const QString text = editor().text();
    QMenu& menu = editor().gridDelegate().openCameraMenu(1, QPoint(10, 10));
    const auto actions = menu.actions();
    const auto left = std::find_if(actions.begin(), actions.end(),
        [](QAction* a) { return a->text() == CameraChoice(CameraChoice::Case::Right).label(); });
    ASSERT_NE(left, actions.end());
    (*left)->trigger();
    menu.close();
    EXPECT_EQ(shown().slides[1].camera, CameraLayout::thirds(CameraLayout::Side::Right));
    EXPECT_EQ(shown().slides[0].camera, CameraLayout::thirds(CameraLayout::Side::Left));
    EXPECT_EQ(editor().text(), text);
    EXPECT_EQ(
        editor().gridDelegate().thumbnail(1).cameraSymbol(), QStringLiteral("person.crop.circle.badge.checkmark"));
}

// Another selected talk gets its own text; nothing of the first is written into it, and the
// first stays as it was.
TEST_F(TalkEditorViewTest, SwitchingTalksNeverWritesOneTalksTextIntoAnother)
{
    const Talk first = addTalk(twoSlides, QStringLiteral("Först"));
    const Talk second = addTalk(QStringLiteral("# Annat\n\n???\n\nNågot helt annat.\n"), QStringLiteral("Sen"));
    library.setSelectedID(first.id);
    editor();
    typeAt(0, QStringLiteral("x"));
    const Talk edited = *library.talk(first.id);
    const int secondRevision = library.revision(second.id);

    library.setSelectedID(second.id);
    EXPECT_EQ(editor().editingTalkID(), second.id);
    EXPECT_EQ(editor().text(), TalkMarkdown::serialize(second));
    EXPECT_EQ(*library.talk(second.id), second);
    EXPECT_EQ(library.revision(second.id), secondRevision);

    typeAt(int(editor().text().size()), QStringLiteral(" Slut."));
    EXPECT_EQ(*library.talk(first.id), edited);
    EXPECT_EQ(library.talk(second.id)->slides.size(), 1);
    EXPECT_EQ(library.talk(second.id)->slides[0].id, second.slides[0].id);
}

// A talk whose slides do not come back unchanged from their own text is shown as it is: no
// write, so neither its revision nor its undo step changes. The user's first edit writes.
TEST_F(TalkEditorViewTest, ShowingATalkWhoseTextDoesNotRoundTripWritesNothing)
{
    Talk talk = addTalk(twoSlides);
    Talk padded = talk;
    padded.slides[1].points = { QStringLiteral("  en punkt  ") };
    library.commit(padded);
    ASSERT_NE(TalkMarkdown::parse(TalkMarkdown::serialize(padded), padded.title, clock).slides[1].points,
        padded.slides[1].points);
    const int revision = library.revision(talk.id);
    ASSERT_TRUE(library.canUndo(talk.id));

    editor();
    clock.advance(seconds(1));
    EXPECT_EQ(shown(), padded);
    EXPECT_EQ(library.revision(talk.id), revision);
    EXPECT_TRUE(library.canUndo(talk.id));

    // Back and forth through the same talk changes nothing either.
    library.setSelectedID(std::nullopt);
    library.setSelectedID(talk.id);
    EXPECT_EQ(library.revision(talk.id), revision);

    typeAt(int(QStringLiteral("# Intro").size()), QStringLiteral("!"));
    EXPECT_EQ(library.revision(talk.id), revision + 1);
    EXPECT_EQ(shown().slides[0].heading, QStringLiteral("Intro!"));
}

// An AI edit of the shown talk rebuilds the text with the cursor where it was, and the next
// keystroke builds on the edit instead of undoing it.
TEST_F(TalkEditorViewTest, AnOutsideCommitRebuildsTheTextAndSurvivesTheNextKeystroke)
{
    const Talk talk = addTalk(twoSlides);
    QTextCursor cursor = editor().textEdit().textCursor();
    cursor.setPosition(4);
    editor().textEdit().setTextCursor(cursor);

    Talk changed = talk;
    changed.slides[1].heading = QStringLiteral("Andra, av AI");
    changed.slides.append(TalkMarkdown::parse(QStringLiteral("# Tredje\n"), std::nullopt, clock).slides);
    library.commit(changed);

    EXPECT_EQ(editor().text(), TalkMarkdown::serialize(changed));
    EXPECT_EQ(editor().textEdit().textCursor().position(), 4);
    EXPECT_EQ(editor().gridModel().rowCount(), 3);

    QTest::keyClicks(&editor().textEdit(), QStringLiteral("x"));
    const Talk after = shown();
    ASSERT_EQ(after.slides.size(), 3);
    EXPECT_EQ(after.slides[0].heading, QStringLiteral("Inxtro"));
    EXPECT_EQ(after.slides[1].heading, QStringLiteral("Andra, av AI"));
    EXPECT_EQ(after.slides[2].id, changed.slides[2].id);
}

// Deleting every character leaves a talk without slides, an empty grid and one minute.
TEST_F(TalkEditorViewTest, DeletingAllTheTextLeavesNoSlides)
{
    addTalk(twoSlides);
    editor().textEdit().selectAll();
    QTest::keyClick(&editor().textEdit(), Qt::Key_Delete);
    EXPECT_TRUE(shown().slides.isEmpty());
    EXPECT_EQ(editor().gridModel().rowCount(), 0);
    EXPECT_EQ(editor().durationText(), QStringLiteral("ca 1 min"));
}

// The length in whole minutes at 140 words a minute, halves up, never below one.
TEST_F(TalkEditorViewTest, TheDurationIsShownInWholeMinutes)
{
    struct Case {
        const char* text;
        double seconds;
        const char* shown;
    };
    const Case cases[] = {
        { "# A\n???\n- ett\n", 20, "ca 1 min" }, // 0.33 rounds to 0, raised to 1
        { "# A\n---\n# B\n???\n- ett\n- två\n- tre\n", 90, "ca 2 min" }, // 1.5 rounds up
        { "# A\n---\n# B\n---\n# C\n---\n# D\n---\n# E\n", 150, "ca 3 min" },
        { "# A\n---\n# B\n---\n# C\n", 90, "ca 2 min" }, // three free slides
    };
    for (const Case& c : cases) {
        const Talk talk = addTalk(QString::fromUtf8(c.text));
        SCOPED_TRACE(c.text);
        ASSERT_DOUBLE_EQ(talk.estimatedDuration(TalkFormat::shownPace), c.seconds);
        EXPECT_EQ(editor().durationText(), QString::fromUtf8(c.shown));
    }
}

// "Du i en cirkel" leaves a circle the user placed; from any other layout it starts at the
// default circle.
TEST_F(TalkEditorViewTest, TheCameraPickerKeepsAPlacedCircle)
{
    Talk talk = addTalk(twoSlides);
    talk.camera = CameraLayout::circle(0.2, 0.3, 0.5);
    library.setSelectedTalk(talk);
    const QString text = editor().text();
    MenuPicker& picker = editor().cameraPicker();
    const auto choose = [&picker](CameraChoice::Case kind) {
        const auto& all = CameraChoice::allCases();
        emit picker.activated(int(std::find(all.begin(), all.end(), CameraChoice(kind)) - all.begin()));
    };

    choose(CameraChoice::Case::Circle);
    EXPECT_EQ(shown().camera, CameraLayout::circle(0.2, 0.3, 0.5));
    choose(CameraChoice::Case::Left);
    EXPECT_EQ(shown().camera, CameraLayout::thirds(CameraLayout::Side::Left));
    EXPECT_EQ(picker.currentIndex(), 1);
    choose(CameraChoice::Case::Circle);
    EXPECT_EQ(shown().camera, CameraLayout::defaultCircle());
    EXPECT_EQ(shown().slides, talk.slides);
    EXPECT_EQ(editor().text(), text);
}

// The title is not part of the text: emptying it changes neither the text nor the slides.
TEST_F(TalkEditorViewTest, AnEmptiedTitleChangesNeitherTextNorSlides)
{
    const Talk talk = addTalk(twoSlides, QStringLiteral("Intro"));
    const QString text = editor().text();
    editor().titleField().selectAll();
    QTest::keyClick(&editor().titleField(), Qt::Key_Backspace);
    EXPECT_EQ(shown().title, QString());
    EXPECT_EQ(shown().slides, talk.slides);
    EXPECT_EQ(editor().text(), text);
}

// The help's card lines its explanations up in one column, at the 16th character.
TEST_F(TalkEditorViewTest, TheSyntaxHelpShowsAndHidesFromItsButton)
{
    const QStringList lines = TalkEditorView::syntaxCard().split(u'\n');
    ASSERT_EQ(lines.size(), 11);
    for (int i : { 0, 1, 2, 3, 4, 5, 8, 9, 10 }) {
        EXPECT_NE(lines[i][15], u' ') << lines[i].toStdString();
        EXPECT_EQ(lines[i][14], u' ') << lines[i].toStdString();
    }
    addTalk(twoSlides);
    editor().helpButton().click();
    ASSERT_NE(editor().syntaxHelp(), nullptr);
    editor().syntaxHelp()->close();
    EXPECT_TRUE(QTest::qWaitFor([this] { return editor().syntaxHelp() == nullptr; }));
    QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
    editor().grab().save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/talk-editor.png"));
}

} // namespace
