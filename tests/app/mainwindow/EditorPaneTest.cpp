// ctest-labels: mainwindow
#include "app/mainwindow/EditorPane.h"
#include "app/mainwindow/ScriptBodyEdit.h"
#include "app/shell/AppModelFixture.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/StyledButton.h"
#include "app/theme/SymbolLabel.h"

#include <QAction>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// English prose that one test pairs with a Swedish override, so that the chosen language and the
// detected one differ.
const QString englishText
    = QStringLiteral("Start voice following and read this text out loud at your own pace. The text scrolls as you "
                     "speak, pauses when you pause, and waits calmly if you start improvising off script.");

// A separator is written as "--", so one comparison covers the entries, their order and where the
// menu is divided.
QStringList menuTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// Adds the editor pane and a made-up list of displays to the shared model fixture. No test here
// depends on the monitors of the machine it runs on.
class EditorPaneTest : public AppModelFixture {
protected:
    // A pane over the model's selected script; the displays besides the window are `displays`.
    std::unique_ptr<EditorPane> makePane()
    {
        // The callback reads `displays` anew at each call, so a pane that already exists sees
        // later changes. It captures the fixture, which outlives the panes made in its tests. The
        // local list hides the fixture's own `screens`, the object that displaysChanged() signals
        // through.
        auto pane = std::make_unique<EditorPane>(*model, [this](const QWidget&) {
            QList<ScreenInfo> screens;
            // The name also serves as the identifier and all displays share one geometry, so tests
            // tell them apart by name alone.
            for (const QString& name : displays)
                screens << ScreenInfo { name, name, QRect(1920, 0, 1920, 1080) };
            return screens;
        });
        pane->setStudioAvailable(true);
        // The pane is often used without being shown. A set size gives its buttons real geometry
        // for the simulated clicks.
        pane->resize(900, 640);
        return pane;
    }

    // The script has to be in the store before the model loads. The tests then work on
    // selectedScript() without selecting anything themselves.
    void loadOne(const Script& s)
    {
        seed({ s });
        load();
    }

    // A display comes or goes.
    void displaysChanged(QStringList names)
    {
        // The list is replaced before the signal goes out, because whoever reacts to the signal
        // asks for the displays again and must get the new ones. The events are then processed so
        // that the menus are up to date when this returns.
        displays = std::move(names);
        emit screens.screensChanged();
        QCoreApplication::processEvents();
    }

    QStringList displays;
};

} // namespace

// Only a body of no characters at all counts as empty. A single space or two line ends already
// enable everything, although they contain no words.
TEST_F(EditorPaneTest, AnEmptyBodyDisablesWhatNeedsText)
{
    // A display is present from the start, so that the state of the rig button depends on the text
    // alone.
    displays = { QStringLiteral("Extern") };
    const struct {
        QString body;
        bool hasText;
    } cases[] = {
        { QString(), false },
        { QStringLiteral(" "), true },
        { QStringLiteral("\n\n"), true },
        { QStringLiteral("Hej"), true },
    };
    loadOne(script(QStringLiteral("Manus"), QString()));
    for (const auto& c : cases) {
        // The body is set before the pane is made, so each case checks the state a new pane starts
        // in and not how an open one changes.
        type(c.body);
        auto pane = makePane();
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(pane->openPrompterButton()->isEnabled(), c.hasText);
        EXPECT_EQ(pane->rigButton()->isEnabled(), c.hasText);
        EXPECT_EQ(pane->studioButton()->isEnabled(), c.hasText);
        EXPECT_EQ(pane->cameraAction()->isEnabled(), c.hasText);
        EXPECT_EQ(pane->studioAction()->isEnabled(), c.hasText);

        // The camera hint and its shortcut do nothing without text.
        pane->cameraAction()->trigger();
        // Triggering the disabled action must leave the prompter closed, while with text it opens.
        EXPECT_EQ(overlay.visible, c.hasText);
        if (c.hasText) {
            // The open and close buttons take turns. The pane itself is not shown, so isVisibleTo
            // asks whether the button would be visible if it were.
            EXPECT_TRUE(pane->closePrompterButton()->isVisibleTo(pane.get()));
            EXPECT_FALSE(pane->openPrompterButton()->isVisibleTo(pane.get()));
            EXPECT_TRUE(pane->closePrompterButton()->isEnabled());
            // Aims at the middle of the drawn shape, which need not be the middle of the widget.
            QTest::mouseClick(pane->closePrompterButton(), Qt::LeftButton, {},
                pane->closePrompterButton()->shapeRect().center().toPoint());
            EXPECT_FALSE(model->overlayVisible());
        }
        // Closes the prompter for the next case, whatever this one left behind.
        model->hideOverlay();
    }
}

