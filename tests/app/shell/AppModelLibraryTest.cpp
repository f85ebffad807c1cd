// ctest-labels: appmodel
#include "AppModelFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

// Running text in one language, long enough to tell the language from the words alone when a
// script carries no label. Tests also put a label of the other language on it, to see which of the
// two counts.
const QString englishText
    = QStringLiteral("Start voice following and read this text out loud at your own pace. The text scrolls as you "
                     "speak, pauses when you pause, and waits calmly if you start improvising off script.");
const QString swedishText
    = QStringLiteral("Starta röstföljning och läs den här texten högt i din egen takt. Texten scrollar när du talar, "
                     "pausar när du pausar, och väntar lugnt om du börjar improvisera utanför manus.");

// Keeps the order of the list, so that one comparison checks number, order and text together.
QStringList bodies(const QList<Script>& scripts)
{
    QStringList result;
    for (const Script& s : scripts)
        result.append(s.body);
    return result;
}

QStringList titles(const QList<Script>& scripts)
{
    QStringList result;
    for (const Script& s : scripts)
        result.append(s.title);
    return result;
}

class AppModelLibraryTest : public AppModelFixture { };

} // namespace

TEST_F(AppModelLibraryTest, AFreshModelIsEmptyAndAMissingFileLoadsTheSelectedSample)
{
    EXPECT_TRUE(model->scripts().isEmpty());
    EXPECT_EQ(model->selectedScript(), std::nullopt);
    EXPECT_FALSE(model->prompterSurfaceActive());
    EXPECT_FALSE(model->needsOrderlyTermination());
    // The data folder itself is missing, not just the file: the fixture only names its path, and
    // the first write creates it.
    EXPECT_FALSE(QFile::exists(dataDir)) << "construction reads and writes nothing";

    load();
    ASSERT_EQ(model->scripts().size(), 1);
    EXPECT_EQ(model->selectedID(), model->scripts().first().id);
    // No time is advanced between the load and this check: the sample is written as part of
    // loading and does not wait for the save delay.
    EXPECT_EQ(onDisk(), model->scripts()) << "the sample is saved";
}

TEST_F(AppModelLibraryTest, LoadingSelectsTheFirstScriptUnlessOneIsSelected)
{
    const Script first = script(QStringLiteral("Första"), QStringLiteral("Ett"));
    const Script second = script(QStringLiteral("Andra"), QStringLiteral("Två"));
    seed({ first, second });
    const QUuid elsewhere = QUuid::createUuid();
    struct Case {
        QUuid before;
        QUuid after;
    };
    // With nothing selected the first script is taken, and a selected script stays. The third id
    // belongs to no script in the file and stays too: loading does not check the selection against
    // the list. The same model is loaded again for each case, so a repeated load must replace the
    // list and not add to it.
    for (const Case& c : { Case { QUuid(), first.id }, Case { second.id, second.id }, Case { elsewhere, elsewhere } }) {
        model->setSelectedID(c.before);
        load();
        EXPECT_EQ(model->scripts(), (QList<Script> { first, second }));
        EXPECT_EQ(model->selectedID(), c.after) << "selected before: " << c.before.toString().toStdString();
    }
}

TEST_F(AppModelLibraryTest, TenQuickEditsGiveOneWriteOfTheLastText)
{
    load();
    // Made after the load, so the write of the sample is not counted.
    QSignalSpy writes(&store, &ScriptStore::changed);
    for (int i = 1; i <= 10; ++i) {
        type(QStringLiteral("Text %1").arg(i));
        // Each edit restarts the delay of 1.5 s. The edits cover 1.0 s, and the next step ends
        // 2.39 s after the first of them, so a timer that counted from the first edit would
        // already have written.
        advance(0.1);
    }
    advance(1.39); // 1.49 s after the last edit
    EXPECT_EQ(writes.count(), 0);
    EXPECT_TRUE(model->needsOrderlyTermination());

    // The last edit is now 0.1 + 1.39 + 0.01 = 1.5 s old, which is exactly the delay: the limit
    // itself counts as due.
    advance(0.01);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(bodies(onDisk()), QStringList { QStringLiteral("Text 10") });
    EXPECT_FALSE(model->needsOrderlyTermination());

    advance(10);
    EXPECT_EQ(writes.count(), 1) << "nothing more is written";
}

