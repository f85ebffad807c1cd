// ctest-labels: talk-library
#include "app/talks/TalkLibrary.h"

#include "PrompterCore/documents/TalkMarkdown.h"
#include "PrompterCore/stores/TalkStore.h"

#include "platform/clock/VirtualClock.h"
#include "platform/settings/Settings.h"

#include "support/Await.h"
#include "support/Ids.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::await;
using velmora::test::ids;
using velmora::test::TempDir;
using velmora::test::writeAll;

namespace {

// Each call draws a new random id, so two talks made with the same title are still different
// talks. The timestamps are a fixed UTC moment, which gives later checks a known updatedAt to
// compare with.
Talk makeTalk(const QString& title)
{
    Talk talk;
    talk.id = QUuid::createUuid();
    talk.title = title;
    talk.createdAt = talk.updatedAt = QDateTime(QDate(2025, 6, 1), QTime(9, 30), Qt::UTC);
    return talk;
}

// Works on a copy and keeps the id, so the library sees a newer version of the same talk. The
// caller's talk stays as it was and can serve as the base for further versions.
Talk retitled(Talk talk, const QString& title)
{
    talk.title = title;
    return talk;
}

// Runs a real store and library on a temporary folder, with a virtual clock instead of waiting. A
// delayed save becomes due when a test advances the clock; settle() then lets the store finish
// before writes are counted.
class TalkLibraryTest : public ::testing::Test {
protected:
    // Waits until the store has run every call made so far and its signals have arrived.
    void settle() { await(store.drain()); }
    // The talks in the file, as a new store reads them.
    QList<Talk> stored()
    {
        // Without this, a save still queued in the store could be missing from the file when it is
        // read below.
        settle();
        // A second store on the same path has nothing in memory yet, so its answer comes from the
        // file and not from what the first store remembers.
        return await(TalkStore(path, clock).load());
    }
    // Saves the talks file with `talks`, the library not involved.
    void seed(const QList<Talk>& talks)
    {
        QJsonArray array;
        for (const Talk& t : talks)
            array.append(t.toJson());
        // An empty list becomes an empty JSON array: the file exists but holds no talks. Call this
        // before load(), or the library will not see the talks.
        writeAll(path, QJsonDocument(array).toJson());
    }

    // The order of these members matters. Later ones are built from earlier ones, and destruction
    // runs backwards, so the library goes before the store, settings and clock it was given.
    TempDir dir;
    const QString path = dir.file(QStringLiteral("talks.json"));
    VirtualClock clock;
    TalkStore store { path, clock };
    Settings settings { dir.file(QStringLiteral("settings.ini")) };
    TalkLibrary library { store, settings, clock };
    // Must come after the store it listens to. Its count is read as the number of writes to the
    // file.
    QSignalSpy writes { &store, &TalkStore::changed };
};

} // namespace

TEST_F(TalkLibraryTest, LoadPutsStoredTalksBeforeThoseMadeMeanwhile)
{
    const Talk a = makeTalk(QStringLiteral("A"));
    const Talk b = makeTalk(QStringLiteral("B"));
    seed({ a, b });
    const Talk c = makeTalk(QStringLiteral("C"));
    // Same id as the stored A but another title, so loading meets a conflict between the file and
    // the library.
    const Talk newerA = retitled(a, QStringLiteral("A, ändrad"));
    library.add(c);
    library.add(newerA);

    // Both calls are made before either is awaited, so the second one arrives while the first is
    // still waiting for the store.
    QCoro::Task<> first = library.load();
    QCoro::Task<> second = library.load();
    EXPECT_TRUE(second.isReady()) << "a second call returns at once";
    EXPECT_EQ(library.talks().size(), 2) << "before the store's list is there";
    await(std::move(first));

    // A new talk goes to the front, so the two adds left A, C. Loading puts B, the one stored talk
    // not yet in the list, before them: B, A, C.
    EXPECT_EQ(ids(library.talks()), (QList<QUuid> { b.id, a.id, c.id }));
    EXPECT_EQ(library.talks()[1].title, newerA.title) << "the talk made here is kept, not the stored one";
    EXPECT_EQ(library.selectedID(), newerA.id) << "an existing selection stays";
}

TEST_F(TalkLibraryTest, LoadSelectsTheFirstTalk)
{
    const Talk a = makeTalk(QStringLiteral("A"));
    seed({ a, makeTalk(QStringLiteral("B")) });
    QSignalSpy selected(&library, &TalkLibrary::selectedIDChanged);
    await(library.load());
    EXPECT_EQ(library.selectedID(), a.id);
    EXPECT_EQ(library.selectedTalk(), a);
    EXPECT_EQ(selected.count(), 1);
    library.setSelectedID(a.id);
    EXPECT_EQ(selected.count(), 1) << "an equal value notifies nobody";
}