TEST_F(EditorPaneTest, WithoutWordsTheStatusBarShowsNothingAtTheDefaultPace)
{
    loadOne(script(QStringLiteral("Tomt"), QString()));
    auto pane = makePane();
    EXPECT_EQ(pane->wordCountLabel()->text(), QStringLiteral("0 ord"));
    EXPECT_EQ(pane->readingTimeLabel()->text(), QStringLiteral("~0:00 vid 140 opm"));

    // 312 words at 140 a minute take 133.7 seconds, shown as 2:13, so the fraction of a second is
    // dropped and not rounded up. The space after the last word adds no word.
    type(QStringLiteral("ett ").repeated(312));
    EXPECT_EQ(pane->wordCountLabel()->text(), QStringLiteral("312 ord"));
    EXPECT_EQ(pane->readingTimeLabel()->text(), QStringLiteral("~2:13 vid 140 opm"));
}

TEST_F(EditorPaneTest, TheLanguagePickerNamesTheOverrideOrTheDetectedLanguage)
{
    loadOne(script(QStringLiteral("Tal"), englishText, QStringLiteral("sv-SE")));
    auto pane = makePane();
    MenuPicker* picker = pane->languagePicker();
    // While an override is set the first option names it, here sv-SE, even though the body is
    // English. The position in the picker follows the override too.
    EXPECT_EQ(picker->options(), (QStringList { "Auto (sv-SE)", "Svenska", "English" }));
    EXPECT_EQ(picker->currentIndex(), 1);

    // Choosing Auto clears the override; the first option then names the body's language.
    QTest::keyClick(picker, Qt::Key_Left);
    EXPECT_EQ(model->selectedScript()->languageOverride, std::nullopt);
    // Read after the override is gone, so it comes from the text. Only the start is compared,
    // which leaves the region open.
    const QString detected = model->locale(*model->selectedScript());
    EXPECT_TRUE(detected.startsWith(QStringLiteral("en"))) << detected.toStdString();
    EXPECT_EQ(picker->options(), (QStringList { QStringLiteral("Auto (%1)").arg(detected), "Svenska", "English" }));
    EXPECT_EQ(picker->currentIndex(), 0);

    // The first step goes from Auto to Svenska and the second to English, so the override passes
    // through Swedish before it ends as en-US.
    QTest::keyClick(picker, Qt::Key_Right);
    QTest::keyClick(picker, Qt::Key_Right);
    EXPECT_EQ(model->selectedScript()->languageOverride, QStringLiteral("en-US"));
    EXPECT_EQ(picker->options().first(), QStringLiteral("Auto (en-US)"));
}