TEST_F(AppModelLibraryTest, EditsOfDifferentScriptsAreSavedOnTheirOwnTimers)
{
    const Script a = script(QStringLiteral("A"), QStringLiteral("a"));
    const Script b = script(QStringLiteral("B"), QStringLiteral("b"));
    seed({ a, b });
    load();
    type(QStringLiteral("a2"));
    advance(1);
    model->setSelectedID(b.id);
    type(QStringLiteral("b2"));
    // The edit of A is now 1.5 s old and written, that of B only 0.5 s. The write must take B as
    // it was last saved, not as it stands in the model. One second later B is due as well.
    advance(0.5);
    EXPECT_EQ(bodies(onDisk()), (QStringList { QStringLiteral("a2"), QStringLiteral("b") }));
    advance(1);
    EXPECT_EQ(bodies(onDisk()), (QStringList { QStringLiteral("a2"), QStringLiteral("b2") }));
}

TEST_F(AppModelLibraryTest, AnEditMadeWhileItsScriptIsWrittenIsWrittenAfterwards)
{
    load();
    type(QStringLiteral("First"));
    // The clock is advanced directly because the fixture's advance() would also wait for the write
    // to finish, and the second edit has to fall in between.
    clock.advance(AppModel::saveDelay); // the write of "First" begins and has not come back
    type(QStringLiteral("Second"));
    settle();
    EXPECT_EQ(bodies(onDisk()), QStringList { QStringLiteral("First") });
    // The write that came back was of the older text. Its success must not mark the script as
    // saved, or the second edit would be lost on quitting.
    EXPECT_TRUE(model->needsOrderlyTermination()) << "the second edit still waits for its save";

    advance(1.5);
    EXPECT_EQ(bodies(onDisk()), QStringList { QStringLiteral("Second") });
    EXPECT_FALSE(model->needsOrderlyTermination());
}

TEST_F(AppModelLibraryTest, DeletingWithinTheDebounceWritesNothingOfTheScript)
{
    const Script kept = script(QStringLiteral("Kvar"), QStringLiteral("kvar"));
    const Script doomed = script(QStringLiteral("Bort"), QStringLiteral("bort"));
    seed({ doomed, kept });
    load();
    type(QStringLiteral("edited"));
    advance(1);
    QSignalSpy writes(&store, &ScriptStore::changed);
    // The copy passed here still has the text from before the edit, so the script is found by its
    // id and not by comparing contents. The edit is 1 s old, and its save would be due in another
    // 0.5 s.
    model->deleteScript(doomed);
    settle();
    // A delete is written at once, without the pause that edits wait for. Together with the
    // dropped edit this leaves nothing for a quit to save.
    EXPECT_EQ(writes.count(), 1) << "the delete";
    EXPECT_FALSE(model->needsOrderlyTermination());

    advance(5);
    EXPECT_EQ(writes.count(), 1) << "no save of the deleted script follows";
    EXPECT_EQ(onDisk(), QList<Script> { kept });
}

TEST_F(AppModelLibraryTest, NewScriptsComeFirstSelectedAndSaved)
{
    load();
    const Script sample = model->scripts().first();
    model->newScript();
    const QUuid older = model->selectedID();
    // Called before the first new script is saved. Both must reach the file, so neither save may
    // displace the other.
    model->newScript();

    ASSERT_EQ(model->scripts().size(), 3);
    EXPECT_EQ(titles(model->scripts()),
        (QStringList { QStringLiteral("Nytt manus"), QStringLiteral("Nytt manus"), sample.title }));
    EXPECT_EQ(model->selectedID(), model->scripts().first().id);
    // The earlier of the two has moved down one place: a new script goes in front of the list, not
    // behind the selection.
    EXPECT_EQ(model->scripts().at(1).id, older);
    const Script newest = model->scripts().first();
    EXPECT_TRUE(newest.body.isEmpty());
    EXPECT_EQ(newest.languageOverride, std::nullopt);
    EXPECT_EQ(newest.createdAt, clock.now());
    EXPECT_EQ(newest.updatedAt, clock.now());

    advance(1.5);
    EXPECT_EQ(onDisk().size(), 3);
}