TEST_F(TalkLibraryTest, ChangesAreSavedOnceAfterTheDelayAndFlushWritesThemAtOnce)
{
    // The load finds nothing, so the writes counted from here on come from the changes below.
    seed({});
    await(library.load());
    const Talk talk = makeTalk(QStringLiteral("Första"));
    library.add(talk);
    await(library.flush());
    ASSERT_EQ(writes.count(), 1) << "flush writes the waiting save without waiting";
    EXPECT_FALSE(library.hasPendingSaves());
    // Created after the add, so it counts the two edits and not the add itself. That is why
    // revision() gives 3 further down while this spy gives 2.
    QSignalSpy revisions(&library, &TalkLibrary::revisionsChanged);

    // Two edits 0.1 s apart: one write, of the second, 0.4 s after it.
    library.commit(retitled(talk, QStringLiteral("Ett")));
    clock.advance(seconds(0.1));
    library.commit(retitled(talk, QStringLiteral("Två")));
    // Now 0.49 s after the first edit and 0.39 s after the second. If the second edit had not
    // restarted the delay, the first save would have been due at 0.4 s and the count would already
    // be 2.
    clock.advance(seconds(0.39));
    settle();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(library.hasPendingSaves());
    clock.advance(seconds(0.01));
    settle();
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(stored().first().title, QStringLiteral("Två"));
    EXPECT_EQ(library.revision(talk.id), 3);
    EXPECT_EQ(revisions.count(), 2);
    EXPECT_EQ(library.talks().first().updatedAt, talk.updatedAt) << "the store stamps its own copy only";

    // Saves of different talks do not replace each other; flush writes both and nothing after.
    const Talk other = makeTalk(QStringLiteral("Annan"));
    // Two saves now wait under different ids. One write for each brings the count from 2 to 4.
    library.add(other);
    library.commit(retitled(talk, QStringLiteral("Tre")));
    await(library.flush());
    EXPECT_EQ(writes.count(), 4);
    // Well past the 0.4 s delay, so a delayed save left behind by the flush would show up as a
    // fifth write.
    clock.advance(seconds(1));
    settle();
    EXPECT_EQ(writes.count(), 4) << "the delayed saves were replaced by the flush";
    const QList<Talk> saved = stored();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].title, QStringLiteral("Annan"));
    EXPECT_EQ(saved[1].title, QStringLiteral("Tre"));
}

TEST_F(TalkLibraryTest, UndoGoesBackThroughCommitsOnly)
{
    seed({});
    await(library.load());
    const Talk talk = makeTalk(QStringLiteral("v0"));
    EXPECT_EQ(library.commit(talk), talk) << "a new id is added";
    EXPECT_EQ(library.talks().first().id, talk.id);
    EXPECT_EQ(library.selectedID(), talk.id);
    EXPECT_FALSE(library.canUndo(talk.id));

    // The history now holds v0, v1 and v2, with v3 as the current version.
    for (int i = 1; i <= 3; ++i)
        library.commit(retitled(talk, QStringLiteral("v%1").arg(i)));
    const int revision = library.revision(talk.id);
    library.commit(retitled(talk, QStringLiteral("v3"))); // equal: nothing happens
    EXPECT_EQ(library.revision(talk.id), revision);
    // Zero steps, negative steps and an unknown id undo nothing and return 0; the history of the
    // talk is untouched.
    EXPECT_EQ(library.undo(talk.id, 0), 0);
    EXPECT_EQ(library.undo(talk.id, -2), 0);
    EXPECT_EQ(library.undo(QUuid::createUuid(), 1), 0);
    EXPECT_TRUE(library.canUndo(talk.id));
    // Asking for more than there is goes back as far as possible and returns the steps really
    // taken, here 3 of 5.
    EXPECT_EQ(library.undo(talk.id, 5), 3);
    EXPECT_EQ(library.talk(talk.id)->title, QStringLiteral("v0"));
    EXPECT_EQ(library.revision(talk.id), revision + 1) << "an undo is a change";
    EXPECT_FALSE(library.canUndo(talk.id));

    // Only the last 50 of 51 commits can be undone.
    for (int i = 1; i <= 51; ++i)
        library.commit(retitled(talk, QStringLiteral("w%1").arg(i)));
    // The 51 commits would leave v0 and w1 to w50 behind w51. With room for 50, v0 drops out, so
    // the oldest version that can be reached is w1.
    EXPECT_EQ(library.undo(talk.id, 100), TalkLibrary::undoLimit);
    EXPECT_EQ(library.talk(talk.id)->title, QStringLiteral("w1"));

    // An edit through the editor ends undoing; the next commit can be undone by one step.
    library.commit(retitled(talk, QStringLiteral("x1")));
    const int before = library.revision(talk.id);
    library.setSelectedTalk(*library.talk(talk.id)); // unchanged, still saved
    EXPECT_EQ(library.revision(talk.id), before + 1);
    EXPECT_TRUE(library.canUndo(talk.id));
    // A changed text from the editor clears the history, unlike the unchanged one above, which
    // raised the revision but left undo available.
    library.setSelectedTalk(retitled(talk, QStringLiteral("edited")));
    EXPECT_FALSE(library.canUndo(talk.id));
    EXPECT_EQ(library.undo(talk.id, 1), 0);
    // The history starts again from the edited version, so a request for 10 steps takes 1 and
    // lands on "edited", not on anything older.
    library.commit(retitled(talk, QStringLiteral("x2")));
    EXPECT_EQ(library.undo(talk.id, 10), 1);
    EXPECT_EQ(library.talk(talk.id)->title, QStringLiteral("edited"));

    library.setSelectedTalk(makeTalk(QStringLiteral("Okänd")));
    EXPECT_EQ(library.talks().size(), 1) << "an unknown talk is not added through the editor";

    await(library.flush());
    EXPECT_EQ(stored().first().title, QStringLiteral("edited"));
}