TEST_F(EditorPaneTest, TheRigMenuFollowsTheDisplaysAndTheRig)
{
    loadOne(script(QStringLiteral("Tal"), englishText));
    auto pane = makePane();
    StyledButton* rig = pane->rigButton();
    EXPECT_FALSE(rig->isVisibleTo(pane.get())) << "one display: no rig menu";

    displaysChanged({ QStringLiteral("DELL U2720Q") });
    EXPECT_TRUE(rig->isVisibleTo(pane.get())) << "a connected display brings the menu";
    EXPECT_EQ(menuTexts(*rig->menu()), QStringList { "DELL U2720Q" });

    displaysChanged({ QStringLiteral("DELL U2720Q"), QStringLiteral("HDMI-2") });
    EXPECT_EQ(menuTexts(*rig->menu()), (QStringList { "DELL U2720Q", "HDMI-2" }));
    // The label has the ordinary text colour while no rig is shown and turns amber once one is.
    EXPECT_EQ(rig->labelColor(), Color::sText());

    // Choosing a display with the prompter closed opens it at the camera, then mirrors it.
    ASSERT_FALSE(model->overlayVisible());
    // Picks the second display, so that a menu which always took the first one would be caught by
    // the name check below.
    rig->menu()->actions()[1]->trigger();
    EXPECT_TRUE(overlay.visible);
    // Exactly one layout was recorded: the prompter opened once, at the camera, and was not moved
    // afterwards.
    EXPECT_EQ(overlay.layouts, std::vector { PrompterWindowLayout::CameraStrip });
    EXPECT_TRUE(this->rig.shown);
    // The rig mirrors the model's own prompter and not a second one that could scroll differently.
    EXPECT_EQ(this->rig.source, model->prompter());
    EXPECT_EQ(this->rig.screen.name, QStringLiteral("HDMI-2")) << "the chosen display";
    EXPECT_EQ(menuTexts(*rig->menu()), (QStringList { "DELL U2720Q", "HDMI-2", "--", "Stäng rigg" }));
    EXPECT_EQ(rig->labelColor(), Color::sAmber());

    // With the rig shown the menu stays, even on an empty body and without other displays.
    type(QString());
    displaysChanged({});
    EXPECT_TRUE(rig->isVisibleTo(pane.get()));
    EXPECT_TRUE(rig->isEnabled());
    // The separator stays even with no displays above it. Closing the rig has to remain possible
    // after the last display is unplugged.
    EXPECT_EQ(menuTexts(*rig->menu()), (QStringList { "--", "Stäng rigg" }));
    rig->menu()->actions().last()->trigger();
    EXPECT_FALSE(this->rig.shown);
    // With the rig closed and no display connected, neither reason to show the button is left.
    EXPECT_FALSE(rig->isVisibleTo(pane.get()));
}

TEST_F(EditorPaneTest, TypingReachesTheModelAndIsSavedAfterThePause)
{
    loadOne(script(QStringLiteral("Tal"), QStringLiteral("Hej")));
    auto pane = makePane();
    pane->show();
    EXPECT_EQ(pane->titleField()->text(), QStringLiteral("Tal"));
    EXPECT_EQ(pane->bodyEditor()->body(), QStringLiteral("Hej"));

    // textCursor() returns a copy, so moving it changes nothing in the editor until it is set
    // back. Without this the typed words might not land after "Hej".
    QTextCursor end = pane->bodyEditor()->textCursor();
    end.movePosition(QTextCursor::End);
    pane->bodyEditor()->setTextCursor(end);
    QTest::keyClicks(pane->bodyEditor(), QStringLiteral(" då"));
    QTest::keyClick(pane->bodyEditor(), Qt::Key_Return);
    QTest::keyClicks(pane->bodyEditor(), QStringLiteral("ny rad"));
    // Moves to the end without selecting, so the two letters are added to "Tal" instead of
    // replacing it.
    pane->titleField()->end(false);
    QTest::keyClicks(pane->titleField(), QStringLiteral("et"));

    const QString typed = QStringLiteral("Hej då\nny rad");
    EXPECT_EQ(model->selectedScript()->body, typed);
    EXPECT_EQ(model->selectedScript()->title, QStringLiteral("Talet"));
    // The line end separates words just as a space does: Hej, då, ny, rad.
    EXPECT_EQ(pane->wordCountLabel()->text(), QStringLiteral("4 ord"));

    // The edits are in the model at once but reach the disk later, somewhere between 1.4 and 1.6
    // seconds after the last key. Title and body are both on disk by then.
    advance(1.4);
    EXPECT_EQ(onDisk().first().body, QStringLiteral("Hej")) << "nothing is written before the pause is over";
    advance(0.2);
    EXPECT_EQ(onDisk().first().body, typed);
    EXPECT_EQ(onDisk().first().title, QStringLiteral("Talet"));

    // An edit made elsewhere shows in the editor without being written back as an edit.
    type(QStringLiteral("Annan text"));
    EXPECT_EQ(pane->bodyEditor()->body(), QStringLiteral("Annan text"));
}
