// ctest-labels: ai-tools
#include "app/ai/TalkEditTools.h"

#include "app/ai/PeerProcess.h"
#include "app/ai/ToolsFixture.h"
#include "app/ai/VelmoraAI.h"

#include "PrompterCore/documents/TalkMarkdown.h"

#include "support/MemorySecretStore.h"
#include "support/MissingService.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The delete_slide refusal rows spell singleID out in their JSON, so a change to its value must be
// made there too. The hex letters are in upper case because idText() gives ids in that form.
const QUuid mainID = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid singleID = QUuid::fromString(QStringLiteral("{66666666-7777-8888-9999-AAAAAAAAAAAA}"));

// Text is taken as UTF-8 because the headings hold Swedish letters. A slide gets the Bullets
// layout unless the caller names another, which is what slide A, B and D of seed() rely on.
Slide slide(const char* heading, SlidePrompt prompt, SlideLayout layout = SlideLayout::Bullets)
{
    Slide s;
    // The id is new on each call, so two runs of seed() give talks that are not equal. Tests
    // therefore compare with a copy read from the same fixture, never with a second seed().
    s.id = QUuid::createUuid();
    s.layout = layout;
    s.heading = QString::fromUtf8(heading);
    s.prompt = std::move(prompt);
    return s;
}

Talk seededTalk(const QUuid& id, const char* title, QList<Slide> slides)
{
    Talk talk;
    talk.id = id;
    talk.title = QString::fromUtf8(title);
    talk.slides = std::move(slides);
    // A fixed UTC time keeps the seeded talks independent of the day and the time zone the tests
    // run in.
    talk.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    talk.updatedAt = talk.createdAt;
    return talk;
}

// Two talks on disk: "Föredrag" with the slides A (script), B (keywords), C (free), D (script),
// selected at load, and "Ensam" with one slide.
QByteArray seed()
{
    // B is the one slide with keywords, and C is both free and a Statement, so a test can pick an
    // index by the kind of prompt it needs: 0 or 3 for script, 1 for keywords, 2 for free.
    const QList<Slide> four { slide("A", SlidePrompt::script(QStringLiteral("Text A"))),
        slide("B", SlidePrompt::keywords({ QStringLiteral("ett"), QStringLiteral("två") })),
        slide("C", SlidePrompt::free(), SlideLayout::Statement),
        slide("D", SlidePrompt::script(QStringLiteral("Text D"))) };
    const QJsonArray talks { seededTalk(mainID, "Föredrag", four).toJson(),
        seededTalk(singleID, "Ensam", { slide("Enda", SlidePrompt::free()) }).toJson() };
    return QJsonDocument(talks).toJson();
}

// The answers write talk_id in this form, upper case without braces, so the result can be compared
// with them as text as well as sent as an argument.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The library of seed() with the editing tools installed, on a direct build.
class EditFixture : public ToolsFixture {
public:
    EditFixture()
        : ToolsFixture(seed())
    {
        TalkEditTools::install(tools, clock, Distribution::Direct);
    }

    // A call with `json` as its arguments, where "%DIR%" stands for the temporary folder and
    // "talk_id" is the first talk's unless given.
    QJsonObject run(const QString& name, const QString& json = QStringLiteral("{}"))
    {
        // The folder is put into the JSON text before it is parsed, so its path ends up inside a
        // JSON string without any escaping.
        QString text = json;
        text.replace(QStringLiteral("%DIR%"), dir.path());
        // Text that does not parse as an object gives an empty one here, without a failure. A
        // typing error in a test's JSON then runs the tool with only the default talk_id, so look
        // at the JSON first when a case refuses for an unexpected reason.
        QJsonObject arguments = QJsonDocument::fromJson(text.toUtf8()).object();
        // The default goes to every tool run this way, so create_talk and import_file are also
        // called with the first talk's id and must make a new talk all the same.
        if (!arguments.contains(QStringLiteral("talk_id")))
            arguments.insert(QStringLiteral("talk_id"), idText(mainID));
        return await(tools.call(name, arguments, std::nullopt));
    }

    // The id must be one the library holds, since the optional is read without a check. The talk
    // is returned by value, so a result kept from before an edit still shows the old state
    // afterwards.
    Talk current(const QUuid& id = mainID) const { return *library.talk(id); }

    // Joins the headings with one space, which makes the slide order easy to compare. An empty
    // heading still adds its space: four slides and a new blank one give "A B C D " with a space
    // at the end. A heading that has spaces itself can't be told from two slides, so check the
    // count where that matters.
    QString headings(const QUuid& id = mainID) const
    {
        QStringList all;
        // The loop binds to a member of the returned temporary, which keeps the whole Talk alive
        // until the loop ends. Getting the slides through a function that returns a reference
        // would not.
        for (const Slide& s : current(id).slides)
            all.append(s.heading);
        return all.join(QLatin1Char(' '));
    }

    // Hidden files are listed too, so a leftover with a leading dot would also be noticed. QDir
    // sorts by name unless told otherwise, so expected lists are written in that order, and a
    // folder that does not exist gives an empty list.
    QStringList assets(const QUuid& id = mainID) const
    {
        return QDir(store.assetsDirectory(id)).entryList(QDir::Files | QDir::Hidden);
    }

