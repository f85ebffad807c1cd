// ctest-labels: ai-approval
#include "app/ai/ApprovalFixture.h"

#include "PrompterCore/documents/TalkMarkdown.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Expected texts are compared word for word, so a rewording in the tools has to be repeated here.
// This one ends in a newline because the preview of the refused request follows it directly.
const QString changedText = QStringLiteral(
    "The content changed since the preview (content_hash differs). Look at the new preview below and ask again.\n");
// The error for a confirmed call whose hash matches while the chat setting is off. With a hash
// that differs, changedText comes back instead, whatever the setting.
const QString switchedOffText = QStringLiteral("Approval in the chat is switched off in Velmora's settings. The "
                                               "creator approves in the app instead (the question is shown there).");
// The `how` value of a needs_confirmation answer while approval in the chat is switched on; appHow
// takes its place while it is off.
const QString chatHow = QStringLiteral("Show the preview to the creator. When they approve, call again with confirmed: "
                                       "true and this content_hash. They can also approve in the app.");
const QString appHow = QStringLiteral(
    "The creator approves in the app (the question is shown there). Approval in the chat is switched off.");
// The same answer is expected in four situations: the history is used up, the person edited last,
// the talk was just created, or the application was restarted.
const QString nothingToUndo
    = QStringLiteral("Nothing of yours to undo on this talk (the person may have edited it since your last change).");

// An error result carries no structuredContent, and then this gives an empty object. Comparisons
// on it fail with a readable difference instead of stopping the run.
QJsonObject answerOf(const QJsonObject& result)
{
    return result.value(QStringLiteral("structuredContent")).toObject();
}

// Takes raw JSON values so that a test can send wrong types, such as the string "true" or an
// array. An undefined hash leaves the content_hash key out altogether, which is how a missing hash
// is tested.
QJsonObject confirmation(const QJsonValue& confirmed, const QJsonValue& hash)
{
    QJsonObject arguments { { QStringLiteral("confirmed"), confirmed } };
    if (!hash.isUndefined())
        arguments.insert(QStringLiteral("content_hash"), hash);
    return arguments;
}

// QUuid writes its digits in lower case, while the deletion content and the saved talks file are
// expected to hold them in upper case. The same form is sent as talk_id.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Approval is tested from two sides: confirm(request(...)) drives the approval step with a
// scripted action that notes its title in `ran`, and aiCall goes through the real tools. Both
// reach the same `ai`, so a tool call can leave a card that the test then approves or dismisses.
// The test framework builds a new fixture for each test, so no waiting action or undo history
// carries over.
class ActionApprovalTest : public ::testing::Test, protected ApprovalFixture {
protected:
    // A talk of two slides, selected.
    Talk addTalk(const QString& title = QStringLiteral("Om hösten"))
    {
        // The `---` line divides the text into two slides, the count that the deletion previews
        // show as "(2 slides)". Index 0 is the slide that edit() changes.
        return add(TalkMarkdown::parse(
            QStringLiteral("# Början\n???\nHej och välkomna.\n---\n# Slutet\n- tack"), title, clock));
    }

    // Naming the talk keeps a call independent of the selection. The arguments are a copy, and a
    // talk_id already among them is replaced.
    QJsonObject withTalk(const Talk& talk, QJsonObject arguments = {})
    {
        arguments.insert(QStringLiteral("talk_id"), idText(talk.id));
        return arguments;
    }

    // Reads the talk afresh, since the Talk a test holds is a copy that does not follow the
    // library. A removed talk comes back as a default-built one, so a comparison fails instead of
    // reading an empty optional.
    Talk now(const Talk& talk) const { return library.talk(talk.id).value_or(Talk()); }

    // An AI edit of the first slide's heading.
    void edit(const Talk& talk, const QString& heading)
    {
        const QJsonObject result = aiCall(QStringLiteral("update_slide"),
            withTalk(talk, { { QStringLiteral("index"), 0 }, { QStringLiteral("heading"), heading } }));
        // A fatal assertion in a helper leaves just the helper: the test is marked as failed but
        // goes on after the call.
        ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
    }
};

} // namespace

// --- The approval step