TEST_F(AppModelLibraryTest, DeletingMovesTheSelectionToTheFirstScriptOnlyWhenItWasSelected)
{
    const Script a = script(QStringLiteral("A"), QStringLiteral("a"));
    const Script b = script(QStringLiteral("B"), QStringLiteral("b"));
    const Script c = script(QStringLiteral("C"), QStringLiteral("c"));
    seed({ a, b, c });
    load();

    // B stands in the middle, so that taking the first script and taking the next one give
    // different answers: A and not C.
    model->setSelectedID(b.id);
    model->deleteScript(b);
    EXPECT_EQ(model->selectedID(), a.id) << "the first script, not a neighbour";
    model->deleteScript(c);
    EXPECT_EQ(model->selectedID(), a.id) << "another script's delete keeps the selection";
    model->deleteScript(a);
    EXPECT_TRUE(model->selectedID().isNull());
    EXPECT_TRUE(model->scripts().isEmpty());
    settle();
    // The file now holds an empty list, which is not the same as no file: deleting the last script
    // does not bring the sample back.
    EXPECT_TRUE(onDisk().isEmpty());
}

TEST_F(AppModelLibraryTest, DeletingIsRefusedWhileTheScriptsStudioRecords)
{
    const Script recorded = script(QStringLiteral("Tagning"), QStringLiteral("text"));
    seed({ recorded });
    load();
    // Asking for a script's studio makes it the first time and gives the same one afterwards,
    // which the comparison further down relies on. The cast holds because the fixture's factory
    // makes nothing but FakeStudio.
    FakeStudio& studio = static_cast<FakeStudio&>(model->studio(recorded));
    studio.recording = true;
    model->setVisibleStudio(&studio);
    QSignalSpy writes(&store, &ScriptStore::changed);

    model->deleteScript(recorded);
    ASSERT_TRUE(model->activeAlert());
    EXPECT_EQ(model->activeAlert()->title, QStringLiteral("Tagning pågår"));
    EXPECT_EQ(model->activeAlert()->message, QStringLiteral("Stoppa inspelningen i Studio innan du raderar manuset."));
    EXPECT_EQ(model->scripts(), QList<Script> { recorded });
    EXPECT_EQ(model->selectedID(), recorded.id);
    EXPECT_EQ(&model->studio(recorded), &studio);
    EXPECT_EQ(model->visibleStudio(), &studio);
    // No edit waits for a save here, so the recording alone is the reason.
    EXPECT_TRUE(model->needsOrderlyTermination()) << "a studio records";
    // Lets a write that was wrongly asked for come through before the count is taken.
    settle();
    EXPECT_EQ(writes.count(), 0);

    studio.recording = false;
    model->deleteScript(recorded);
    EXPECT_TRUE(model->scripts().isEmpty());
    EXPECT_EQ(model->visibleStudio(), nullptr);
    // The shutdown has begun when the delete returns, but the studio is released only after it has
    // ended, so the release needs the event loop. From here on the reference above must not be
    // used, and the guarded pointer of the fixture is asked instead.
    EXPECT_EQ(studioShutdowns, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return studios.front().isNull(); })) << "released once shut down";
}

TEST_F(AppModelLibraryTest, DeletingAScriptWhosePrompterIsShownClosesItsSurfaces)
{
    const Script shown = script(QStringLiteral("Visas"), QStringLiteral("ett två tre"));
    const Script other = script(QStringLiteral("Annat"), QStringLiteral("fyra"));
    seed({ shown, other });
    load();

    // The studio's prompter in the panel and on the rig.
    ScriptStudio& studio = model->studio(shown);
    // The rig is given only a screen: it shows whichever prompter is active, here the one just put
    // in the panel. Deleting the script must therefore close both surfaces before the studio that
    // owns the prompter goes.
    model->showOverlay(studio.prompter(), PrompterWindowLayout::Large);
    model->showRigg(ScreenInfo {});
    ASSERT_TRUE(overlay.visible && rig.shown);
    model->deleteScript(shown);
    EXPECT_FALSE(overlay.visible);
    EXPECT_FALSE(model->overlayVisible());
    EXPECT_FALSE(rig.shown);
    EXPECT_EQ(model->activePrompter(), nullptr);

    // The model's own prompter, running, in the panel.
    model->setSelectedID(other.id);
    model->showOverlayForEditor(PrompterWindowLayout::CameraStrip);
    // A guarded pointer, because the model owns the prompter and will destroy it. It turns null at
    // that moment, where a plain pointer would dangle.
    QPointer<PrompterModel> own = model->prompter();
    ASSERT_TRUE(own);
    QCoro::waitFor(own->start());
    ASSERT_TRUE(own->running());
    model->deleteScript(other);
    EXPECT_FALSE(overlay.visible);
    EXPECT_EQ(model->prompter(), nullptr);
    // The model lets go of the prompter at once, but a running one has to be stopped first, so it
    // may outlive the delete by some turns of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return own.isNull(); })) << "stopped and released";
}