    QString file(const char* name, const QByteArray& content) const
    {
        const QString path = dir.file(QString::fromUtf8(name));
        writeAll(path, content);
        return path;
    }
};

// A result without structured content gives an empty object, whose values all read as defaults.
// Tests therefore assert that the result is no error before they look at the members.
QJsonObject answerOf(const QJsonObject& result)
{
    return result.value(QStringLiteral("structuredContent")).toObject();
}

// Encodes a real picture in memory, because add_image refuses a file whose content is not an
// image, whatever its name. The format given here decides the encoding, so it should fit the
// suffix the test gives the file.
QByteArray imageBytes(const char* format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised; filling them gives the same bytes for each run.
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The words are joined by single spaces, so the word count of the text is exactly `count`; zero
// gives an empty string.
QString wordsOf(int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(QStringLiteral("ord"));
    return words.join(QLatin1Char(' '));
}

} // namespace

// --- Reading

TEST(TalkEditToolsTest, GetTalkAnswersATalkFromDiskWithRevisionZeroAndAllMembers)
{
    EditFixture f;
    const QJsonObject result = f.run(QStringLiteral("get_talk"));
    ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
    const QJsonObject answer = answerOf(result);
    QStringList keys = answer.keys();
    // QJsonObject returns its keys sorted, so this list must stay in alphabetical order. It is
    // also an exact list: a new member in the answer, or a missing one, fails here.
    EXPECT_EQ(keys,
        QStringList({ "assets_folder", "can_undo", "default_camera", "estimated_minutes", "markdown", "revision",
            "slides", "takes", "talk_id", "theme", "title" }));
    EXPECT_EQ(answer.value("talk_id").toString(), idText(mainID));
    EXPECT_EQ(answer.value("title").toString(), QStringLiteral("Föredrag"));
    EXPECT_EQ(answer.value("theme").toString(), QStringLiteral("warm"));
    // The defaults of this check and the next are the wrong values on purpose: a missing revision
    // would read as -1 and a missing can_undo as true, so neither can pass for the expected 0 and
    // false.
    EXPECT_EQ(answer.value("revision").toInt(-1), 0);
    EXPECT_FALSE(answer.value("can_undo").toBool(true));
    EXPECT_EQ(answer.value("takes").toArray(), QJsonArray());
    EXPECT_EQ(answer.value("assets_folder").toString(), f.store.assetsDirectory(mainID));
    // The markdown must be what the serializer gives for the stored talk, since a client is meant
    // to edit this text and send it back with set_markdown.
    EXPECT_EQ(answer.value("markdown").toString(), TalkMarkdown::serialize(f.current()));
    const QJsonArray slides = answer.value("slides").toArray();
    ASSERT_EQ(slides.size(), 4);
    EXPECT_EQ(slides.at(3).toObject().value("index").toInt(), 3);
    EXPECT_EQ(slides.at(3).toObject().value("heading").toString(), QStringLiteral("D"));
    // The text item is the same object as compact JSON.
    EXPECT_EQ(QJsonDocument::fromJson(resultText(result).toUtf8()).object(), answer);
    // Reading selects nothing and counts no revision.
    f.library.setSelectedID(singleID);
    // The other talk is selected at this point while the call names the first one, so a tool that
    // selected what it read would be caught.
    f.run(QStringLiteral("get_talk"));
    EXPECT_EQ(f.library.selectedID(), std::optional<QUuid>(singleID));
}