TEST_F(TalkLibraryTest, RemovingForgetsThePublishingTargetAndTheWaitingSave)
{
    const Talk a = makeTalk(QStringLiteral("A"));
    const Talk b = makeTalk(QStringLiteral("B"));
    seed({ a, b });
    await(library.load());
    // Spelled out by hand to pin the format of the key: upper-case id without braces. Targets
    // saved under this key would no longer be found if the format changed.
    const QString keyA = QStringLiteral("velmora.target.") + a.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(TalkLibrary::publishingTargetKey(a.id), keyA);
    settings.setValue(keyA, QStringLiteral(R"({"lesson": 1})"));
    settings.setValue(TalkLibrary::publishingTargetKey(b.id), QStringLiteral(R"({"lesson": 2})"));

    // Leaves a delayed save waiting for A. If removal did not drop it, the save would put A back
    // into the file once the delay had passed.
    library.commit(retitled(a, QStringLiteral("Ändrad men borttagen")));
    // The talk passed in still has its old title while the library holds the renamed one, so the
    // removal has to go by id.
    library.remove(a);
    EXPECT_FALSE(settings.contains(keyA));
    EXPECT_TRUE(settings.contains(TalkLibrary::publishingTargetKey(b.id)));
    EXPECT_EQ(library.selectedID(), b.id);
    EXPECT_FALSE(library.hasPendingSaves());
    // Lets the delay of the dropped save run out before the file is read.
    clock.advance(seconds(1));
    EXPECT_EQ(ids(stored()), QList<QUuid> { b.id });
    EXPECT_EQ(library.revision(a.id), 1) << "a removal is no revision, and the count stays";

    library.remove(b);
    // With no talk left to move to, the selection becomes empty.
    EXPECT_EQ(library.selectedID(), std::nullopt);
    library.remove(b); // not in the list: still asks the store, changes nothing
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(TalkLibraryTest, NewTalkComesFromTheTemplate)
{
    seed({});
    await(library.load());
    library.newTalk();
    ASSERT_EQ(library.talks().size(), 1);
    const Talk talk = library.talks().first();
    EXPECT_EQ(library.selectedID(), talk.id);
    EXPECT_EQ(talk.title, QStringLiteral("Nytt föredrag"));
    ASSERT_EQ(talk.slides.size(), 2);
    EXPECT_EQ(talk.slides[0].layout, SlideLayout::Title);
    EXPECT_EQ(talk.slides[0].heading, QStringLiteral("Nytt föredrag"));
    EXPECT_EQ(talk.slides[0].body, QStringLiteral("Undertitel"));
    EXPECT_EQ(talk.slides[0].prompt, SlidePrompt::script(QStringLiteral("Hej och välkommen!")));
    EXPECT_EQ(talk.slides[1].layout, SlideLayout::Bullets);
    EXPECT_EQ(talk.slides[1].points, (QStringList { "Något viktigt", "Något mer" }));
    EXPECT_EQ(talk.slides[1].prompt, SlidePrompt::keywords({ QStringLiteral("stödord att prata kring") }));
    // The talk written back as Markdown must equal the template apart from the final line break,
    // so the template has to stay in the form the serializer produces.
    EXPECT_EQ(TalkMarkdown::serialize(talk), TalkLibrary::newTalkTemplate() + u'\n');
    EXPECT_EQ(library.revision(talk.id), 1);
}