TEST_F(AppModelLibraryTest, AStudioAndTheFloatingPrompterFollowASavedEditOnlyOnceItIsSaved)
{
    const Script s = script(QStringLiteral("Manus"), QStringLiteral("ett två tre"));
    seed({ s });
    load();
    ScriptStudio& studio = model->studio(s);
    // Kept only as an address to compare with. After the rebase the object is gone, so it must not
    // be followed.
    PrompterModel* const studioPrompter = &studio.prompter();
    model->showOverlayForEditor(PrompterWindowLayout::Large);
    PrompterModel* const before = model->prompter();
    // Mirroring, pace and running are state of the prompter and not of the script. They are set
    // here so that the exchange below has something to carry over.
    before->setMirrored(true);
    before->setWpm(171);
    QCoro::waitFor(before->start());
    QSignalSpy prompterChanges(model.get(), &AppModel::prompterChanged);

    type(QStringLiteral("ett två tre fyra"));
    // The edit is in the model but not yet saved, so both prompters stay. Otherwise every
    // keystroke would replace the text under a reader.
    advance(1);
    EXPECT_EQ(model->prompter(), before);
    EXPECT_EQ(&studio.prompter(), studioPrompter);

    // Completes the 1.5 s. The save brings the new text to both places, and the floating prompter
    // is exchanged once, in the panel and in its layout too.
    advance(0.5);
    PrompterModel* const after = model->prompter();
    ASSERT_NE(after, before);
    EXPECT_EQ(prompterChanges.count(), 1);
    EXPECT_EQ(after->script().body, QStringLiteral("ett två tre fyra"));
    EXPECT_TRUE(after->mirrored());
    EXPECT_EQ(after->wpm(), 171);
    EXPECT_TRUE(after->running()) << "the old one ran, so the new one starts";
    EXPECT_EQ(model->activePrompter(), after);
    EXPECT_EQ(overlay.shown, after);
    EXPECT_EQ(overlay.currentLayout(), PrompterWindowLayout::Large);
    // FakeStudio makes its new prompter while the old one still exists, so the two addresses
    // cannot be the same by chance.
    EXPECT_NE(&studio.prompter(), studioPrompter) << "the studio was rebased";

    // A new title alone keeps the running prompter.
    std::optional<Script> retitled = model->selectedScript();
    retitled->title = QStringLiteral("Nytt namn");
    model->setSelectedScript(retitled);
    // Runs past the title's own save, the moment at which a changed text would have exchanged the
    // prompter.
    advance(1.5);
    EXPECT_EQ(model->prompter(), after);
}

TEST_F(AppModelLibraryTest, LearnedPacesByLanguage)
{
    // The pace is recorded for a region but kept under the language alone, so it serves every
    // script whose locale begins with "sv".
    QCoro::waitFor(paceProfile.record(152, QStringLiteral("sv-SE")));
    const Script swedish = script(QStringLiteral("Svenska"), swedishText);
    const Script english = script(QStringLiteral("English"), QStringLiteral("Hej hej"), QStringLiteral("en-US"));
    // Its words are English and its label Swedish: the label decides. The underscore form comes
    // out as "sv-SE" and finds the pace of 152 like the unlabelled Swedish script.
    const Script labelled = script(QStringLiteral("Svensk etikett"), englishText, QStringLiteral("sv_SE"));
    seed({ swedish, english, labelled });
    load();

    EXPECT_EQ(model->learnedPaces(), (AppModel::PaceMap { { QStringLiteral("sv"), 152 } }));
    EXPECT_EQ(model->wpm(swedish), 152.0);
    // No English pace has been learned, so the default of 140 applies, although the two words
    // themselves are Swedish.
    EXPECT_EQ(model->wpm(english), 140.0);
    EXPECT_EQ(model->locale(labelled), QStringLiteral("sv-SE"));
    EXPECT_EQ(model->wpm(labelled), 152.0);
    EXPECT_DOUBLE_EQ(model->readingTime(swedish), double(swedish.wordCount()) / 152 * 60);
    // Words divided by words a minute, in seconds: 2 / 140 * 60 is about 0.86 s.
    EXPECT_DOUBLE_EQ(model->readingTime(english), 2.0 / 140 * 60);
}