TEST(TalkEditToolsTest, EstimatedMinutesAreRoundedToTenthsWithHalvesUp)
{
    struct Case {
        int words; // of one script slide, at the default 140 words a minute
        double minutes;
    };
    // 175 words / 140 = 1.25, a half at the second decimal, which goes up to 1.3. 168 / 140 is 1.2
    // with nothing to round. With 0 words the slide has a free prompt instead of an empty script,
    // and such a slide counts as half a minute.
    const Case cases[] = { { 175, 1.3 }, { 168, 1.2 }, { 0, 0.5 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        EditFixture f;
        const QUuid id = QUuid::createUuid();
        // Each case adds a talk of its own with one slide, so the slides of the seeded talks don't
        // enter the sum.
        f.add(seededTalk(
            id, "Tid", { slide("S", c.words ? SlidePrompt::script(wordsOf(c.words)) : SlidePrompt::free()) }));
        const QJsonObject answer
            = answerOf(f.run(QStringLiteral("get_talk"), QStringLiteral(R"({"talk_id": "%1"})").arg(idText(id))));
        // The comparison has no tolerance: the answer must hold the same double as the literal, so
        // a value such as 1.25 or 1.2999 fails.
        EXPECT_EQ(answer.value("estimated_minutes").toDouble(), c.minutes);
    }
}

// --- Refusals: each leaves the talks, their revisions and the assets as they were

TEST(TalkEditToolsTest, RefusalsSayWhatToDoAndChangeNothing)
{
    // Every row runs alone against the seeded library, where the talk has revision 0 and four
    // slides. That is why the texts say "now 0", and why a slide index may be 0…3 while an insert
    // position may be 0…4: a new slide can also go after the last one.
    struct Case {
        const char* tool;
        const char* arguments;
        const char* text; // "%DIR%" stands for the temporary folder
    };
    // Several rows fix which rule wins. A good title beside an unknown theme changes neither. A
    // talk with one slide refuses delete_slide for that reason even when the index is 9. Slide 1
    // has keywords, so prompt_mode script needs a text, while slide 0 has a script already and the
    // same mode counts as no change. A title equal to the present one, or only spaces, is nothing
    // to change.
    const Case cases[] = {
        { "get_talk", R"({"talk_id": "nope"})", "No talk with id nope. list_talks shows the ids." },
        { "set_markdown", R"({})", "markdown is the whole talk and can't be empty. delete_talk removes a talk." },
        { "set_markdown", R"({"markdown": " \n\t"})",
            "markdown is the whole talk and can't be empty. delete_talk removes a talk." },
        { "set_markdown", R"({"markdown": "# X", "expected_revision": 3})",
            "The talk changed since revision 3 (now 0) — the person may have edited it. Call get_talk and try "
            "again. Nothing changed." },
        { "set_talk", R"({"title": "   "})", "Nothing to change — give title, theme or camera." },
        { "set_talk", R"({"title": "Föredrag", "camera": "talk"})",
            "Nothing to change — give title, theme or camera." },
        { "set_talk", R"({"title": "Nytt", "theme": "pink"})",
            "Unknown theme pink. Valid: warm, dark, light, nature." },
        { "set_talk", R"({"camera": "top"})",
            "Unknown camera top. Valid: talk, circle, left, right, camera_only, slide_only." },
        { "create_talk", R"({"title": "Ny", "theme": "pink", "camera": "left"})",
            "Unknown theme pink. Valid: warm, dark, light, nature." },
        { "create_talk", R"({"camera": "top"})",
            "Unknown camera top. Valid: talk, circle, left, right, camera_only, slide_only." },
        { "import_file", R"({"path": 7})", "path is the file's absolute path." },
        { "import_file", R"({"path": "%DIR%/saknas.md"})", "No file at %DIR%/saknas.md." },
        { "import_file", R"({"path": "saknas.md"})", "No file at saknas.md." },
        { "import_file", R"({"path": "%DIR%/deck.key"})",
            "Import takes .pdf, .md or .txt. Export Keynote or PowerPoint slides as PDF first." },
        { "import_file", R"({"path": "%DIR%/rör.md"})", "Could not import rör.md: it is not a regular file." },
        { "update_slide", R"({})", "index is a slide index (0 = first)." },
        { "update_slide", R"({"index": 4})", "index 4 is outside the talk (0…3)." },
        { "update_slide", R"({"index": 0})", "That is how slide 0 already is. Nothing changed." },
        { "update_slide", R"({"index": 0, "heading": "A", "prompt_mode": "script"})",
            "That is how slide 0 already is. Nothing changed." },
        { "update_slide", R"({"index": 1, "prompt_mode": "script"})",
            "prompt_mode script needs `script` (the spoken text)." },
        { "update_slide", R"({"index": 1, "layout": "grid"})",
            "Unknown layout grid. Valid: title, bullets, quote, image, statement, blank." },
        { "update_slide", R"({"index": 1, "image": "saknas.png"})",
            "No image saknas.png in this talk. add_image copies a file in first." },
        { "update_slide", R"({"index": 1, "heading": "Ny", "expected_revision": 2})",
            "The talk changed since revision 2 (now 0) — the person may have edited it. Call get_talk and try "
            "again. Nothing changed." },
        { "insert_slide", R"({"at": 5})", "at 5 is outside the talk (0…4)." },
        { "insert_slide", R"({"at": "0"})", "at is a slide index (0 = first)." },
        { "insert_slide", R"({"prompt_mode": "sing"})", "Unknown prompt_mode sing. Valid: script, keywords, free." },
        { "delete_slide", R"({"talk_id": "66666666-7777-8888-9999-AAAAAAAAAAAA"})",
            "A talk keeps at least one slide. delete_talk removes the talk." },
        { "delete_slide", R"({"talk_id": "66666666-7777-8888-9999-AAAAAAAAAAAA", "index": 9})",
            "A talk keeps at least one slide. delete_talk removes the talk." },
        { "delete_slide", R"({"index": 4})", "index 4 is outside the talk (0…3)." },
        { "move_slide", R"({"from": 1, "to": 1})", "from and to are the same. Nothing changed." },
        { "move_slide", R"({"from": 1})", "to is a slide index (0 = first)." },
        { "add_image", R"({})", "path is the image file's absolute path." },
        { "add_image", R"({"path": "%DIR%/saknas.png"})", "%DIR%/saknas.png is not an image this computer can read." },
        { "add_image", R"({"path": "%DIR%/text.png", "slide_index": 0})",
            "%DIR%/text.png is not an image this computer can read." },
        { "add_image", R"({"path": "%DIR%/rör.md"})", "%DIR%/rör.md is not an image this computer can read." },
        { "add_image", R"({"path": "bild.png"})", "bild.png is not an image this computer can read." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // A new fixture for each row keeps a change that slipped through in one case from hiding
        // or causing a failure in the next.
        EditFixture f;
        // These files exist, so the refusals that name them come from the type of deck.key and the
        // content of text.png, not from a missing file.
        f.file("deck.key", "keynote");
        f.file("text.png", "not a picture");
        // A named pipe exists and has an accepted suffix, but opening one to read waits until
        // somebody writes to it. The tools must look at the kind of file before they open it, or
        // this test would hang instead of failing.
        ASSERT_EQ(::mkfifo(QFile::encodeName(f.dir.file(QStringLiteral("rör.md"))).constData(), 0600), 0);
        // Both values are copies taken before the call, so they can be compared with the library's
        // state after it.
        const QList<Talk> before = f.library.talks();
        const auto revisions = f.library.revisions();

        const QJsonObject result = f.run(QString::fromLatin1(c.tool), QString::fromUtf8(c.arguments));

        EXPECT_TRUE(isError(result));
        // The expected text gets the same replacement as the arguments in run(), since messages
        // repeat the path as the caller gave it.
        EXPECT_EQ(resultText(result), QString::fromUtf8(c.text).replace(QStringLiteral("%DIR%"), f.dir.path()));
        EXPECT_EQ(f.library.talks(), before);
        EXPECT_EQ(f.library.revisions(), revisions);
        EXPECT_FALSE(f.library.canUndo(mainID));
        // For add_image this means that a refused file leaves no copy, or part of one, in the
        // talk's folder.
        EXPECT_EQ(f.assets(), QStringList());
    }
}

TEST(TalkEditToolsTest, SetMarkdownWithTheTextAsItIsIsRefused)
{
    EditFixture f;
    const QString markdown = answerOf(f.run(QStringLiteral("get_talk"))).value("markdown").toString();
    // The arguments go through QJsonDocument because the markdown has line breaks, which must be
    // escaped inside a JSON string. Revision 0 is the current one, so the refusal comes from the
    // unchanged text and not from the revision check.
    const QJsonObject result = f.run(QStringLiteral("set_markdown"),
        QString::fromUtf8(QJsonDocument(QJsonObject { { "markdown", markdown }, { "expected_revision", 0 } })
                              .toJson(QJsonDocument::Compact)));
    EXPECT_EQ(resultText(result), QStringLiteral("That is the talk as it already is. Nothing changed."));
    EXPECT_EQ(f.library.revision(mainID), 0);
}

// --- Edits: each is one undo step with a raised revision, and selects the talk

TEST(TalkEditToolsTest, EditsAreStoredAsOneStepAndAnswerTheEditedTalk)
{
    struct Case {
        const char* tool;
        const char* arguments;
        const char* message;
        const char* headings; // of the talk after the edit
        // Rows without a further check leave this empty. The loop must test it before the call,
        // since calling an empty std::function throws.
        std::function<void(const Talk&, const QJsonObject&)> check = {};
    };
    // An index is always a position in the talk as it is when the call arrives, except `to` of
    // move_slide, which is where the slide ends up. Moving 0 to 2 takes A out of A B C D, leaves B
    // C D, and puts A at 2 of that: B C A D. Nothing is shifted by one to make up for the removal.
    const Case cases[] = {
        { "update_slide", R"({"index": 1, "heading": "Ny", "points": "x, y"})", "Updated slide 1.", "A Ny C D",
            [](const Talk& t, const QJsonObject&) {
                // The points came as one text, "x, y", and are split at the comma and trimmed. The
                // keywords of the slide were not named in the call and must stay as they were.
                EXPECT_EQ(t.slides[1].points, QStringList({ "x", "y" }));
                EXPECT_EQ(t.slides[1].prompt, SlidePrompt::keywords({ "ett", "två" }));
            } },
        { "update_slide", R"({"index": 0, "prompt_mode": "script", "heading": "A2"})", "Updated slide 0.", "A2 B C D",
            [](const Talk& t, const QJsonObject&) {
                // The mode is named without a script, which is accepted because the slide already
                // has one; its text must survive the change of heading.
                EXPECT_EQ(t.slides[0].prompt, SlidePrompt::script(QStringLiteral("Text A")));
            } },
        { "update_slide", R"({"index": 2, "camera": "left", "expected_revision": 0})", "Updated slide 2.", "A B C D",
            [](const Talk& t, const QJsonObject&) {
                EXPECT_EQ(t.slides[2].camera, std::optional(CameraLayout::thirds(CameraLayout::Side::Left)));
            } },
        { "insert_slide", R"({})", "Inserted slide 4.", "A B C D ",
            [](const Talk& t, const QJsonObject&) {
                // Without `at` the slide goes last, at index 4 of a talk that had 0…3. Without
                // content it becomes a free Statement slide. The row after this one shows that
                // giving `points`, even as a number, makes the layout Bullets instead.
                const Slide& added = t.slides[4];
                EXPECT_EQ(added.layout, SlideLayout::Statement);
                EXPECT_EQ(added.prompt, SlidePrompt::free());
                EXPECT_TRUE(added.body.isEmpty() && added.points.isEmpty() && !added.image && !added.camera);
                EXPECT_FALSE(added.id.isNull());
            } },
        { "insert_slide", R"({"points": 5, "at": 4})", "Inserted slide 4.", "A B C D ",
            [](const Talk& t, const QJsonObject&) { EXPECT_EQ(t.slides[4].layout, SlideLayout::Bullets); } },
        { "insert_slide", R"({"at": 0, "heading": "Först", "script": "Hej"})", "Inserted slide 0.", "Först A B C D",
            [](const Talk& t, const QJsonObject&) {
                // A script alone is enough to make the prompt a script; prompt_mode is not needed.
                EXPECT_EQ(t.slides[0].prompt, SlidePrompt::script(QStringLiteral("Hej")));
            } },
        { "delete_slide", R"({"index": 2})", "Deleted slide 2 (undo brings it back).", "A B D" },
        { "move_slide", R"({"from": 0, "to": 2})", "Moved slide 0 to 2.", "B C A D" },
        { "move_slide", R"({"from": 3, "to": 0})", "Moved slide 3 to 0.", "D A B C" },
        { "set_talk", R"({"title": "  Nytt namn ", "theme": "dark"})", "Updated the talk.", "A B C D",
            [](const Talk& t, const QJsonObject& answer) {
                // Spaces around the title are dropped, while those inside it stay.
                EXPECT_EQ(t.title, QStringLiteral("Nytt namn"));
                EXPECT_EQ(t.theme, SlideTheme::Dark);
                EXPECT_EQ(answer.value("theme").toString(), QStringLiteral("dark"));
            } },
        // A revision given as text is not checked.
        { "set_talk", R"({"camera": "right", "expected_revision": "7"})", "Updated the talk.", "A B C D",
            [](const Talk& t, const QJsonObject& answer) {
                EXPECT_EQ(t.camera, CameraLayout::thirds(CameraLayout::Side::Right));
                EXPECT_EQ(answer.value("default_camera").toObject(), object(R"({"camera": "right"})"));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        EditFixture f;
        // The other talk is selected first, so the later check proves that the edit itself moved
        // the selection to the edited talk.
        f.library.setSelectedID(singleID);
        const Talk before = f.current();

        const QJsonObject result = f.run(QString::fromLatin1(c.tool), QString::fromUtf8(c.arguments));

        ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
        const QJsonObject answer = answerOf(result);
        EXPECT_EQ(answer.value("message").toString(), QString::fromUtf8(c.message));
        EXPECT_EQ(f.headings(), QString::fromUtf8(c.headings));
        // The revision starts at 0 for a talk from disk, so 1 means that a call with several
        // members, such as heading and points, was stored as a single edit.
        EXPECT_EQ(answer.value("revision").toInt(), 1);
        EXPECT_TRUE(answer.value("can_undo").toBool());
        EXPECT_EQ(answer.value("slides").toArray().size(), f.current().slides.size());
        EXPECT_EQ(f.library.selectedID(), std::optional<QUuid>(mainID));
        // Revisions are counted for each talk by itself, so an edit here must not make a client's
        // revision of the other talk stale.
        EXPECT_EQ(f.library.revision(singleID), 0);
        if (c.check)
            c.check(f.current(), answer);
        // One undo step brings the talk back as it was.
        EXPECT_EQ(f.library.undo(mainID, 5), 1);
        EXPECT_EQ(f.current(), before);
    }
}

TEST(TalkEditToolsTest, SetMarkdownReportsAddedRemovedAndChangedSlidesById)
{
    struct Case {
        const char* name;
        // Changes a copy of the slides, which is then serialized and sent as the new markdown, as
        // if a client had edited the text.
        std::function<void(QList<Slide>&)> edit;
        const char* headings;
        QJsonObject changes;
    };
    // Added and changed slides are given by their index in the new talk, removed ones by their
    // index in the old. Removing B and adding E turns A B C D into A C D E: old index 1 is gone
    // and new index 3 is added. C and D move up one place but are in no list, and neither are two
    // slides that only swap places.
    const Case cases[] = {
        { "two slides swapped", [](QList<Slide>& s) { s.swapItemsAt(0, 1); }, "B A C D",
            object(R"({"added_indices": [], "removed_old_indices": [], "changed_indices": []})") },
        { "one removed, one added at the end",
            [](QList<Slide>& s) {
                s.removeAt(1);
                s.append(slide("E", SlidePrompt::script(QStringLiteral("Text E"))));
            },
            "A C D E", object(R"({"added_indices": [3], "removed_old_indices": [1], "changed_indices": []})") },
        { "a script changed", [](QList<Slide>& s) { s[3].prompt = SlidePrompt::script(QStringLiteral("Ny text")); },
            "A B C D", object(R"({"added_indices": [], "removed_old_indices": [], "changed_indices": [3]})") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        Talk wanted = f.current();
        c.edit(wanted.slides);
        const QJsonObject arguments { { "markdown", TalkMarkdown::serialize(wanted) }, { "expected_revision", 0 } };
        const QJsonObject result = f.run(
            QStringLiteral("set_markdown"), QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
        ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
        const QJsonObject answer = answerOf(result);
        EXPECT_EQ(f.headings(), QString::fromUtf8(c.headings));
        EXPECT_EQ(answer.value("message").toString(),
            QStringLiteral("Replaced the talk: %1 slides.").arg(wanted.slides.size()));
        // Only the three lists are compared here; other members of the answer are free. A list
        // that is missing fails too, because an undefined value is not equal to an empty array.
        for (const QString& key : c.changes.keys())
            EXPECT_EQ(answer.value(key), c.changes.value(key)) << key.toStdString();
        EXPECT_EQ(answer.value("revision").toInt(), 1);
        // The title is not part of what the new markdown replaces in these cases: it stays even
        // when slides come and go.
        EXPECT_EQ(f.current().title, QStringLiteral("Föredrag"));
    }
}

// --- New talks

TEST(TalkEditToolsTest, CreateTalkMakesASelectedTalkWithoutAnUndoStep)
{
    struct Case {
        const char* arguments;
        const char* title;
        const char* headings;
        SlideTheme theme;
    };
    // Without markdown the talk gets one slide with the title as its heading, and without a title
    // a default one is used for both. With both given, the title wins over the first heading: the
    // talk is "Två" while its slides are "Ett" and "Två sidor".
    const Case cases[] = {
        { R"({})", "Nytt föredrag", "Nytt föredrag", SlideTheme::Warm },
        { R"({"title": "  Min titel\n"})", "Min titel", "Min titel", SlideTheme::Warm },
        { R"({"title": "Två", "markdown": "# Ett\n\n---\n\n# Två sidor", "theme": "nature"})", "Två", "Ett Två sidor",
            SlideTheme::Nature },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EditFixture f;
        const QJsonObject result = f.run(QStringLiteral("create_talk"), QString::fromUtf8(c.arguments));
        ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
        // The two seeded talks and the new one. A new talk is placed first in the library, which
        // the next line depends on.
        ASSERT_EQ(f.library.talks().size(), 3);
        const Talk made = f.library.talks().first();
        EXPECT_EQ(made.title, QString::fromUtf8(c.title));
        EXPECT_EQ(f.headings(made.id), QString::fromUtf8(c.headings));
        EXPECT_EQ(made.theme, c.theme);
        EXPECT_EQ(f.library.selectedID(), std::optional<QUuid>(made.id));
        // Creating a talk is not an edit of it, so undo can't be used to take the new talk away
        // again.
        EXPECT_FALSE(f.library.canUndo(made.id));
        const QJsonObject answer = answerOf(result);
        EXPECT_EQ(answer.value("talk_id").toString(), idText(made.id));
        EXPECT_EQ(answer.value("message").toString(),
            QStringLiteral("Created \"%1\" with %2 slides; it is open in the window.")
                .arg(made.title)
                .arg(made.slides.size()));
        // These are the rows without markdown: the slide made from the title is a title slide with
        // nothing to read out.
        if (made.slides.size() == 1) {
            EXPECT_EQ(made.slides[0].layout, SlideLayout::Title);
            EXPECT_EQ(made.slides[0].prompt, SlidePrompt::free());
        }
    }
}

TEST(TalkEditToolsTest, ImportFileFindsAFileUnderTheHomeFolderAndSelectsTheTalk)
{
    EditFixture f;
    // The variable belongs to the whole process, so its value is kept and put back for the tests
    // that run after this one.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(f.dir.path()));
    f.file("anteckningar.md", "# Hemma\n\n---\n\n# Andra");
    const QJsonObject result = f.run(QStringLiteral("import_file"), QStringLiteral(R"({"path": "~/anteckningar.md"})"));
    // This must come before the assertions: a failed ASSERT returns from the test at once and
    // would leave HOME pointing at a folder that is about to be removed.
    qputenv("HOME", home);

    ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
    ASSERT_EQ(f.library.talks().size(), 3);
    const Talk made = f.library.talks().first();
    EXPECT_EQ(f.headings(made.id), QStringLiteral("Hemma Andra"));
    EXPECT_EQ(f.library.selectedID(), std::optional<QUuid>(made.id));
    // The talk is named after the first heading, "Hemma", and not after the file, which is called
    // anteckningar.md.
    EXPECT_EQ(answerOf(result).value("message").toString(),
        QStringLiteral("Imported 2 slides as \"Hemma\"; it is open in the window."));
}

TEST(TalkEditToolsTest, AFailedImportTellsTheLibrarysReasonAndClearsIt)
{
    EditFixture f;
    // The file exists, has an accepted suffix and begins like a PDF, so it passes the tool's own
    // checks and fails only when the library tries to read it.
    f.file("trasig.pdf", "%PDF-1.4 this is no document");
    const QJsonObject result = f.run(QStringLiteral("import_file"), QStringLiteral(R"({"path": "%DIR%/trasig.pdf"})"));
    EXPECT_TRUE(isError(result));
    const QString text = resultText(result);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not import trasig.pdf: "))) << text.toStdString();
    // There must be some reason after the prefix. Its wording is left open, apart from the one
    // word ruled out on the next line.
    EXPECT_GT(text.size(), QStringLiteral("Could not import trasig.pdf: ").size());
    EXPECT_NE(text, QStringLiteral("Could not import trasig.pdf: unreadable"));
    // The library keeps an import error as state of its own. The tool has already told the caller
    // about it, so it must not remain there afterwards.
    EXPECT_EQ(f.library.importError(), std::nullopt);
    EXPECT_EQ(f.library.talks().size(), 2);
}

// --- Images

TEST(TalkEditToolsTest, ImageNamesKeepLettersAndNumbersAndAvoidTakenNames)
{
    struct Case {
        const char* source;
        const char* name;
    };
    // Names become lower case, and other characters than letters and numbers turn into hyphens: in
    // "Mitt Foto!" both the space and the "!" do, and the last hyphen stays. Only the last dot
    // starts the suffix, so a.b.Png gives a-b.png. Letters outside ASCII are kept. With nothing
    // before the suffix the name is "bild". Since taken.png and taken-2.png exist below, the next
    // free one is taken-3.png.
    const Case cases[] = {
        { "Photo.PNG", "photo.png" },
        { "Mitt Foto!.JPG", "mitt-foto-.jpg" },
        { "Ålö 2.jpeg", "ålö-2.jpeg" },
        { "a.b.Png", "a-b.png" },
        { ".png", "bild.png" },
        { "taken.png", "taken-3.png" },
    };
    TempDir folder;
    // Only the names in the folder matter for finding a free one, so the content needn't be an
    // image.
    writeAll(folder.file(QStringLiteral("taken.png")), "x");
    writeAll(folder.file(QStringLiteral("taken-2.png")), "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(TalkEditTools::imageName(QString::fromUtf8(c.source), folder.path()), QString::fromUtf8(c.name));
    }
}

TEST(TalkEditToolsTest, AddImageCopiesUnderAFreeNameAndLeavesTheTalkAlone)
{
    EditFixture f;
    const QByteArray png = imageBytes("PNG");
    f.file("Photo.PNG", png);
    f.file("Mitt Foto!.JPG", imageBytes("JPG"));
    struct Case {
        const char* path;
        const char* name;
    };
    // The rows share one fixture and must run in this order: the second finds photo.png already
    // there from the first and so gets photo-2.png.
    const Case cases[]
        = { { "Photo.PNG", "photo.png" }, { "Photo.PNG", "photo-2.png" }, { "Mitt Foto!.JPG", "mitt-foto-.jpg" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QString::arg() replaces only a percent sign with a number after it, so %DIR% passes
        // through untouched and is filled in by run().
        const QJsonObject result = f.run(
            QStringLiteral("add_image"), QStringLiteral(R"({"path": "%DIR%/%1"})").arg(QString::fromUtf8(c.path)));
        ASSERT_FALSE(isError(result)) << resultText(result).toStdString();
        const QString name = QString::fromUtf8(c.name);
        // The whole object is compared: without a slide_index the answer has just the name and the
        // message, and none of the talk's own members such as revision.
        EXPECT_EQ(answerOf(result),
            (QJsonObject { { "image", name },
                { "message", QStringLiteral("Added %1. Use it with update_slide image=%1.").arg(name) } }));
        EXPECT_TRUE(QFileInfo(QDir(f.store.assetsDirectory(mainID)).filePath(name)).isFile());
    }
    // The copy has the same bytes as the source, so the picture is not decoded and saved again on
    // the way.
    EXPECT_EQ(readAll(QDir(f.store.assetsDirectory(mainID)).filePath(QStringLiteral("photo-2.png"))), png);
    EXPECT_EQ(f.assets(), QStringList({ "mitt-foto-.jpg", "photo-2.png", "photo.png" }));
    // Copying a file into the folder is not an edit of the talk: a client's revision stays valid,
    // and undo has nothing to take back.
    EXPECT_EQ(f.library.revision(mainID), 0);
    EXPECT_FALSE(f.library.canUndo(mainID));

    // The copied image can then be put on a slide.
    const QJsonObject used
        = f.run(QStringLiteral("update_slide"), QStringLiteral(R"({"index": 2, "image": "photo.png"})"));
    ASSERT_FALSE(isError(used)) << resultText(used).toStdString();
    EXPECT_EQ(f.current().slides[2].image, std::optional<QString>(QStringLiteral("photo.png")));
}

TEST(TalkEditToolsTest, AddImageWithASlideShowsItThereOrTellsWhereTheCopyWent)
{
    EditFixture f;
    f.file("Photo.PNG", imageBytes("PNG"));

    // The index is looked at after the copy is made, so this is an error that still leaves a file
    // behind. The message gives its name so that the caller can use it without adding the image
    // again.
    const QJsonObject outside
        = f.run(QStringLiteral("add_image"), QStringLiteral(R"({"path": "%DIR%/Photo.PNG", "slide_index": 9})"));
    EXPECT_TRUE(isError(outside));
    EXPECT_EQ(
        resultText(outside), QStringLiteral("slide_index 9 is outside the talk. The image was added as photo.png."));
    EXPECT_EQ(f.assets(), QStringList({ "photo.png" }));
    EXPECT_EQ(f.library.revision(mainID), 0);

    // The name photo.png is taken by the call that failed above, so this copy becomes photo-2.png.
    // Revision 0 is still right, because that call did not touch the talk.
    const QJsonObject shown = f.run(QStringLiteral("add_image"),
        QStringLiteral(R"({"path": "%DIR%/Photo.PNG", "slide_index": 1, "expected_revision": 0})"));
    ASSERT_FALSE(isError(shown)) << resultText(shown).toStdString();
    const QJsonObject answer = answerOf(shown);
    EXPECT_EQ(answer.value("message").toString(), QStringLiteral("Slide 1 now shows photo-2.png."));
    EXPECT_EQ(answer.value("image").toString(), QStringLiteral("photo-2.png"));
    EXPECT_EQ(answer.value("revision").toInt(), 1);
    // Kept in a variable because `changed` refers into it; current() returns a temporary that
    // would be gone after the line.
    const Talk after = f.current();
    const Slide& changed = after.slides[1];
    EXPECT_EQ(changed.image, std::optional<QString>(QStringLiteral("photo-2.png")));
    // Slide B had the Bullets layout. Showing an image on it switches the layout, while the
    // heading and the keywords stay.
    EXPECT_EQ(changed.layout, SlideLayout::Image);
    EXPECT_EQ(changed.heading, QStringLiteral("B"));
    EXPECT_EQ(changed.prompt, SlidePrompt::keywords({ "ett", "två" }));
}

TEST(TalkEditToolsTest, AStoreBuildAsksForTheImageInDownloads)
{
    // The plain base fixture is used because the constructor of EditFixture already installs the
    // tools for a direct build. That also means run() is not available, so the call below gives
    // talk_id itself.
    ToolsFixture f(seed());
    TalkEditTools::install(f.tools, f.clock, Distribution::AppStore);
    // There is no such file. A direct build answers that it is not an image this computer can
    // read; a store build must point to the folders it can reach instead.
    const QString path = f.dir.file(QStringLiteral("saknas.png"));
    const QJsonObject result = await(f.tools.call(
        QStringLiteral("add_image"), QJsonObject { { "talk_id", idText(mainID) }, { "path", path } }, std::nullopt));
    EXPECT_EQ(resultText(result),
        QStringLiteral("Velmora can't read %1. It reads files in Downloads and Movies; ask the person to move the "
                       "image to Downloads.")
            .arg(path));
}

// --- Through the running link

TEST(TalkEditToolsTest, TheOfficialClientEditsATalkAndAStaleRevisionChangesNothing)
{
    const QString client = QStringLiteral(VELMORA_MCP_CLIENT_DIR);
    // Both node and the installed SDK are needed for the real client, so a computer without them
    // skips the test rather than failing it.
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()
        || !QFileInfo::exists(client + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json")))
        VELMORA_SKIP_WITHOUT_SERVICE("node and the MCP SDK (make mcp-client) are needed");

    // No seed is passed, so the talk this test looks at is the one the client creates over the
    // link.
    ToolsFixture f;
    TempDir runtime;
    MemorySecretStore secrets;
    VelmoraAI::Setup setup = VelmoraAI::Setup::current();
    setup.distribution = Distribution::Direct;
    setup.runtimeDirectory = runtime.path();
    // bounded() leaves out its upper end, so the port is 20000…39999. A random one makes a clash
    // with another run or program unlikely. It is only a preference, so the client is given the
    // port that ai.port() reports.
    setup.preferredPort = quint16(20000 + QRandomGenerator::global()->bounded(20000));
    // The object gets the library, settings, secrets and clock of the lines above, so it is
    // declared last and thereby destroyed first, while they still exist.
    VelmoraAI ai(setup, f.settings, secrets, f.library, f.profile, f.clock);
    await(ai.setEnabled(true));
    // The port is optional and is read without a check when the address is built, so the test must
    // stop here if the link did not start.
    ASSERT_TRUE(ai.isRunning() && ai.port()) << ai.lastError().value_or(QString()).toStdString();

    // The client inherits the environment of the test, with PATH among it, and gets one variable
    // more.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MCP_CLIENT_DIR"), client);
    const Finished run = runPeer(QStringLiteral("node"),
        { QStringLiteral(VELMORA_FIXTURES_DIR "/ai/mcp-client/edit.mjs"),
            QStringLiteral("http://127.0.0.1:%1/mcp").arg(*ai.port()), await(ai.token()).value() },
        environment);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Output that is not a JSON object gives an empty one here, which the assertion on "revision"
    // below then catches, with the output shown.
    const QJsonObject seen = QJsonDocument::fromJson(run.output.trimmed()).object();
    const QJsonObject created = seen.value("created").toObject();
    const QJsonObject updated = seen.value("updated").toObject();
    const QJsonObject read = seen.value("read").toObject();
    ASSERT_TRUE(created.contains("revision")) << run.output.toStdString();
    // The revision of the new talk is taken as it comes, and the checks after this compare with
    // it: one update must raise it by exactly one.
    const int first = created.value("revision").toInt();

    EXPECT_EQ(updated.value("message").toString(), QStringLiteral("Updated slide 0."));
    EXPECT_EQ(updated.value("revision").toInt(), first + 1);
    EXPECT_EQ(read.value("revision").toInt(), first + 1);
    EXPECT_TRUE(read.value("can_undo").toBool());
    EXPECT_EQ(read.value("slides").toArray().first().toObject().value("heading").toString(), QStringLiteral("Ändrad"));
    // The client sends an edit that still names the first revision after its own update has raised
    // it. The refusal must give both numbers, the one sent and the current one.
    EXPECT_EQ(seen.value("stale").toObject().value("error").toString(),
        QStringLiteral("The talk changed since revision %1 (now %2) — the person may have edited it. Call get_talk "
                       "and try again. Nothing changed.")
            .arg(first)
            .arg(first + 1));
    // The whole answer is compared, so the refused edit changed neither the slides nor the
    // revision.
    EXPECT_EQ(seen.value("after").toObject(), read);
    // Looks in the library itself, so the edit is known to have arrived there and not just in the
    // answers sent to the client.
    EXPECT_EQ(f.library.talks().first().slides.first().heading, QStringLiteral("Ändrad"));
}
