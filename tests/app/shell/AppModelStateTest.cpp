// ctest-labels: appmodel
#include "AppModelFixture.h"

#include <QSignalSpy>

using namespace velmora;
using namespace velmora::test;

namespace {

// Counts AppModel's change signals with spies while the tests drive its setters, its panel and rig
// calls and the screens signal. Scripts, selection and panel visibility notify on a real
// difference, whereas the alert and the prompter notify on each write. Tests that load data and
// count signals load first and attach their spies afterwards, so start-up notifications stay out
// of the counts. The last test follows one derived value, whether a prompter surface is active,
// through the rig, a studio and the panel.
class AppModelStateTest : public AppModelFixture { };

} // namespace

TEST_F(AppModelStateTest, ObservedValuesNotifyOnlyOnARealChange)
{
    seed({ script(QStringLiteral("A"), QStringLiteral("a")), script(QStringLiteral("B"), QStringLiteral("b")) });
    load();
    QSignalSpy scripts(model.get(), &AppModel::scriptsChanged);
    QSignalSpy selection(model.get(), &AppModel::selectedIDChanged);
    QSignalSpy overlayVisible(model.get(), &AppModel::overlayVisibleChanged);
    QSignalSpy paces(model.get(), &AppModel::learnedPacesChanged);

    // These calls write back what the model already holds, hide a panel that is not shown and load
    // the same scripts again, so no spy may count anything.
    model->setScripts(QList<Script>(model->scripts()));
    model->setSelectedID(model->selectedID());
    model->setSelectedScript(model->selectedScript()); // an unchanged edit still saves
    model->hideOverlayPanel();
    load();
    EXPECT_EQ(scripts.count(), 0);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(overlayVisible.count(), 0);
    EXPECT_EQ(paces.count(), 0);
    // No studio exists and no panel is up, so the save left pending by the unchanged edit is what
    // makes the quit need care.
    EXPECT_TRUE(model->needsOrderlyTermination());

    QList<Script> changed = model->scripts();
    // Moving one timestamp by a second, with title and body untouched, must be enough to make the
    // list count as different.
    changed[1].updatedAt = changed[1].updatedAt.addSecs(1); // every field counts
    model->setScripts(changed);
    model->setSelectedID(changed[1].id);
    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    EXPECT_EQ(scripts.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(overlayVisible.count(), 1);
}

TEST_F(AppModelStateTest, TheAlertAndThePrompterNotifyOnEveryWrite)
{
    load();
    QSignalSpy alerts(model.get(), &AppModel::activeAlertChanged);
    const AppModel::UserAlert first = AppModel::UserAlert::make(QStringLiteral("Titel"), QStringLiteral("Text"));
    const AppModel::UserAlert again = AppModel::UserAlert::make(QStringLiteral("Titel"), QStringLiteral("Text"));
    EXPECT_NE(first.id, again.id);
    model->setActiveAlert(first);
    model->setActiveAlert(first);
    model->setActiveAlert(again);
    model->setActiveAlert(std::nullopt);
    model->setActiveAlert(std::nullopt);
    // Five writes give five signals: the repeated first alert and the second nullopt are counted
    // as well.
    EXPECT_EQ(alerts.count(), 5);

    QSignalSpy prompters(model.get(), &AppModel::prompterChanged);
    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    PrompterModel* const own = model->prompter();
    model->showOverlayForEditor(PrompterWindowLayout::Large);
    EXPECT_EQ(model->prompter(), own) << "the same script's prompter is reused";
    model->hideOverlay();
    EXPECT_EQ(model->prompter(), nullptr);
    // One signal comes from the first show, which sets the prompter, and one from the hide, which
    // clears it. The second show keeps the prompter and writes nothing.
    EXPECT_EQ(prompters.count(), 2);
}

TEST_F(AppModelStateTest, EveryScreenChangeRaisesTheGenerationInAnEventOfItsOwn)
{
    QSignalSpy generations(model.get(), &AppModel::screenGenerationChanged);
    // Each change posts its own event and they are not merged: after three emits the generation is
    // still 0, and delivering the posted events takes it to 3 with three notifications.
    for (int i = 0; i < 3; ++i)
        emit screens.screensChanged();
    EXPECT_EQ(model->screenGeneration(), 0) << "not while the change is reported";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(model->screenGeneration(), 3);
    EXPECT_EQ(generations.count(), 3);

    // With the model gone, neither the emit nor the event delivery may touch it, so this step
    // passes by not crashing.
    model.reset();
    emit screens.screensChanged();
    QCoreApplication::sendPostedEvents(); // reaches no model
}

TEST_F(AppModelStateTest, APrompterSurfaceIsActiveWhileThePanelTheRigOrAStudioIsVisible)
{
    const Script s = script(QStringLiteral("A"), QStringLiteral("a b c"));
    seed({ s });
    load();
    ScriptStudio& studio = model->studio(s);
    EXPECT_FALSE(model->prompterSurfaceActive());

    model->setActivePrompter(&studio.prompter());
    model->showRigg(ScreenInfo {});
    EXPECT_FALSE(model->overlayVisible());
    EXPECT_TRUE(model->riggVisible());
    EXPECT_TRUE(model->prompterSurfaceActive()) << "the rig alone";
    model->hideRigg();
    EXPECT_FALSE(model->prompterSurfaceActive());

    model->setVisibleStudio(&studio);
    EXPECT_TRUE(model->prompterSurfaceActive()) << "a studio alone";
    // Cleared so that the next check depends on the panel alone; a studio still visible would also
    // keep the surface active after the panel closes.
    model->setVisibleStudio(nullptr);

    model->showOverlay(studio.prompter(), PrompterWindowLayout::CameraStrip);
    EXPECT_TRUE(model->prompterSurfaceActive()) << "the panel";
    // The close goes through the fake panel, not the model, so the model has to learn of it from
    // the panel.
    overlay.close(); // the user closes the panel
    EXPECT_FALSE(model->overlayVisible());
    EXPECT_FALSE(model->prompterSurfaceActive());
}