TEST_F(AppModelLibraryTest, ListValuesFollowTheEditedText)
{
    load();
    const Script other = script(QStringLiteral("Annat"), englishText);
    // The same script gets a new text each time, so a value remembered by its id alone would be
    // stale. The other script is asked about in between, so that the values of one cannot be given
    // out for the other.
    for (const QString& text : { swedishText, englishText, swedishText + swedishText }) {
        type(text);
        const Script edited = *model->selectedScript();
        EXPECT_EQ(model->wordCount(edited), edited.wordCount());
        EXPECT_EQ(model->locale(edited), edited.locale());
        EXPECT_EQ(model->wordCount(other), other.wordCount());
    }
    std::optional<Script> labelled = model->selectedScript();
    // Only the label changes and the text stays, so the locale must not be remembered by the text
    // alone either.
    labelled->languageOverride = QStringLiteral("de-DE");
    model->setSelectedScript(labelled);
    EXPECT_EQ(model->locale(*model->selectedScript()), QStringLiteral("de-DE"));
}

TEST_F(AppModelLibraryTest, AFailedSaveIsAlertedKeptAndWrittenAgain)
{
    load();
    const Script sample = model->scripts().first();
    // As root no permission stops a write; a folder where the file must go does.
    ASSERT_TRUE(QFile::remove(scriptsPath));
    // The load saved the sample, so the file has to be removed before a folder can take its name.
    ASSERT_TRUE(QDir().mkdir(scriptsPath));

    type(QStringLiteral("Sparas inte"));
    advance(1.5);
    ASSERT_TRUE(model->activeAlert());
    EXPECT_EQ(model->activeAlert()->title, QStringLiteral("Manusen kunde inte sparas"));
    EXPECT_TRUE(model->activeAlert()->message.contains(scriptsPath)) << model->activeAlert()->message.toStdString();
    EXPECT_EQ(model->selectedScript()->body, QStringLiteral("Sparas inte")) << "the edit stays";
    EXPECT_TRUE(model->needsOrderlyTermination()) << "the quit must write it again";

    // Failing on: the alert on screen stays the one alert; once dismissed, the next failure shows.
    QSignalSpy alerts(model.get(), &AppModel::activeAlertChanged);
    model->newScript();
    advance(1.5);
    // This save fails as well, but the first alert is still up and is not replaced, so nothing is
    // signalled.
    EXPECT_EQ(alerts.count(), 0);
    model->setActiveAlert(std::nullopt);
    type(QStringLiteral("Fortfarande inte"));
    advance(1.5);
    // One signal for dismissing the alert, one for the new alert of the next failure.
    EXPECT_EQ(alerts.count(), 2);
    EXPECT_TRUE(model->activeAlert());

    // Writable again: the next edit, of another script, writes every kept edit.
    ASSERT_TRUE(QDir().rmdir(scriptsPath));
    // The new script is not edited again, so its text can reach the file only because the failed
    // save was kept. The sample's failed text is replaced by the newer one.
    model->setSelectedID(sample.id);
    type(QStringLiteral("Sparas"));
    advance(1.5);
    EXPECT_EQ(bodies(onDisk()), (QStringList { QStringLiteral("Fortfarande inte"), QStringLiteral("Sparas") }));
    EXPECT_FALSE(model->needsOrderlyTermination());
}

TEST_F(AppModelLibraryTest, AScriptFileThatCannotBeReadIsAlertedAndLeftAlone)
{
    // Something is there but cannot be read, which differs from a missing file: no sample is made,
    // since saving it would overwrite scripts that may still be recoverable.
    ASSERT_TRUE(QDir().mkpath(scriptsPath));
    load();
    EXPECT_TRUE(model->scripts().isEmpty());
    ASSERT_TRUE(model->activeAlert());
    EXPECT_EQ(model->activeAlert()->title, QStringLiteral("Manusen kunde inte läsas"));
    EXPECT_TRUE(model->activeAlert()->message.contains(scriptsPath)) << model->activeAlert()->message.toStdString();
    // The folder is still in place, so loading neither removed nor replaced what it could not
    // read.
    EXPECT_TRUE(QFileInfo(scriptsPath).isDir());
}
