// ctest-labels: ai-link
#include "app/ai/ToolsFixture.h"

#include "support/QtPrinters.h"
#include "support/Results.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// Checks the tools an assistant calls to read and edit talks, from the published catalogue down to
// the order in which calls run. Many tests are tables: a row holds JSON arguments, often a
// starting state, and the expected value or refusal text, and a loop feeds the rows to one static
// helper of VelmoraTools. The later tests make whole calls, some with tool bodies replaced by
// coroutines that sleep on a virtual clock. The library, tools, clock and fakes come from the
// fixture base, and gtest builds a new fixture for each test, so changes to those objects do not
// carry over.
class VelmoraToolsTest : public ::testing::Test, protected ToolsFixture { };

// An unknown name gives an empty object rather than a failure. Lookups on it then yield empty
// objects and arrays, so a missing tool shows up in the size or value expectation of the caller.
QJsonObject definitionNamed(const QJsonArray& definitions, const QString& name)
{
    for (const QJsonValue& definition : definitions) {
        if (definition.toObject().value(QStringLiteral("name")).toString() == name)
            return definition.toObject();
    }
    return {};
}

// Each toObject() turns a missing or wrongly typed level into an empty object, so the chain can be
// followed without checks and ends in an object with no properties.
QJsonObject propertiesOf(const QJsonObject& definition)
{
    return definition.value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("properties")).toObject();
}

// Each call draws a new id, so two slides made here differ even with equal content. Tests that
// compare whole slides must derive the expected one from a copy of the starting one.
Slide makeSlide(SlidePrompt prompt = SlidePrompt::free())
{
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.heading = QStringLiteral("Rubrik");
    slide.prompt = std::move(prompt);
    return slide;
}

// Folds an outcome into one text so that a table can state both results in one column: empty means
// accepted, anything else is the exact refusal.
QString refusalOf(const VelmoraTools::Outcome<void>& outcome)
{
    return outcome ? QString() : outcome.failure().detail;
}

} // namespace

// --- The catalogue

TEST_F(VelmoraToolsTest, ToolsListIsTheCheckedInCatalogue)
{
    const QJsonArray definitions = tools.definitions();
    QFile golden(QStringLiteral(VELMORA_FIXTURES_DIR "/ai/tools-list.json"));
    // Stops the test here, because reading an unopened file would give an empty array and a
    // misleading mismatch below.
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Malformed JSON parses to a null document whose array is empty, so a damaged golden file is
    // reported as a difference from the catalogue.
    const QJsonArray expected = QJsonDocument::fromJson(golden.readAll()).array();
    // Parsed values are compared, not bytes: indentation and key order in the golden file do not
    // matter, but the order of the tools in the array does.
    if (definitions != expected) {
        // The catalogue as built, to compare with the golden file.
        QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
        writeAll(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/tools-list.json"),
            QJsonDocument(definitions).toJson(QJsonDocument::Indented));
    }
    EXPECT_EQ(definitions, expected) << "the catalogue as built is in test-output/tools-list.json";
    // The count stands apart from the golden file. If a tool is added and the file is regenerated
    // to match, this still fails until the number is changed on purpose.
    EXPECT_EQ(definitions.size(), 17);
}

TEST_F(VelmoraToolsTest, EveryDefinitionFollowsTheAnnotationAndRevisionRules)
{
    // The revision rule needs no column of its own: expected_revision must appear exactly when
    // takesTalk is true and readOnly is false.
    struct Case {
        const char* name;
        bool readOnly;
        bool destructive;
        bool takesTalk;
    };
    // Rows are matched to definitions by position, so they must stand in catalogue order. For
    // example, set_markdown is row 4 and is compared with definitions.at(4). A new tool needs its
    // row at the same place.
    const Case cases[] = {
        { "list_talks", true, false, false },
        { "get_talk", true, false, true },
        { "create_talk", false, false, false },
        { "import_file", false, false, false },
        { "set_markdown", false, true, true },
        { "set_talk", false, false, true },
        { "update_slide", false, false, true },
        { "insert_slide", false, false, true },
        { "delete_slide", false, true, true },
        { "move_slide", false, false, true },
        { "add_image", false, false, true },
        { "render_slides", true, false, true },
        { "list_takes", true, false, true },
        { "make_film", false, false, true },
        { "undo", false, true, true },
        { "delete_talk", false, true, true },
        { "get_status", true, false, false },
    };
    const QJsonArray definitions = tools.definitions();
    // Must be an assertion that ends the test: the loop runs to the number of definitions and
    // indexes the table with it, so one extra definition would read past the end of cases.
    ASSERT_EQ(definitions.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < definitions.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QJsonObject definition = definitions.at(i).toObject();
        EXPECT_EQ(definition.value(QStringLiteral("name")).toString(), QString::fromLatin1(c.name));
        const QJsonObject hints = definition.value(QStringLiteral("annotations")).toObject();
        EXPECT_EQ(hints.value(QStringLiteral("readOnlyHint")).toBool(), c.readOnly);
        // The same column serves both hints: a read-only tool must be marked idempotent, and a
        // tool that changes something must not be.
        EXPECT_EQ(hints.value(QStringLiteral("idempotentHint")).toBool(), c.readOnly);
        // toBool() gives false for an absent key, so for this and the other hints a missing entry
        // and an explicit false count as the same.
        EXPECT_EQ(hints.value(QStringLiteral("destructiveHint")).toBool(), c.destructive);
        EXPECT_FALSE(hints.value(QStringLiteral("openWorldHint")).toBool());
        const QJsonObject properties = propertiesOf(definition);
        EXPECT_EQ(properties.contains(QStringLiteral("talk_id")), c.takesTalk);
        // Traced for three rows: create_talk takes no talk and so has no revision to expect,
        // list_takes takes one but changes nothing, and move_slide takes one and edits it, so it
        // alone of the three must offer the guard.
        EXPECT_EQ(properties.contains(QStringLiteral("expected_revision")), c.takesTalk && !c.readOnly);
        // The key must be there as an array even for a tool without required arguments; leaving it
        // out fails.
        EXPECT_TRUE(
            definition.value(QStringLiteral("inputSchema")).toObject().value(QStringLiteral("required")).isArray());
    }

    // The 15 include talk_id and expected_revision, which the loop above demands of this tool, so
    // 13 properties remain for the slide itself.
    EXPECT_EQ(propertiesOf(definitionNamed(definitions, QStringLiteral("update_slide"))).size(), 15);
    const QJsonArray slideCameras = propertiesOf(definitionNamed(definitions, QStringLiteral("update_slide")))
                                        .value(QStringLiteral("camera"))
                                        .toObject()
                                        .value(QStringLiteral("enum"))
                                        .toArray();
    // A slide may give up its own camera and follow the talk, which is written as "talk". The talk
    // has nothing to fall back to, so its own list leaves the value out.
    EXPECT_EQ(slideCameras.first().toString(), QStringLiteral("talk"));
    const QJsonArray talkCameras = propertiesOf(definitionNamed(definitions, QStringLiteral("set_talk")))
                                       .value(QStringLiteral("camera"))
                                       .toObject()
                                       .value(QStringLiteral("enum"))
                                       .toArray();
    EXPECT_FALSE(talkCameras.contains(QStringLiteral("talk")));
    // The five are circle, left, right, camera_only and slide_only. The size also guards the line
    // above, since an empty list from a missing definition would not contain "talk" either.
    EXPECT_EQ(talkCameras.size(), 5);
    // Texts written for another desktop speak of this computer here.
    EXPECT_FALSE(QJsonDocument(definitions).toJson().contains("Mac"));
}

