// ctest-labels: mainwindow
#include "app/mainwindow/MainWindow.h"
#include "app/mainwindow/EditorPane.h"
#include "app/mainwindow/ScriptBodyEdit.h"
#include "app/mainwindow/ScriptListModel.h"
#include "app/mainwindow/ScriptSidebar.h"
#include "app/shell/AppModelFixture.h"
#include "app/theme/Color.h"
#include "app/theme/EmptyStateView.h"
#include "app/theme/SegmentedPicker.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeText.h"
#include "support/ThemeGrab.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QToolBar>

using namespace velmora;
using namespace velmora::test;

namespace {

// A stand-in for the screen of a tab, naming its script.
WorkspaceFace namedFace(const QString& tab)
{
    // The tab name is captured by value because the window calls this long after namedFace has
    // returned. The label gets the given parent, which then owns it.
    return [tab](AppModel&, const Script& s, QWidget* parent) {
        // Tab and script stand in one string, such as "studio:Alfa", so a single comparison shows
        // that both are right.
        auto* label = new QLabel(tab + QLatin1Char(':') + s.title, parent);
        label->setObjectName(QStringLiteral("face"));
        return label;
    };
}

// Supplies windows whose studio and takes screens are plain labels, so these tests need neither a
// camera nor recordings.
class MainWindowTest : public AppModelFixture {
protected:
    // The options most tests start from. The manuscript tab gets no face because the editor fills
    // it, and importFile is left unset, which hides the import button.
    MainWindow::Options withFaces(QStringList arguments = {})
    {
        MainWindow::Options options;
        options.arguments = std::move(arguments);
        // Reports no other displays, so the monitors of the machine have no influence.
        options.rigScreens = [](const QWidget&) { return QList<ScreenInfo>(); };
        options.faces = { { WorkspaceTab::Studio, namedFace(QStringLiteral("studio")) },
            { WorkspaceTab::Tagningar, namedFace(QStringLiteral("tagningar")) } };
        return options;
    }

    // Gives an empty string when there is no face or when it is not a label, so a comparison fails
    // with a readable message instead of crashing.
    QString faceText(const MainWindow& window) const
    {
        const auto* face = qobject_cast<QLabel*>(window.workspace()->face());
        return face ? face->text() : QString();
    }
};

} // namespace