TEST_F(ActionApprovalTest, TheContentHashIsTheLowerCaseSha256OfTheUtf8Text)
{
    // The letter ö settles the encoding: in UTF-8 it is the two bytes C3 B6, in Latin-1 the single
    // byte F6, and the two give different digests.
    const struct {
        QString content;
        const char* hash;
    } cases[] = {
        { QString(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { QStringLiteral("ö"), "6dbd11fd012e225b28a5d94a9b432bc491344f3e92158661be2ae5ae2b8b1ad8" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(VelmoraAI::contentHash(c.content), QString::fromLatin1(c.hash));
    // The hash must depend on the text alone, because the one shown with a preview is compared
    // with one worked out again in a later call. A single changed letter has to give another hash.
    EXPECT_EQ(
        VelmoraAI::contentHash(QStringLiteral("delete|A|x")), VelmoraAI::contentHash(QStringLiteral("delete|A|x")));
    EXPECT_NE(
        VelmoraAI::contentHash(QStringLiteral("delete|A|x")), VelmoraAI::contentHash(QStringLiteral("delete|A|y")));

    // A deletion covers the id in upper case and the talk's text.
    const Talk talk = addTalk();
    // The id keeps two talks with identical text from sharing a hash, and the text makes an edit
    // after the preview change it.
    EXPECT_EQ(VelmoraTools::deleteContent(talk),
        QStringLiteral("delete|") + idText(talk.id) + QLatin1Char('|') + TalkMarkdown::serialize(talk));
    EXPECT_TRUE(VelmoraTools::deleteContent(talk).contains(QStringLiteral("Hej och välkomna.")));
}

// Three of the four cases send the hash that matches the content "b". What makes them wait is
// therefore the value of `confirmed`, not a stale hash.
TEST_F(ActionApprovalTest, AnUnconfirmedCallWaitsAndReplacesTheWaitingAction)
{
    // Only true or a number other than 0 confirms; these all ask again.
    const QJsonObject unconfirmed[] = {
        {},
        confirmation(false, VelmoraAI::contentHash(QStringLiteral("b"))),
        confirmation(0, VelmoraAI::contentHash(QStringLiteral("b"))),
        confirmation(QStringLiteral("true"), VelmoraAI::contentHash(QStringLiteral("b"))),
    };
    setChatApproval(true);
    std::optional<QUuid> previous;
    int n = 0;
    for (const QJsonObject& arguments : unconfirmed) {
        SCOPED_TRACE(VelmoraTools::compactJSON(arguments).toStdString());
        // The titles run from "Åtgärd 1" to "Åtgärd 4" while the content stays "b". A request with
        // the same hash as the waiting one must still replace it.
        const QString title = QStringLiteral("Åtgärd %1").arg(++n);
        const QJsonObject result = confirm(request(title, QStringLiteral("b"), arguments));

        EXPECT_FALSE(isError(result));
        // Comparing the whole object also catches an extra or a missing key. The preview for the
        // chat comes from `detail`, whereas the card in the application shows `appDetail`, checked
        // below.
        EXPECT_EQ(answerOf(result),
            (QJsonObject { { QStringLiteral("status"), QStringLiteral("needs_confirmation") },
                { QStringLiteral("action"), title },
                { QStringLiteral("preview"), QStringLiteral("Preview of ") + title },
                { QStringLiteral("content_hash"), VelmoraAI::contentHash(QStringLiteral("b")) },
                { QStringLiteral("how"), chatHow } }));
        ASSERT_TRUE(ai->pending());
        EXPECT_EQ(ai->pending()->title, title);
        EXPECT_EQ(ai->pending()->detail, QStringLiteral("Förklaring av ") + title);
        // In the first round `previous` is empty and the check holds by itself. From the second
        // round on it shows that a repeated question gets a new id.
        EXPECT_NE(ai->pending()->id, previous);
        previous = ai->pending()->id;
        EXPECT_EQ(ai->tools().status().value(QStringLiteral("waiting_for_approval")).toString(), title);
    }
    EXPECT_TRUE(ran.isEmpty());

    // Only the newest runs when the creator approves in the application.
    await(ai->approvePending());
    // All four requests share one content hash, so a leftover from the first three would show up
    // here as a second title.
    EXPECT_EQ(ran, QStringList { QStringLiteral("Åtgärd 4") });
}

TEST_F(ActionApprovalTest, AStaleOrMissingHashIsRefusedWithThePresentPreview)
{
    setChatApproval(true);
    const QString hash = VelmoraAI::contentHash(QStringLiteral("innehåll"));
    confirm(request(QStringLiteral("Väntar"), QStringLiteral("innehåll")));
    // The waiting action has the same content as the calls below but another title. That lets the
    // loop tell whether a refusal touched the card or showed the wrong preview.
    const std::optional<QUuid> waiting = ai->pending()->id;

    // The hash is compared exactly: upper case does not match, nor does an array holding the right
    // hash. The number 1 counts as confirmed, so the third case does get as far as the hash check
    // and fails there for lack of a hash.
    const QJsonObject refused[] = {
        confirmation(true, hash.toUpper()),
        confirmation(true, VelmoraAI::contentHash(QStringLiteral("annat"))),
        confirmation(1, QJsonValue::Undefined),
        confirmation(true, QJsonArray { hash }),
    };
    for (const QJsonObject& arguments : refused) {
        SCOPED_TRACE(VelmoraTools::compactJSON(arguments).toStdString());
        const QJsonObject result = confirm(request(QStringLiteral("Ny"), QStringLiteral("innehåll"), arguments));
        EXPECT_TRUE(isError(result));
        // The preview is that of the request just made, "Ny", and not that of the waiting
        // "Väntar".
        EXPECT_EQ(resultText(result), changedText + QStringLiteral("Preview of Ny"));
        EXPECT_FALSE(result.contains(QStringLiteral("structuredContent")));
        // A refused confirmation neither replaces nor clears the waiting card, so the creator can
        // still answer the earlier question.
        EXPECT_EQ(ai->pending()->id, waiting);
    }
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(ActionApprovalTest, WithoutTheSettingOnlyTheApplicationApproves)
{
    // Absent, or anything but a stored Boolean true.
    const QVariant settings[] = { QVariant(), QVariant(false), QVariant(QStringLiteral("ja")), QVariant(1) };
    // Both "ja" and 1 would turn into true through QVariant's Boolean conversion, so the setting
    // has to be checked by its stored type. An invalid QVariant makes setChatApproval just remove
    // the key.
    for (const QVariant& setting : settings) {
        SCOPED_TRACE(setting.toString().toStdString());
        setChatApproval(setting);
        EXPECT_FALSE(ai->allowsChatApproval());
        const QJsonObject asked = confirm(request(QStringLiteral("Radera"), QStringLiteral("x")));
        EXPECT_EQ(answerOf(asked).value(QStringLiteral("how")).toString(), appHow);
        const std::optional<QUuid> waiting = ai->pending()->id;

        // Confirmed with the right hash, so the setting is the one thing left that can stop it.
        const QJsonObject approved = confirm(request(QStringLiteral("Radera"), QStringLiteral("x"),
            confirmation(true, VelmoraAI::contentHash(QStringLiteral("x")))));
        EXPECT_TRUE(isError(approved));
        EXPECT_EQ(resultText(approved), switchedOffText);
        ASSERT_TRUE(ai->pending());
        // The card survives the refusal under its old id, which is what lets the creator still
        // approve it in the application as the error text says.
        EXPECT_EQ(ai->pending()->id, waiting);
        // The hash is checked first: a stale one still hears that the content changed.
        const QJsonObject stale = confirm(request(QStringLiteral("Radera"), QStringLiteral("x"),
            confirmation(true, VelmoraAI::contentHash(QStringLiteral("y")))));
        EXPECT_EQ(resultText(stale), changedText + QStringLiteral("Preview of Radera"));
    }
    EXPECT_TRUE(ran.isEmpty());
    setChatApproval(true);
    // The same controller saw all four earlier values, so the setting is read when needed and not
    // fixed when the controller is built.
    EXPECT_TRUE(ai->allowsChatApproval());
}

TEST_F(ActionApprovalTest, ApprovalInTheChatRunsTheActionAndClearsOnlyTheSameWaitingAction)
{
    setChatApproval(true);
    // One approval in the application first, whose result the chat must leave alone.
    confirm(request(QStringLiteral("Först"), QStringLiteral("först"), {}, QStringLiteral("first result")));
    await(ai->approvePending());
    ASSERT_EQ(ai->lastApprovedResult(), std::optional<QString>(QStringLiteral("first result")));

    confirm(request(QStringLiteral("A"), QStringLiteral("a")));
    // B is confirmed without having been asked first. The hash matches the content sent in this
    // very call, and that is enough; an earlier card for B is not required.
    const QJsonObject other = confirm(request(QStringLiteral("B"), QStringLiteral("b"),
        confirmation(true, VelmoraAI::contentHash(QStringLiteral("b"))), QStringLiteral("B done")));
    EXPECT_FALSE(isError(other));
    EXPECT_EQ(resultText(other), QStringLiteral("B done"));
    ASSERT_TRUE(ai->pending()) << "another action keeps waiting";
    EXPECT_EQ(ai->pending()->title, QStringLiteral("A"));

    // 2.5 is a number other than 0 and so confirms. Title and content equal those of the waiting
    // A, and this time the card goes away.
    const QJsonObject same = confirm(request(
        QStringLiteral("A"), QStringLiteral("a"), confirmation(2.5, VelmoraAI::contentHash(QStringLiteral("a")))));
    EXPECT_EQ(resultText(same), QStringLiteral("done"));
    EXPECT_FALSE(ai->pending());
    EXPECT_EQ(ran, (QStringList { QStringLiteral("Först"), QStringLiteral("B"), QStringLiteral("A") }));
    // The results "B done" and "done" went back in the chat's own answers. The last result
    // approved in the application stays "first result".
    EXPECT_EQ(ai->lastApprovedResult(), std::optional<QString>(QStringLiteral("first result")));
}

TEST_F(ActionApprovalTest, ApprovingInTheApplicationClearsTheCardBeforeTheActionRuns)
{
    await(ai->approvePending()); // nothing waits: nothing happens
    EXPECT_EQ(ai->lastApprovedResult(), std::nullopt);

    // Replacing `perform` below drops the scripted action, so this request does not add its title
    // to `ran` when it runs.
    ActionApproval::Request slow = request(QStringLiteral("Långsam"), QStringLiteral("l"));
    std::optional<bool> waitingWhileRunning;
    // A lambda coroutine reaches its captures through the closure object, not through its own
    // frame. The body uses them before it first suspends; a use after the sleep would need the
    // closure to be still alive then.
    slow.perform = [this, &waitingWhileRunning]() -> QCoro::Task<QString> {
        waitingWhileRunning = ai->pending().has_value();
        co_await clock.sleep(5s);
        co_return QStringLiteral("Klar.");
    };
    confirm(std::move(slow));
    // The task runs at once up to the sleep, which is why the flag can be read on the next line
    // without advancing the clock. The task is kept so that its end can be awaited further down.
    auto approving = ai->approvePending();
    EXPECT_EQ(waitingWhileRunning, std::optional<bool>(false));
    EXPECT_FALSE(ai->pending());
    EXPECT_FALSE(ai->tools().status().contains(QStringLiteral("waiting_for_approval")));

    // A new request may wait while the approved action still runs.
    confirm(request(QStringLiteral("Nästa"), QStringLiteral("n")));
    ASSERT_TRUE(ai->pending());
    // The result is recorded when the action ends, not when it is approved, so there is nothing to
    // report during the sleep.
    EXPECT_EQ(ai->lastApprovedResult(), std::nullopt);
    // Matches the 5 s the action sleeps. Awaiting the task before moving the test clock would wait
    // for a sleep that nothing here ends.
    clock.advance(5s);
    await(std::move(approving));
    EXPECT_EQ(ai->lastApprovedResult(), std::optional<QString>(QStringLiteral("Klar.")));
    EXPECT_EQ(ai->tools().status().value(QStringLiteral("last_approved_in_app")).toString(), QStringLiteral("Klar."));
    EXPECT_EQ(ai->pending()->title, QStringLiteral("Nästa"));
    // "Långsam" leaves no title behind because its `perform` was replaced, so an entry here could
    // come from "Nästa" alone.
    EXPECT_TRUE(ran.isEmpty()) << "the newer action waits unrun";

    // Dismissing drops it unrun and tells nobody; dismissing nothing changes nothing.
    QSignalSpy changes(ai.get(), &VelmoraAI::pendingChanged);
    ai->dismissPending();
    ai->dismissPending();
    // Two calls, one signal: the second finds nothing waiting and must not announce a change.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(ai->pending());
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(ai->lastApprovedResult(), std::optional<QString>(QStringLiteral("Klar.")));
}

// --- undo

TEST_F(ActionApprovalTest, UndoRevertsTheAssistantsOwnEditsStepByStep)
{
    const Talk talk = addTalk();
    edit(talk, QStringLiteral("Ett"));
    // The state with heading "Ett" in place. It is what two undo steps from "Tre" have to bring
    // back, by way of "Två".
    const Talk afterFirst = now(talk);
    edit(talk, QStringLiteral("Två"));
    edit(talk, QStringLiteral("Tre"));
    // With nothing selected, the undo has to find the talk by its talk_id, and a selection made by
    // the undo itself would show up afterwards.
    library.setSelectedID(std::nullopt);
    const int revision = library.revision(talk.id);

    const QJsonObject two = aiCall(QStringLiteral("undo"), withTalk(talk, { { QStringLiteral("steps"), 2 } }));
    ASSERT_FALSE(isError(two)) << resultText(two).toStdString();
    EXPECT_EQ(answerOf(two).value(QStringLiteral("message")).toString(), QStringLiteral("Undid 2 edits."));
    EXPECT_EQ(now(talk), afterFirst);
    // Two edits are taken back as one change: the revision goes up by one, not by two, and does
    // not return to an earlier number.
    EXPECT_EQ(answerOf(two).value(QStringLiteral("revision")).toInt(), revision + 1);
    EXPECT_EQ(answerOf(two).value(QStringLiteral("markdown")).toString(), TalkMarkdown::serialize(afterFirst));
    // Two of the three edits are undone, so "Ett" is still there to take back.
    EXPECT_TRUE(answerOf(two).value(QStringLiteral("can_undo")).toBool());
    EXPECT_EQ(library.selectedID(), std::nullopt) << "undo selects nothing";

    // Without `steps` a single edit is undone, which here brings the talk back to how it was
    // added.
    const QJsonObject one = aiCall(QStringLiteral("undo"), withTalk(talk));
    EXPECT_EQ(answerOf(one).value(QStringLiteral("message")).toString(), QStringLiteral("Undid 1 edit."));
    // The default of true makes a missing can_undo key fail the check instead of passing as false.
    EXPECT_FALSE(answerOf(one).value(QStringLiteral("can_undo")).toBool(true));
    EXPECT_EQ(now(talk), talk);
    // Nothing is left, and nothing of an undo is undone again.
    EXPECT_EQ(resultText(aiCall(QStringLiteral("undo"), withTalk(talk))), nothingToUndo);
}

TEST_F(ActionApprovalTest, UndoStepsBelowOneCountAsOneAndLargeCountsUndoAll)
{
    const struct {
        // A JSON value, so that a case can hold a string. "2" is not read as the number 2 but
        // counts as a single step.
        QJsonValue steps;
        const char* message;
        int left; // edits still in place
    } cases[] = {
        { 0, "Undid 1 edit.", 1 },
        { -3, "Undid 1 edit.", 1 },
        { QStringLiteral("2"), "Undid 1 edit.", 1 },
        { 1.9, "Undid 1 edit.", 1 },
        { 10, "Undid 2 edits.", 0 },
        { 1e300, "Undid 2 edits.", 0 },
    };
    // Each case has its own talk with two edits. A step count of 1.9 must not be rounded up, or
    // both would go; 1e300 does not fit in an integer and has to end at the two edits there are.
    for (const auto& c : cases) {
        SCOPED_TRACE(VelmoraTools::compactJSON(c.steps).toStdString());
        const Talk talk = addTalk();
        edit(talk, QStringLiteral("Ett"));
        const Talk afterFirst = now(talk);
        edit(talk, QStringLiteral("Två"));
        const QJsonObject result
            = aiCall(QStringLiteral("undo"), withTalk(talk, { { QStringLiteral("steps"), c.steps } }));
        ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
        EXPECT_EQ(answerOf(result).value(QStringLiteral("message")).toString(), QString::fromLatin1(c.message));
        // With one edit left the heading is "Ett"; with none left the talk equals the one that was
        // added.
        EXPECT_EQ(now(talk), c.left ? afterFirst : talk);
    }
}

TEST_F(ActionApprovalTest, NothingIsUndoneOfThePersonsEditsNewTalksOrAnEarlierRun)
{
    const Talk talk = addTalk();
    edit(talk, QStringLiteral("Ett"));
    // Changes the title directly in the library, the way the person would, without going through
    // the tools. The assistant's heading "Ett" is still in the talk at that point.
    Talk personal = now(talk);
    personal.title = QStringLiteral("Ändrad för hand");
    library.setSelectedTalk(personal);
    const QJsonObject afterPerson = aiCall(QStringLiteral("undo"), withTalk(talk));
    EXPECT_TRUE(isError(afterPerson));
    EXPECT_EQ(resultText(afterPerson), nothingToUndo);
    // Undoing now would have to step over the person's change, so both the new title and the
    // assistant's earlier heading stay.
    EXPECT_EQ(now(talk), personal);

    const QJsonObject created = aiCall(QStringLiteral("create_talk"), object(R"({"title": "Ny"})"));
    ASSERT_FALSE(isError(created));
    EXPECT_EQ(resultText(aiCall(QStringLiteral("undo"))), nothingToUndo) << "the new talk is selected";

    // After a restart the history is gone, though the edit is on disk.
    const Talk again = addTalk(QStringLiteral("Omstart"));
    edit(again, QStringLiteral("Sparad"));
    // Puts the edit on disk first, since the second store reads the same file and would otherwise
    // load a talk without it.
    await(library.flush());
    // A second store, library and controller on the same file and settings stand in for the next
    // start of the application. aiCall would still reach the first controller, so the undo below
    // calls the new one's tools directly.
    TalkStore restartedStore { talksPath, clock };
    TalkLibrary restarted { restartedStore, settings, clock };
    await(restarted.load());
    VelmoraAI restartedAI(setup(takeLibrary), settings, secrets, restarted, profile, clock);
    // Shows that the edit really was loaded, so the refusal that follows comes from the missing
    // history and not from a missing talk.
    ASSERT_EQ(restarted.talk(again.id)->slides.first().heading, QStringLiteral("Sparad"));
    const QJsonObject result = await(restartedAI.tools().call(QStringLiteral("undo"), withTalk(again), std::nullopt));
    EXPECT_EQ(resultText(result), nothingToUndo);
}

// --- delete_talk

TEST_F(ActionApprovalTest, DeletePreviewsFirstAndDeletesOnlyWhatWasApproved)
{
    setChatApproval(true);
    // Added first, so the talk to be deleted is the selected one. Afterwards the selection must
    // move to this one.
    const Talk kept = addTalk(QStringLiteral("Kvar"));
    const Talk talk = addTalk();
    // A take of the talk and a picture in its assets folder.
    const QString take = QDir(takeLibrary).filePath(QStringLiteral("om-hosten/tagning-20261216-101500.mov"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(take).path()));
    writeAll(take, "movie");
    const auto assets = store.makeAssetsDirectory(talk.id);
    ASSERT_TRUE(assets);
    writeAll(QDir(assets.value()).filePath(QStringLiteral("bild.png")), "png");

    const QJsonObject preview = aiCall(QStringLiteral("delete_talk"), withTalk(talk));
    ASSERT_FALSE(isError(preview)) << resultText(preview).toStdString();
    // Worked out from the talk itself rather than taken from the answer, so the comparison also
    // shows what the hash covers.
    const QString hash = VelmoraAI::contentHash(VelmoraTools::deleteContent(talk));
    EXPECT_EQ(answerOf(preview),
        (QJsonObject { { QStringLiteral("status"), QStringLiteral("needs_confirmation") },
            { QStringLiteral("action"), QStringLiteral("Radera föredraget \"Om hösten\"") },
            { QStringLiteral("preview"),
                QStringLiteral("Delete the talk \"Om hösten\" (2 slides). Recorded takes stay in ") + takeLibrary
                    + QLatin1Char('.') },
            { QStringLiteral("content_hash"), hash }, { QStringLiteral("how"), chatHow } }));
    // The card in the application has its own Swedish wording, while the chat gets the English
    // preview. Both name the folder where the takes stay.
    EXPECT_EQ(ai->pending()->detail,
        QStringLiteral("Din AI vill radera föredraget \"Om hösten\" (2 slides). Inspelade tagningar ligger kvar i ")
            + takeLibrary + QLatin1Char('.'));
    EXPECT_TRUE(library.talk(talk.id)) << "a preview deletes nothing";

    const QJsonObject deleted = aiCall(QStringLiteral("delete_talk"), withTalk(talk, confirmation(true, hash)));
    ASSERT_FALSE(isError(deleted)) << resultText(deleted).toStdString();
    EXPECT_EQ(resultText(deleted), QStringLiteral("Deleted the talk \"Om hösten\"."));
    EXPECT_FALSE(library.talk(talk.id));
    EXPECT_TRUE(library.talk(kept.id));
    EXPECT_EQ(library.selectedID(), std::optional<QUuid>(kept.id));
    EXPECT_FALSE(ai->pending()) << "the card of the same deletion is cleared";
    // The file is read next, so the deletion has to be written out before.
    await(library.flush());
    EXPECT_FALSE(readAll(talksPath).contains(idText(talk.id).toLatin1()));
    EXPECT_TRUE(readAll(talksPath).contains(idText(kept.id).toLatin1()));
    // Deleting removes the talk from the library file. The recorded take and the picture in the
    // assets folder both stay on disk.
    EXPECT_TRUE(QFileInfo::exists(take));
    EXPECT_TRUE(QFileInfo::exists(QDir(assets.value()).filePath(QStringLiteral("bild.png"))));
}

TEST_F(ActionApprovalTest, ATalkChangedSinceThePreviewIsNotDeleted)
{
    setChatApproval(true);
    const Talk talk = addTalk();
    // Takes the hash from the preview's answer, as a client of the tools has to.
    const QString hash = answerOf(aiCall(QStringLiteral("delete_talk"), withTalk(talk)))
                             .value(QStringLiteral("content_hash"))
                             .toString();
    Talk changed = talk;
    // Changes a heading but neither the title nor the number of slides. The preview text therefore
    // reads the same as before, and the hash alone tells that the talk is another.
    changed.slides[1].heading = QStringLiteral("Nytt slut");
    library.setSelectedTalk(changed);

    const QJsonObject refused = aiCall(QStringLiteral("delete_talk"), withTalk(talk, confirmation(true, hash)));
    EXPECT_TRUE(isError(refused));
    EXPECT_EQ(resultText(refused),
        changedText + QStringLiteral("Delete the talk \"Om hösten\" (2 slides). Recorded takes stay in ") + takeLibrary
            + QLatin1Char('.'));
    EXPECT_EQ(now(talk), changed);
}

TEST_F(ActionApprovalTest, ADeletionApprovedInTheApplicationReportsATalkAlreadyGone)
{
    // Approval in the chat is not switched on in this test; approving in the application does not
    // depend on that setting.
    const Talk talk = addTalk();
    aiCall(QStringLiteral("delete_talk"), withTalk(talk));
    await(ai->approvePending());
    EXPECT_FALSE(library.talk(talk.id));
    EXPECT_EQ(ai->lastApprovedResult(), std::optional<QString>(QStringLiteral("Deleted the talk \"Om hösten\".")));

    // The person removed the talk before approving: nothing is reported as deleted.
    const Talk other = addTalk(QStringLiteral("Borta"));
    aiCall(QStringLiteral("delete_talk"), withTalk(other));
    // The talk goes while its deletion waits. The card stays, so the action has to look for the
    // talk when it runs and not rely on its having been there when asked.
    library.remove(other);
    await(ai->approvePending());
    // The title is still known although the talk has left the library, so the waiting action
    // carries it along.
    EXPECT_EQ(ai->lastApprovedResult(),
        std::optional<QString>(QStringLiteral("The talk \"Borta\" was already gone; nothing was deleted.")));
}