TEST_F(VelmoraToolsTest, PublishingToolsFollowTheTalkToolsWithTheSharedTalkIdSchema)
{
    FakePublishing publishing;
    // Registering the publisher is what extends the catalogue: the 17 talk tools keep positions 0
    // to 16 and the two publishing tools follow at 17 and 18.
    tools.setPublishing(&publishing);
    const QJsonArray definitions = tools.definitions();
    ASSERT_EQ(definitions.size(), 19);
    EXPECT_EQ(
        definitions.at(17).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("corvane_destinations"));
    // The schema is read straight from the definition, not from inputSchema and properties, so
    // propertiesOf would not find it. The comparison with talkID() holds the publisher to the same
    // schema object the talk tools share.
    EXPECT_EQ(definitions.at(18).toObject().value(QStringLiteral("talk_id")).toObject(), VelmoraTools::talkID());
}

// --- Results and numbers

TEST_F(VelmoraToolsTest, DecimalKeepsTwoPlacesAndTurnsWhatIsNotFiniteIntoZero)
{
    // JSON can express neither infinity nor NaN, so these must become 0 before writing. -0.004
    // rounds to a negative zero, which has to lose its sign.
    const struct {
        double value;
        const char* json;
    } cases[] = {
        { 0.86, "0.86" },
        { 1.0 / 3.0, "0.33" },
        { 12.0, "12" },
        { 3.5, "3.5" },
        { 2.675, "2.67" }, // the double below 2.675 rounds down, as "%.2f" does
        { -0.004, "0" },
        { std::numeric_limits<double>::infinity(), "0" },
        { -std::numeric_limits<double>::infinity(), "0" },
        { std::numeric_limits<double>::quiet_NaN(), "0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The written text is compared because numeric equality would miss what matters here: -0
        // equals 0 as a double, and a long tail of digits would hide behind an approximate
        // comparison.
        EXPECT_EQ(VelmoraTools::compactJSON(VelmoraTools::decimal(c.value)), QString::fromLatin1(c.json));
    }
}

TEST_F(VelmoraToolsTest, ResultsCarryStructuredContentOnlyForObjects)
{
    // The keys are out of order on purpose, and the slash and the å are characters that some
    // writers escape. The expected text shows sorted keys at both levels, no spaces and both
    // characters left as they are.
    const QJsonObject answer = object(R"({"z": "a/b", "a": [1, 2], "m": {"y": 1, "b": "å"}})");
    const QJsonObject forObject = VelmoraTools::text(answer);
    EXPECT_EQ(resultText(forObject), QStringLiteral(R"({"a":[1,2],"m":{"b":"å","y":1},"z":"a/b"})"));
    // An object is sent twice, as text and as structuredContent, and the second must equal the
    // input. Plain texts, lists and errors travel as text alone.
    EXPECT_EQ(forObject.value(QStringLiteral("structuredContent")).toObject(), answer);
    EXPECT_FALSE(isError(forObject));

    const QJsonObject forText = VelmoraTools::text(QStringLiteral("plain"));
    EXPECT_EQ(resultText(forText), QStringLiteral("plain"));
    EXPECT_FALSE(forText.contains(QStringLiteral("structuredContent")));

    const QJsonObject forList = VelmoraTools::text(QJsonArray { 1, QStringLiteral("x") });
    EXPECT_EQ(resultText(forList), QStringLiteral(R"([1,"x"])"));
    EXPECT_FALSE(forList.contains(QStringLiteral("structuredContent")));

    const QJsonObject forError = VelmoraTools::error(QStringLiteral("No."));
    EXPECT_TRUE(isError(forError));
    EXPECT_EQ(resultText(forError), QStringLiteral("No."));
    EXPECT_FALSE(forError.contains(QStringLiteral("structuredContent")));
}

TEST_F(VelmoraToolsTest, SlidesAndLayoutsAreWrittenForTheAssistant)
{
    Slide slide = makeSlide(SlidePrompt::keywords({ QStringLiteral("a"), QStringLiteral("b") }));
    // A fixed id in lower case, so that the expected JSON can show that ids are written in upper
    // case and without braces.
    slide.id = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    slide.layout = SlideLayout::Bullets;
    slide.points = { QStringLiteral("p") };
    slide.camera = CameraLayout::circle(1.0 / 3.0, 0.5, 0.25);
    // The index is passed in, since the slide is handed over without its talk. The first circle
    // coordinate also shows the rounding to two places: 1/3 becomes 0.33. As whole objects are
    // compared, an extra key such as image would fail.
    EXPECT_EQ(VelmoraTools::slideJSON(slide, 4),
        object(R"({"index": 4, "slide_id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "layout": "bullets",
                   "heading": "Rubrik", "points": ["p"], "body": "",
                   "prompt": {"mode": "keywords", "keywords": ["a", "b"]},
                   "camera": {"camera": "circle", "circle_x": 0.33, "circle_y": 0.5, "circle_size": 0.25}})"));

    // A slide without a camera of its own is written as "talk" rather than without the key, so the
    // answer uses the same word that the camera argument accepts.
    slide.camera.reset();
    slide.image = QStringLiteral("bild.png");
    slide.prompt = SlidePrompt::script(QStringLiteral("Hej"));
    const QJsonObject written = VelmoraTools::slideJSON(slide, 0);
    EXPECT_EQ(written.value(QStringLiteral("camera")).toObject(), object(R"({"camera": "talk"})"));
    EXPECT_EQ(written.value(QStringLiteral("image")).toString(), QStringLiteral("bild.png"));
    EXPECT_EQ(written.value(QStringLiteral("prompt")).toObject(), object(R"({"mode": "script", "script": "Hej"})"));
    EXPECT_EQ(VelmoraTools::slideJSON(makeSlide(), 0).value(QStringLiteral("prompt")).toObject(),
        object(R"({"mode": "free"})"));
    EXPECT_FALSE(VelmoraTools::slideJSON(makeSlide(), 0).contains(QStringLiteral("image")));

    // Layouts other than the circle are written as their name alone; circle fields beside them
    // would break these comparisons.
    EXPECT_EQ(
        VelmoraTools::layoutJSON(CameraLayout::thirds(CameraLayout::Side::Right)), object(R"({"camera": "right"})"));
    EXPECT_EQ(VelmoraTools::layoutJSON(CameraLayout::cameraOnly()), object(R"({"camera": "camera_only"})"));
    EXPECT_EQ(VelmoraTools::layoutJSON(CameraLayout::slideOnly()), object(R"({"camera": "slide_only"})"));
}

// --- Arguments

TEST_F(VelmoraToolsTest, ListsOfTextsAreReadFromArraysAndFromOneText)
{
    // Array entries are trimmed and blank ones dropped, while a single text is split at commas and
    // line breaks first. An empty list and nullopt differ: the first means "given, but nothing in
    // it", the second "not usable". One wrong entry, as in ["a", 1], makes the whole list unusable
    // instead of being skipped.
    const struct {
        const char* arguments;
        std::optional<QStringList> expected;
    } cases[] = {
        { R"({"v": [" a ", "\tb", "", "  "]})", QStringList { QStringLiteral("a"), QStringLiteral("b") } },
        { R"({"v": "one, two\n three,,"})",
            QStringList { QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three") } },
        { R"({"v": ""})", QStringList {} },
        { R"({"v": []})", QStringList {} },
        { R"({"v": ["a", 1]})", std::nullopt },
        { R"({"v": 3})", std::nullopt },
        { R"({})", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // With no v in the arguments the lookup yields an undefined value, which must also read as
        // nullopt. This lets the slide fields clear points for [] but leave them alone when they
        // are absent.
        EXPECT_EQ(VelmoraTools::strings(object(c.arguments).value(QStringLiteral("v"))), c.expected);
    }
}

TEST_F(VelmoraToolsTest, TalkFieldsChangeTitleThemeAndCameraOrAreRefused)
{
    Talk start;
    start.title = QStringLiteral("Före");
    // A layout that is neither the default circle nor circular, so an unchanged camera can be told
    // from one that was set, and a new circle has no position to take over.
    start.camera = CameraLayout::thirds(CameraLayout::Side::Left);
    // A blank or wrongly typed title is passed over and the remaining fields still apply. Circle
    // values count only together with a camera: circle_x alone changes nothing, while "circle"
    // with circle_x 0.1 takes the other two values, 0.78 and 0.32, from the default because the
    // talk had no circle before.
    const struct {
        const char* arguments;
        QString title;
        SlideTheme theme;
        CameraLayout camera;
        const char* refusal;
    } cases[] = {
        { R"({"title": "  Ny titel \n"})", QStringLiteral("Ny titel"), SlideTheme::Warm, start.camera, "" },
        { R"({"title": " \t\n "})", QStringLiteral("Före"), SlideTheme::Warm, start.camera, "" },
        { R"({"title": 5, "theme": "nature"})", QStringLiteral("Före"), SlideTheme::Nature, start.camera, "" },
        { R"({"theme": "Dark"})", QStringLiteral("Före"), SlideTheme::Warm, start.camera,
            "Unknown theme Dark. Valid: warm, dark, light, nature." },
        // A refusal keeps what was applied before it.
        { R"({"title": "Ny", "theme": "x"})", QStringLiteral("Ny"), SlideTheme::Warm, start.camera,
            "Unknown theme x. Valid: warm, dark, light, nature." },
        { R"({"camera": "talk"})", QStringLiteral("Före"), SlideTheme::Warm, start.camera, "" },
        { R"({"camera": "slide_only"})", QStringLiteral("Före"), SlideTheme::Warm, CameraLayout::slideOnly(), "" },
        { R"({"camera": "circle", "circle_x": 0.1})", QStringLiteral("Före"), SlideTheme::Warm,
            CameraLayout::circle(0.1, 0.78, 0.32), "" },
        { R"({"circle_x": 0.1})", QStringLiteral("Före"), SlideTheme::Warm, start.camera, "" },
        { R"({"camera": "top"})", QStringLiteral("Före"), SlideTheme::Warm, start.camera,
            "Unknown camera top. Valid: talk, circle, left, right, camera_only, slide_only." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The fields are applied in place, even on a refusal, so each row needs its own copy of
        // the start.
        Talk talk = start;
        EXPECT_EQ(refusalOf(VelmoraTools::applyTalkFields(object(c.arguments), talk)), QString::fromUtf8(c.refusal));
        // Title, theme and camera are checked on refused rows too. This pins the order of
        // application: with the title "Ny" and an unknown theme, the title is already changed when
        // the refusal comes.
        EXPECT_EQ(talk.title, c.title);
        EXPECT_EQ(talk.theme, c.theme);
        EXPECT_TRUE(talk.camera == c.camera);
    }
}

TEST_F(VelmoraToolsTest, CameraChoicesClampTheCircleAndStartFromTheCurrentOne)
{
    const CameraLayout current = CameraLayout::circle(0.2, 0.3, 0.4);
    // Here current is the layout to start from, or nullopt if there is none, and an expected
    // nullopt stands for "talk". The circle's centre is held to 0…1 and its size to 0.12…0.8: x 2
    // becomes 1, y -1 becomes 0, size 0.05 becomes 0.12 and size 3 becomes 0.8. Texts and booleans
    // are not converted, so "0.5" keeps the current 0.2.
    const struct {
        const char* arguments;
        std::optional<CameraLayout> current;
        std::optional<CameraLayout> expected;
    } cases[] = {
        { R"({"camera": "circle"})", current, current },
        { R"({"camera": "circle"})", std::nullopt, CameraLayout::defaultCircle() },
        { R"({"camera": "circle"})", CameraLayout::cameraOnly(), CameraLayout::defaultCircle() },
        { R"({"camera": "circle", "circle_x": 2, "circle_y": -1, "circle_size": 0.05})", current,
            CameraLayout::circle(1, 0, 0.12) },
        { R"({"camera": "circle", "circle_size": 3})", current, CameraLayout::circle(0.2, 0.3, 0.8) },
        { R"({"camera": "circle", "circle_x": "0.5", "circle_y": true})", current, current },
        { R"({"camera": "circle", "circle_x": 1e300, "circle_size": -1e300})", current,
            CameraLayout::circle(1, 0.3, 0.12) },
        { R"({"camera": "left"})", current, CameraLayout::thirds(CameraLayout::Side::Left) },
        { R"({"camera": "right"})", std::nullopt, CameraLayout::thirds(CameraLayout::Side::Right) },
        { R"({"camera": "camera_only"})", std::nullopt, CameraLayout::cameraOnly() },
        { R"({"camera": "talk"})", current, std::nullopt },
        { R"({"camera": 7})", current, current },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto chosen = VelmoraTools::cameraLayout(object(c.arguments), c.current);
        // This tests the outcome, not the layout inside it. Choosing "talk" succeeds with an empty
        // optional, so success and "has a layout" are two separate questions.
        ASSERT_TRUE(chosen) << chosen.failure().detail.toStdString();
        EXPECT_TRUE(chosen.value() == c.expected);
    }
}

TEST_F(VelmoraToolsTest, SlideFieldsChangeOnlyWhatIsGivenOrAreRefused)
{
    // Prepares one valid image in the assets folder and two near misses: a file that exists beside
    // the folder and a directory inside it.
    const QString assets = dir.file(QStringLiteral("assets"));
    QDir().mkpath(assets);
    writeAll(assets + QStringLiteral("/bild.png"), "png");
    // The file really exists, so the refusal of "../utanfor.png" comes from its place outside the
    // assets folder and not from a failed lookup.
    writeAll(dir.file(QStringLiteral("utanfor.png")), "png");
    QDir().mkpath(assets + QStringLiteral("/mapp"));

    // Has keywords, points, an image and a camera, so a row that touches one field also shows that
    // the others survive. The script slide below has no points, image or camera, which covers
    // setting them for the first time.
    Slide keywordSlide = makeSlide(SlidePrompt::keywords({ QStringLiteral("k") }));
    keywordSlide.points = { QStringLiteral("p1") };
    keywordSlide.image = QStringLiteral("bild.png");
    keywordSlide.camera = CameraLayout::circle(0.2, 0.3, 0.4);
    const Slide scriptSlide = makeSlide(SlidePrompt::script(QStringLiteral("Tal")));

    // Works on a copy and returns it, so the expected slide keeps the id of its start and whole
    // slides can be compared.
    const auto changed = [](Slide slide, auto change) {
        change(slide);
        return slide;
    };
    // The prompt rows follow a few rules. A value without a mode chooses the mode: script alone
    // turns a keyword slide into a script slide. A mode without a value keeps the prompt if it
    // already has that mode and is refused otherwise. A value that is given but blank is refused,
    // even if the slide has a usable one. Mode "free" wins over a script sent with it.
    const struct {
        const char* arguments;
        Slide start;
        Slide expected;
        const char* refusal;
    } cases[] = {
        { R"({"layout": "quote", "heading": "  H ", "body": " B "})", keywordSlide,
            changed(keywordSlide,
                [](Slide& s) {
                    // Heading and body are stored with their spaces, unlike the title of a talk,
                    // which is trimmed.
                    s.layout = SlideLayout::Quote;
                    s.heading = QStringLiteral("  H ");
                    s.body = QStringLiteral(" B ");
                }),
            "" },
        { R"({"layout": "Quote"})", keywordSlide, keywordSlide,
            "Unknown layout Quote. Valid: title, bullets, quote, image, statement, blank." },
        { R"({"points": "a, b\nc"})", keywordSlide,
            changed(keywordSlide,
                [](Slide& s) {
                    s.points = { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
                }),
            "" },
        { R"({"points": []})", keywordSlide, changed(keywordSlide, [](Slide& s) { s.points.clear(); }), "" },
        { R"({"points": 4})", keywordSlide, keywordSlide, "" },
        { R"({"image": ""})", keywordSlide, changed(keywordSlide, [](Slide& s) { s.image.reset(); }), "" },
        { R"({"image": "bild.png"})", scriptSlide,
            changed(scriptSlide, [](Slide& s) { s.image = QStringLiteral("bild.png"); }), "" },
        { R"({"image": "saknas.png"})", scriptSlide, scriptSlide,
            "No image saknas.png in this talk. add_image copies a file in first." },
        { R"({"image": "../utanfor.png"})", scriptSlide, scriptSlide,
            "No image ../utanfor.png in this talk. add_image copies a file in first." },
        { R"({"image": "mapp"})", scriptSlide, scriptSlide,
            "No image mapp in this talk. add_image copies a file in first." },
        { R"({"image": "/etc/hostname"})", scriptSlide, scriptSlide,
            "No image /etc/hostname in this talk. add_image copies a file in first." },
        { R"({"script": " Nytt tal "})", keywordSlide,
            changed(keywordSlide, [](Slide& s) { s.prompt = SlidePrompt::script(QStringLiteral(" Nytt tal ")); }), "" },
        { R"({"prompt_mode": "script"})", keywordSlide, keywordSlide,
            "prompt_mode script needs `script` (the spoken text)." },
        { R"({"prompt_mode": "script"})", scriptSlide, scriptSlide, "" },
        { R"({"prompt_mode": "script", "script": " \n "})", scriptSlide, scriptSlide,
            "prompt_mode script needs `script` (the spoken text)." },
        { R"({"keywords": "x, y"})", scriptSlide,
            changed(scriptSlide,
                [](Slide& s) {
                    s.prompt = SlidePrompt::keywords({ QStringLiteral("x"), QStringLiteral("y") });
                }),
            "" },
        { R"({"prompt_mode": "keywords"})", keywordSlide, keywordSlide, "" },
        { R"({"prompt_mode": "keywords", "keywords": [" ", ""]})", keywordSlide, keywordSlide,
            "prompt_mode keywords needs `keywords`." },
        { R"({"prompt_mode": "keywords"})", scriptSlide, scriptSlide, "prompt_mode keywords needs `keywords`." },
        { R"({"prompt_mode": "free", "script": "ignored"})", scriptSlide,
            changed(scriptSlide, [](Slide& s) { s.prompt = SlidePrompt::free(); }), "" },
        { R"({"prompt_mode": "silent"})", scriptSlide, scriptSlide,
            "Unknown prompt_mode silent. Valid: script, keywords, free." },
        { R"({"camera": "talk"})", keywordSlide, changed(keywordSlide, [](Slide& s) { s.camera.reset(); }), "" },
        { R"({"camera": "circle"})", scriptSlide,
            changed(scriptSlide, [](Slide& s) { s.camera = CameraLayout::defaultCircle(); }), "" },
        { R"({"camera": "circle", "circle_x": 0.9})", keywordSlide,
            changed(keywordSlide, [](Slide& s) { s.camera = CameraLayout::circle(0.9, 0.3, 0.4); }), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        Slide slide = c.start;
        EXPECT_EQ(refusalOf(VelmoraTools::apply(object(c.arguments), slide, assets)), QString::fromUtf8(c.refusal));
        // The expected slide counts only for accepted rows. A refused row is held to its text
        // alone, and its third column merely repeats the start.
        if (!*c.refusal) {
            EXPECT_TRUE(slide == c.expected);
        }
    }
}

TEST_F(VelmoraToolsTest, SlidePositionsAreNumbersInsideTheTalk)
{
    Talk five;
    for (int i = 0; i < 5; ++i)
        five.slides.append(makeSlide());
    // With no slides there is no valid position, yet inserting at 0 must work. The refusal then
    // names the range 0…0 instead of running down to -1.
    const Talk empty;
    // Fractions are cut off, so 4.9 means slide 4. With allowEnd the position after the last slide
    // is valid too: in a talk of five, 5 is then accepted and the range in the refusal reads 0…5.
    // Values like 1e300 do not fit an int, so they must be refused as doubles and appear in the
    // text as 1e+300. Booleans and texts are not taken for numbers.
    const struct {
        const char* arguments;
        const Talk* talk;
        bool allowEnd;
        std::optional<int> position;
        const char* refusal;
    } cases[] = {
        { R"({"index": 0})", &five, false, 0, "" },
        { R"({"index": 4.9})", &five, false, 4, "" },
        { R"({"index": 5})", &five, false, std::nullopt, "index 5 is outside the talk (0…4)." },
        { R"({"index": 5})", &five, true, 5, "" },
        { R"({"index": -1})", &five, false, std::nullopt, "index -1 is outside the talk (0…4)." },
        { R"({"index": 1e300})", &five, false, std::nullopt, "index 1e+300 is outside the talk (0…4)." },
        { R"({"index": -1e300})", &five, true, std::nullopt, "index -1e+300 is outside the talk (0…5)." },
        { R"({"index": true})", &five, false, std::nullopt, "index is a slide index (0 = first)." },
        { R"({"index": "2"})", &five, false, std::nullopt, "index is a slide index (0 = first)." },
        { R"({})", &five, false, std::nullopt, "index is a slide index (0 = first)." },
        { R"({"index": 0})", &empty, false, std::nullopt, "index 0 is outside the talk (0…0)." },
        { R"({"index": 0})", &empty, true, 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto position = VelmoraTools::index(object(c.arguments), QStringLiteral("index"), *c.talk, c.allowEnd);
        if (c.position)
            EXPECT_EQ(position.value(), *c.position);
        else
            EXPECT_EQ(position.failure().detail, QString::fromUtf8(c.refusal));
    }
    // The refusal starts with the name of the argument that was read, so a tool with several
    // positions can say which one is wrong.
    const auto from = VelmoraTools::index(object(R"({"from": 7})"), QStringLiteral("from"), five, false);
    EXPECT_EQ(from.failure().detail, QStringLiteral("from 7 is outside the talk (0…4)."));
}

TEST_F(VelmoraToolsTest, TheRevisionGuardRefusesAnEditOfAChangedTalk)
{
    const Talk talk = add(Talk {});
    // Commits the stored talk once more to move its revision on, so that the rows below have an
    // older revision to name.
    library.commit(library.talk(talk.id).value());
    const int current = library.revision(talk.id);
    // The rows rely on this: with revision 0, current - 1 would be negative, and the text "0"
    // would match by value, hiding that texts are ignored.
    ASSERT_GT(current, 0);
    // This talk is not added to the library, and the row that uses it expects revision 0 to be
    // accepted for it.
    const Talk unsaved { QUuid::createUuid() };
    const QString changed
        = QStringLiteral(" — the person may have edited it. Call get_talk and try again. Nothing changed.");
    // A number is cut to its whole part before comparing, so current + 0.5 still matches. A value
    // that is not a number counts as not given, and without a revision the edit goes through
    // unguarded. The huge number must be refused without being forced into an int, and appears in
    // the text as 1e+300.
    const struct {
        QJsonObject arguments;
        const Talk* talk;
        QString refusal;
    } cases[] = {
        { { { QStringLiteral("expected_revision"), current } }, &talk, {} },
        { { { QStringLiteral("expected_revision"), current + 0.5 } }, &talk, {} },
        { { { QStringLiteral("expected_revision"), current - 1 } }, &talk,
            QStringLiteral("The talk changed since revision %1 (now %2)").arg(current - 1).arg(current) + changed },
        { { { QStringLiteral("expected_revision"), 1e300 } }, &talk,
            QStringLiteral("The talk changed since revision 1e+300 (now %1)").arg(current) + changed },
        { { { QStringLiteral("expected_revision"), 0 } }, &unsaved, {} },
        { { { QStringLiteral("expected_revision"), true } }, &talk, {} },
        { { { QStringLiteral("expected_revision"), QStringLiteral("0") } }, &talk, {} },
        { {}, &talk, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.arguments).toJson().toStdString());
        EXPECT_EQ(refusalOf(VelmoraTools::checkRevision(c.arguments, *c.talk, library)), c.refusal);
    }
}

// --- Resolving the talk

TEST_F(VelmoraToolsTest, TheTalkIsNamedByIdOrIsTheSelectedOrOnlyOne)
{
    // Gives the title on success and the refusal text otherwise, so both kinds of answer fit in
    // one column.
    const auto resolved = [&](const QJsonObject& arguments) -> QString {
        const auto talk = VelmoraTools::resolve(arguments, library);
        return talk ? talk->title : talk.failure().detail;
    };
    const QJsonObject none;
    EXPECT_EQ(resolved(none), QStringLiteral("There are no talks yet. create_talk makes one."));

    const Talk first = add(Talk { QUuid::createUuid(), QStringLiteral("Första") });
    // With the selection cleared, the answer can only come from this being the single talk in the
    // library.
    library.setSelectedID(std::nullopt);
    EXPECT_EQ(resolved(none), QStringLiteral("Första"));
    const Talk second = add(Talk { QUuid::createUuid(), QStringLiteral("Andra") });
    // Now two talks exist and none is selected, so a call without talk_id is ambiguous and must
    // ask for one instead of picking.
    library.setSelectedID(std::nullopt);

    const QString id = first.id.toString(QUuid::WithoutBraces);
    // Ids match in either letter case, but the form with braces is refused although QUuid itself
    // could read it. Whatever was sent is quoted in the refusal, including 42 and null.
    const struct {
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        { none, QStringLiteral("Name the talk with talk_id (list_talks shows them).") },
        { { { QStringLiteral("talk_id"), id.toUpper() } }, QStringLiteral("Första") },
        { { { QStringLiteral("talk_id"), id.toLower() } }, QStringLiteral("Första") },
        { { { QStringLiteral("talk_id"), QStringLiteral("abc") } },
            QStringLiteral("No talk with id abc. list_talks shows the ids.") },
        { { { QStringLiteral("talk_id"), QLatin1Char('{') + id + QLatin1Char('}') } },
            QStringLiteral("No talk with id {%1}. list_talks shows the ids.").arg(id) },
        { { { QStringLiteral("talk_id"), QUuid::createUuid().toString(QUuid::WithoutBraces) } },
            QString() }, // filled below
        // Present but not a text: refused, never taken for the selected talk.
        { { { QStringLiteral("talk_id"), 42 } }, QStringLiteral("No talk with id 42. list_talks shows the ids.") },
        { { { QStringLiteral("talk_id"), QJsonValue::Null } },
            QStringLiteral("No talk with id null. list_talks shows the ids.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.arguments).toJson().toStdString());
        // An empty answer marks the row with the random id. Its text cannot be written in the
        // table, so only the start of the refusal is checked.
        if (c.answer.isEmpty())
            EXPECT_TRUE(resolved(c.arguments).startsWith(QStringLiteral("No talk with id ")));
        else
            EXPECT_EQ(resolved(c.arguments), c.answer);
    }

    library.setSelectedID(second.id);
    EXPECT_EQ(resolved(none), QStringLiteral("Andra"));
    // Repeated now that a talk is selected: an unusable id must still be refused and must not fall
    // back to the selection, or an edit could land in the wrong talk.
    EXPECT_EQ(resolved({ { QStringLiteral("talk_id"), 42 } }),
        QStringLiteral("No talk with id 42. list_talks shows the ids."));
}

// --- Listing and status

TEST_F(VelmoraToolsTest, TalksAreListedWithEstimatesAtTheLearnedPaceAndTheirTakes)
{
    EXPECT_EQ(await(tools.listTalks()), object(R"({"talks": []})"));

    const auto keywords = [](int count) {
        QStringList words;
        for (int i = 0; i < count; ++i)
            words.append(QStringLiteral("k%1").arg(i));
        return SlidePrompt::keywords(words);
    };
    const auto script = [](int words) {
        QStringList text;
        for (int i = 0; i < words; ++i)
            text.append(QStringLiteral("word"));
        return SlidePrompt::script(text.join(QLatin1Char(' ')));
    };
    // 22 keywords: 7 min 20 s; 45 s: 1 keyword and a free slide less 5 s is not possible, so a
    // script of 105 words at 140 per minute.
    Talk long_ { QUuid::createUuid(), QStringLiteral("Lång") };
    // 7 min 20 s is 440 s, or 7.33 minutes, which the list shows as 7.3.
    long_.slides = { makeSlide(keywords(22)) };
    Talk english { QUuid::createUuid(), QStringLiteral("English") };
    english.languageOverride = QStringLiteral("en-US");
    // 105 words at 140 per minute take 0.75 minutes, shown as 0.8. The Swedish talk gets a script
    // of the same length, so any later difference between the two comes from the language alone.
    english.slides = { makeSlide(script(105)) };
    Talk swedish { QUuid::createUuid(), QStringLiteral("Svenska") };
    swedish.languageOverride = QStringLiteral("sv");
    swedish.slides = { makeSlide(script(105)) };
    add(long_);
    add(english);
    add(swedish);
    library.setSelectedID(english.id);
    takes.counts.insert(long_.id, 5);

    // Fetches the list anew at each call, so it can be used before and after the pace changes.
    // Entries are keyed by title, which means the titles in this test must differ.
    const auto listed = [&] {
        QHash<QString, QJsonObject> byTitle;
        for (const QJsonValue& entry : await(tools.listTalks()).value(QStringLiteral("talks")).toArray())
            byTitle.insert(entry.toObject().value(QStringLiteral("title")).toString(), entry.toObject());
        return byTitle;
    };
    QHash<QString, QJsonObject> talks = listed();
    // The whole object is compared, so an additional or missing key fails, not only a wrong value.
    EXPECT_EQ(talks.value(QStringLiteral("Lång")),
        QJsonObject({ { QStringLiteral("talk_id"), long_.id.toString(QUuid::WithoutBraces).toUpper() },
            { QStringLiteral("title"), QStringLiteral("Lång") }, { QStringLiteral("slides"), 1 },
            { QStringLiteral("estimated_minutes"), 7.3 }, { QStringLiteral("open_in_window"), false },
            { QStringLiteral("takes"), 5 } }));
    // No pace learned: 140 words per minute.
    EXPECT_EQ(talks.value(QStringLiteral("English")).value(QStringLiteral("estimated_minutes")).toDouble(), 0.8);
    EXPECT_TRUE(talks.value(QStringLiteral("English")).value(QStringLiteral("open_in_window")).toBool());
    EXPECT_EQ(talks.value(QStringLiteral("English")).value(QStringLiteral("takes")).toInt(), 0);

    // 105 words at a learned 70 per minute: 1.5 minutes; other languages keep 140.
    await(profile.record(70, QStringLiteral("en")));
    // The pace was recorded under "en", while the talk says "en-US": the region must not keep the
    // learned pace from applying.
    talks = listed();
    EXPECT_EQ(talks.value(QStringLiteral("English")).value(QStringLiteral("estimated_minutes")).toDouble(), 1.5);
    EXPECT_EQ(talks.value(QStringLiteral("Svenska")).value(QStringLiteral("estimated_minutes")).toDouble(), 0.8);
    // Newest first, as the library holds them.
    const QJsonArray order = await(tools.listTalks()).value(QStringLiteral("talks")).toArray();
    // The Swedish talk was added last and therefore stands first.
    EXPECT_EQ(order.first().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Svenska"));
}

TEST_F(VelmoraToolsTest, ALanguageIsDetectedAgainOnlyWhenTheTalkTextChanged)
{
    Talk talk { QUuid::createUuid(), QStringLiteral("T") };
    talk.slides = { makeSlide(SlidePrompt::script(
        QStringLiteral("Det här är en längre svensk text om hur man håller ett föredrag inför en publik."))) };
    EXPECT_EQ(PaceProfile::languageKey(pace.language(talk)), QStringLiteral("sv"));
    // The same talk, with the same id, gets a new text. An answer remembered for the id alone
    // would still say Swedish here.
    talk.slides.first().prompt = SlidePrompt::script(
        QStringLiteral("This is a longer English text about how to give a talk in front of an audience."));
    EXPECT_EQ(PaceProfile::languageKey(pace.language(talk)), QStringLiteral("en"));
    // An explicit language wins over the text, which is still English.
    talk.languageOverride = QStringLiteral("de");
    EXPECT_EQ(pace.language(talk), QStringLiteral("de"));
}

TEST_F(VelmoraToolsTest, StatusTellsWhatRunsAndWhatWasApproved)
{
    FakePublishing publishing;
    const QJsonObject summary = object(R"({"status": "Laddar upp", "finished": false})");
    // Rendering outranks publishing: when both run, busy says "film" and the publish summary is
    // still included. When a publication has ended, busy is null but its summary stays, so the
    // outcome can still be read. Empty optionals leave their keys out, whereas busy is present in
    // each row, as null when idle.
    const struct {
        const char* name;
        bool withPublishing;
        std::optional<QString> rendering;
        bool publishRunning;
        std::optional<QJsonObject> publishSummary;
        std::optional<QString> waiting;
        std::optional<QString> approved;
        QJsonObject expected;
    } cases[] = {
        { "idle", false, {}, false, {}, {}, {}, object(R"({"busy": null})") },
        { "idle with publishing", true, {}, false, {}, {}, {}, object(R"({"busy": null})") },
        { "film", false, QStringLiteral("tagning-1.mov"), false, {}, {}, {},
            object(R"({"busy": "film", "rendering": "tagning-1.mov"})") },
        { "film and publish", true, QStringLiteral("t.mov"), true, summary, {}, {},
            QJsonObject { { QStringLiteral("busy"), QStringLiteral("film") },
                { QStringLiteral("rendering"), QStringLiteral("t.mov") }, { QStringLiteral("publish"), summary } } },
        { "publish", true, {}, true, summary, {}, {},
            QJsonObject {
                { QStringLiteral("busy"), QStringLiteral("publish") }, { QStringLiteral("publish"), summary } } },
        { "publication ended", true, {}, false, summary, {}, {},
            QJsonObject { { QStringLiteral("busy"), QJsonValue::Null }, { QStringLiteral("publish"), summary } } },
        { "approvals", false, {}, false, {}, QStringLiteral("Delete talk"), QStringLiteral("Deleted."),
            object(R"({"busy": null, "waiting_for_approval": "Delete talk", "last_approved_in_app": "Deleted."})") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tools object and the fake are shared by all rows, so each row sets every one of
        // these values, including the empty ones; otherwise the previous row would show through.
        tools.setPublishing(c.withPublishing ? &publishing : nullptr);
        publishing.running = c.publishRunning;
        publishing.summary = c.publishSummary;
        tools.setRendering(c.rendering);
        tools.setWaitingForApproval(c.waiting);
        tools.setLastApprovedInApp(c.approved);
        EXPECT_EQ(tools.status(), c.expected);
        // get_status answers the same through a call.
        EXPECT_EQ(call(QStringLiteral("get_status")).value(QStringLiteral("structuredContent")).toObject(), c.expected);
    }
}

// --- Admission and dispatch

class VelmoraToolsAdmissionTest : public VelmoraToolsTest {
protected:
    // The bodies take their arguments by value, so the values live in the coroutine and are still
    // valid when it resumes after a sleep.
    VelmoraToolsAdmissionTest()
    {
        // An editing tool that takes "seconds" of virtual time (20 unless given), and one that fails
        // at once.
        tools.setBody(QStringLiteral("update_slide"),
            { false, [this](QJsonObject arguments) -> QCoro::Task<VelmoraTools::Outcome<QJsonObject>> {
                 // Counted as the body begins, before the sleep, so the count tells whether a call
                 // got its turn even if it has not answered.
                 ++started;
                 // Time stands still until a test advances the clock, so the call keeps its slot
                 // for exactly as long as the test wants, without real waiting.
                 co_await clock.sleep(std::chrono::seconds(arguments.value(QStringLiteral("seconds")).toInt(20)));
                 co_return QJsonObject { { QStringLiteral("done"), arguments.value(QStringLiteral("n")) } };
             } });
        // Fails without suspending, so its answer is there as soon as the call has been started.
        tools.setBody(QStringLiteral("delete_slide"),
            { false, [this](QJsonObject) -> QCoro::Task<VelmoraTools::Outcome<QJsonObject>> {
                 ++started;
                 co_return VelmoraTools::refusal(QStringLiteral("index is a slide index (0 = first)."));
             } });
    }

    // A slot is handed on from the event loop, after the answer has left. Tests call this between
    // an answer and any check of who holds the slot next.
    void settle() { QCoreApplication::processEvents(); }

    int started = 0;
};

TEST_F(VelmoraToolsAdmissionTest, ReadOnlyToolsAnswerWhileAnEditingToolHoldsTheSlot)
{
    const auto editing = start(QStringLiteral("update_slide"), object(R"({"n": 1, "seconds": 60})"));
    // Without a held slot the answers below would prove nothing about passing it by.
    ASSERT_EQ(tools.queue().holder(), QStringLiteral("update_slide"));
    for (const char* name : { "get_status", "list_talks" }) {
        SCOPED_TRACE(name);
        const auto answered = start(QString::fromLatin1(name));
        // Neither the clock nor the event loop has moved since the call, so having the answer
        // already means that it did not wait.
        ASSERT_TRUE(answered->has_value());
        EXPECT_FALSE(isError(**answered));
    }
    // get_talk has no body yet, but is still not held up by the queue.
    const auto reading = start(QStringLiteral("get_talk"));
    ASSERT_TRUE(reading->has_value());
    EXPECT_EQ(resultText(**reading),
        QStringLiteral("get_talk is not available in this version yet. tools/list shows what exists."));

    clock.advance(60s);
    ASSERT_TRUE(editing->has_value());
    EXPECT_EQ(resultText(**editing), QStringLiteral(R"({"done":1})"));
    settle();
    EXPECT_EQ(tools.queue().holder(), std::nullopt);
}

TEST_F(VelmoraToolsAdmissionTest, AWaitingCallIsBusyAfterThirtySecondsOrCancelledByItsRequest)
{
    // Runs for 60 seconds, twice the waiting limit, so the calls behind it reach that limit while
    // the slot is still taken.
    const auto first = start(QStringLiteral("update_slide"), object(R"({"n": 1, "seconds": 60})"));
    // The last argument is the request id. Cancelling goes by this id and takes only the waiting
    // call it belongs to.
    const auto cancelled = start(QStringLiteral("update_slide"), object(R"({"n": 2})"), QStringLiteral("7"));
    const auto busy = start(QStringLiteral("set_talk"), {}, QStringLiteral("8"));
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_TRUE(tools.queue().cancelWaiting(QStringLiteral("7")));
    ASSERT_TRUE(cancelled->has_value());
    EXPECT_EQ(resultText(**cancelled), QStringLiteral("Cancelled before it started."));

    clock.advance(30s);
    ASSERT_TRUE(busy->has_value());
    EXPECT_TRUE(isError(**busy));
    EXPECT_EQ(resultText(**busy),
        QStringLiteral("Busy: update_slide is still running. Try again shortly (get_status shows it)."));
    // Only the first call has entered its body; the cancelled update_slide would have raised the
    // count to 2.
    EXPECT_EQ(started, 1) << "nothing of a refused call runs";
    EXPECT_FALSE(first->has_value());
    // Completes the 60 seconds of the first call. Neither the cancellation nor the refusal behind
    // it has disturbed the one that was running.
    clock.advance(30s);
    EXPECT_TRUE(first->has_value());
}

TEST_F(VelmoraToolsAdmissionTest, UnknownNamesAnswerOnlyAfterTheirTurn)
{
    FakePublishing publishing;
    tools.setPublishing(&publishing);
    const auto first = start(QStringLiteral("update_slide"));
    // A name that is in no catalogue is queued like an editing tool, so its refusal comes in turn
    // and not ahead of the calls before it.
    const auto unknown = start(QStringLiteral("frobnicate"));
    const auto published = start(QStringLiteral("publish_to_corvane"));
    EXPECT_FALSE(unknown->has_value());
    clock.advance(20s);
    ASSERT_TRUE(first->has_value());
    EXPECT_FALSE(unknown->has_value()) << "the slot passes on only after the answer left";
    settle();
    ASSERT_TRUE(unknown->has_value());
    EXPECT_EQ(resultText(**unknown), QStringLiteral("Unknown tool frobnicate. tools/list shows what exists."));
    // Each pass of the event loop moves the slot on by one call: the first let the unknown name
    // answer, this one lets the publishing tool run.
    settle();
    ASSERT_TRUE(published->has_value());
    EXPECT_EQ(resultText(**published), QStringLiteral("published"));
    settle();
    EXPECT_EQ(tools.queue().holder(), std::nullopt);
}

TEST_F(VelmoraToolsAdmissionTest, AFailedEditingToolReleasesTheSlotForTheNext)
{
    const auto failed = start(QStringLiteral("delete_slide"));
    // The first call has already failed, but its slot is passed on only from the event loop, so
    // this call starts out waiting.
    const auto next = start(QStringLiteral("update_slide"), object(R"({"n": 3})"));
    ASSERT_TRUE(failed->has_value());
    EXPECT_TRUE(isError(**failed));
    EXPECT_EQ(resultText(**failed), QStringLiteral("index is a slide index (0 = first)."));
    settle();
    // One for the failed body and one for the call behind it, which shows that a refusal frees the
    // slot just as a success does.
    EXPECT_EQ(started, 2);
    // The 20 seconds count from the moment the second body begins to sleep, so the clock may be
    // advanced only after settle() has let it start.
    clock.advance(20s);
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ(resultText(**next), QStringLiteral(R"({"done":3})"));
}