// Nothing is seeded, so the library is empty and no script can be selected.
TEST_F(MainWindowTest, WithNothingSelectedTheDetailOffersANewScript)
{
    MainWindow window(*model, withFaces());
    // isVisible() is false for any child of a window that is not shown, so the window has to be
    // shown for these checks to mean something.
    window.show();
    EXPECT_TRUE(window.emptyState()->isVisible());
    EXPECT_FALSE(window.workspace()->isVisible());
    EXPECT_FALSE(window.toolbar()->isVisible()) << "no tab picker without a selected script";
    const auto* title = window.emptyState()->findChild<ThemeText*>(QStringLiteral("emptyStateTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Inga manus än"));
    EXPECT_EQ(window.emptyState()->action()->text(), QStringLiteral("Nytt manus"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora"));

    // One click has to do all of it: create the script, select it, and swap the empty state for
    // the workspace with its tab picker.
    window.emptyState()->action()->click();
    ASSERT_EQ(model->scripts().size(), 1);
    EXPECT_EQ(model->selectedID(), model->scripts().first().id);
    EXPECT_TRUE(window.workspace()->isVisible());
    EXPECT_TRUE(window.toolbar()->isVisible());
    EXPECT_EQ(window.tabPicker()->options(), (QStringList { "Manus", "Studio", "Tagningar" }));
    // The sidebar follows a selection that the model made, without a click in the list.
    EXPECT_EQ(window.sidebar()->list()->currentIndex().row(), 0);
}

TEST_F(MainWindowTest, TabsKeepAcrossSelectionsAndLeavingTheEditorClosesThePanel)
{
    // Two scripts, so that a change of selection can be told from a change of tab.
    seed({ script(QStringLiteral("Alfa"), QStringLiteral("ett två")),
        script(QStringLiteral("Beta"), QStringLiteral("tre")) });
    load();
    MainWindow window(*model, withFaces());
    window.show();
    EXPECT_EQ(window.tab(), WorkspaceTab::Manus);
    // No face on this tab means that the editor is what the workspace shows.
    EXPECT_EQ(window.workspace()->face(), nullptr);

    // The record button of the editor goes to the studio, which leaves the panel to the studio.
    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    window.workspace()->editor()->studioButton()->click();
    EXPECT_EQ(window.tab(), WorkspaceTab::Studio);
    // The picker follows a change of tab that came from elsewhere, here from the editor's button.
    EXPECT_EQ(window.tabPicker()->currentIndex(), 1);
    EXPECT_EQ(faceText(window), QStringLiteral("studio:Alfa"));
    // Going to the studio is the exception to closing the panel when the editor is left, since the
    // studio takes it over.
    EXPECT_TRUE(model->overlayVisible());

    // Another script gets a new screen on the same tab.
    model->setSelectedID(model->scripts()[1].id);
    EXPECT_EQ(window.tab(), WorkspaceTab::Studio);
    EXPECT_EQ(faceText(window), QStringLiteral("studio:Beta"));

    // The takes tab closes the panel but keeps its prompter.
    QTest::keyClick(window.tabPicker(), Qt::Key_Right);
    EXPECT_EQ(window.tab(), WorkspaceTab::Tagningar);
    EXPECT_EQ(faceText(window), QStringLiteral("tagningar:Beta"));
    EXPECT_FALSE(model->overlayVisible());
    EXPECT_FALSE(overlay.visible);
    // Only the panel is closed. The prompter behind it stays in the model.
    EXPECT_NE(model->prompter(), nullptr);

    window.setTab(WorkspaceTab::Manus);
    EXPECT_EQ(window.workspace()->face(), nullptr);
    EXPECT_TRUE(window.workspace()->editor()->isVisible());
}

TEST_F(MainWindowTest, TheStudioArgumentOpensEveryWindowOnTheStudioTab)
{
    seed({ script(QStringLiteral("Alfa"), QStringLiteral("ett")) });
    load();
    const QStringList arguments { QStringLiteral("velmora"), QStringLiteral("--studio") };
    // Both windows get the same arguments and both must obey them, so the first one may not use
    // the option up.
    MainWindow first(*model, withFaces(arguments));
    MainWindow second(*model, withFaces(arguments));
    EXPECT_EQ(first.tab(), WorkspaceTab::Studio);
    EXPECT_EQ(second.tab(), WorkspaceTab::Studio);
    EXPECT_EQ(faceText(second), QStringLiteral("studio:Alfa"));
    // The argument has to match as a whole. With "=1" appended it is ignored and the window starts
    // on the manuscript tab.
    EXPECT_EQ(MainWindow(*model, withFaces({ QStringLiteral("--studio=1") })).tab(), WorkspaceTab::Manus);

    // Without a studio the editor is all there is: no picker, no record button.
    MainWindow::Options plain;
    plain.arguments = arguments;
    MainWindow editorOnly(*model, plain);
    // Shown so that the two visibility checks say something about the toolbar and the button
    // rather than about a hidden window.
    editorOnly.show();
    EXPECT_EQ(editorOnly.tab(), WorkspaceTab::Manus);
    EXPECT_FALSE(editorOnly.toolbar()->isVisible());
    EXPECT_FALSE(editorOnly.workspace()->editor()->studioButton()->isVisible());
}

// Follows an alert both ways: closing the box clears it in the model, and clearing it in the model
// closes the box. The alert in the model is what decides whether a box is open.
TEST_F(MainWindowTest, ClosingTheAlertClearsItSoTheNextOneShows)
{
    MainWindow window(*model, withFaces());
    window.show();
    // The text contains markup on purpose. It has to appear as the characters it consists of,
    // which the plain text format of the box provides.
    model->setActiveAlert(
        AppModel::UserAlert::make(QStringLiteral("Kunde inte radera"), QStringLiteral("<b>Spelar in</b>")));
    QMessageBox* box = window.alertBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Kunde inte radera"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("<b>Spelar in</b>"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("OK"));

    box->buttons()[0]->click();
    EXPECT_EQ(model->activeAlert(), std::nullopt);
    // The window may let go of the box only after the click has been handled, so pending events
    // run before the check that it is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.alertBox(), nullptr);

    // The title is the same as before and only the text differs, so an alert that resembles the
    // closed one still has to open a new box.
    model->setActiveAlert(AppModel::UserAlert::make(QStringLiteral("Kunde inte radera"), QStringLiteral("Igen")));
    ASSERT_TRUE(window.alertBox());
    EXPECT_TRUE(window.alertBox()->isVisible());
    EXPECT_EQ(window.alertBox()->informativeText(), QStringLiteral("Igen"));

    // An alert the model clears itself closes without a write.
    model->setActiveAlert(std::nullopt);
    EXPECT_EQ(window.alertBox(), nullptr);
}

TEST_F(MainWindowTest, ChosenFilesAreImportedOneByOneInThePanelsOrder)
{
    MainWindow::Options options = withFaces();
    // Declared before the window, since the callback writes to it by reference for as long as the
    // window can import.
    QList<QUrl> imported;
    options.importFile = [&imported](const QUrl& file) { imported << file; };
    MainWindow window(*model, options);
    // The window is never shown in this test, so isVisible() would be false either way. isHidden()
    // tells whether the button itself was hidden.
    EXPECT_FALSE(window.sidebar()->importButton()->isHidden());
    window.sidebar()->importButton()->click();
    ASSERT_TRUE(window.importer());
    const QList<QUrl> chosen { QUrl::fromLocalFile(QStringLiteral("/tmp/b.md")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")) };
    // Sending the dialog's signal takes the place of a person choosing files. The names are out of
    // alphabetical order, so any sorting on the way would change the result.
    emit window.importer()->urlsSelected(chosen);
    EXPECT_EQ(imported, chosen);

    // Cancelling imports nothing.
    imported.clear();
    window.importer()->reject();
    EXPECT_TRUE(imported.isEmpty());

    // Without an import callback the button has nothing to do and is hidden.
    EXPECT_TRUE(MainWindow(*model, withFaces()).sidebar()->importButton()->isHidden());
}

// Compares sampled pixels with the theme's colours instead of whole images, so small differences
// in fonts or layout do not matter. The pictures are also saved to the output folder for viewing.
TEST_F(MainWindowTest, GrabsOfTheWelcomeScriptsInLightAndDark)
{
    seed({ Script::swedishSample(clock), Script::englishSample(clock) });
    load();
    MainWindow window(*model, withFaces());
    // A set size keeps the sampled points in comparable places from run to run.
    window.resize(1100, 720);
    window.show();
    QCoreApplication::processEvents();
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/mainwindow");
    QDir().mkpath(folder);

    for (const bool dark : { false, true }) {
        window.setPalette(dark ? darkPalette() : QPalette());
        // The change of palette has to reach the child widgets before the window is grabbed, or
        // the picture could still show the previous appearance.
        QCoreApplication::processEvents();
        const QImage image = grabImage(window);
        ASSERT_FALSE(image.isNull());
        image.save(folder + (dark ? QStringLiteral("/welcome-dark.png") : QStringLiteral("/welcome-light.png")));
        const Appearance appearance = dark ? Appearance::Dark : Appearance::Light;

        // The library rail and the editor's surface wear their own colours.
        const QPoint rail = window.sidebar()->mapTo(&window, QPoint(4, window.sidebar()->height() - 4));
        EXPECT_LE(distance(image.pixelColor(rail), Color::sRail().resolved(appearance)), 2) << dark;
        EditorPane* editor = window.workspace()->editor();
        // The top right corner of the editor, again four pixels in from both edges.
        const QPoint surface = editor->mapTo(&window, QPoint(editor->width() - 4, 4));
        EXPECT_LE(distance(image.pixelColor(surface), Color::sSurface().resolved(appearance)), 2) << dark;
        // The title and the body are written in the appearance's text colour.
        for (QWidget* text : { static_cast<QWidget*>(editor->titleField()), editor->bodyEditor()->viewport() }) {
            const QRect area(text->mapTo(&window, QPoint(0, 0)), text->size());
            // Takes the pixel that stands out most from the background as the text colour. Glyphs
            // have softened edges, so even that pixel can miss the full colour a little, and the
            // limit is 8 here against 2 for the flat areas.
            EXPECT_LE(distance(strongestInk(image.copy(area), Color::sSurface().resolved(appearance)),
                          Color::sText().resolved(appearance)),
                8)
                << dark << text->objectName().toStdString();
        }

        // The selected row carries the selection plate.
        QListView* list = window.sidebar()->list();
        // visualRect() answers in the coordinates of the viewport, so the point below is mapped
        // from the viewport and not from the list.
        const QRect row = list->visualRect(list->model()->index(0, 0));
        // Near the right end of the row at half its height, 14 pixels in from the edge.
        const QPoint plate = list->viewport()->mapTo(&window, QPoint(row.right() - 14, row.center().y()));
        // The selection colour lies over the rail, so the expected pixel is the two blended and
        // not the fill colour alone.
        EXPECT_LE(distance(image.pixelColor(plate),
                      blend(Color::sSelectionFill().resolved(appearance), Color::sRail().resolved(appearance))),
            3)
            << dark;
    }
}
