// ctest-labels: talks-doc
#include "PrompterCore/documents/Talk.h"
#include "PrompterCore/documents/PreferredLanguages.h"
#include "PrompterCore/text/TokenizedScript.h"
#include "platform/clock/VirtualClock.h"

#include "support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace velmora;

namespace {

// Checks how talks and their slides are stored, read back, timed, given a locale and compared.
// Most tests start from a complete value, a talk from makeTalk or a stored slide from slideObject,
// then change one thing and look at the outcome, often through a table of cases. Reading a talk
// takes a clock because a missing date is filled from it, so the tests pass clocks whose readings
// they can predict. The sample test also sets the preferred languages, which are shared state, and
// clears them again at its end.
const QDateTime readingTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
// Expected when a prompt object does not hold exactly one of the kinds script, keywords and free.
// Keys it does not know are not counted: {"note": {}} gives this text, while {"free": {}, "note":
// 1} decodes.
const QString wrongCount = QStringLiteral("Invalid number of keys found, expected one.");

// A clock whose every reading is one second after the one before, so a test sees which
// reading went where.
class SteppingClock final : public Clock {
public:
    // The counter is raised after its value is used, so the first reading is 12:00:00 and the
    // second 12:00:01.
    QDateTime now() const override { return readingTime.addSecs(m_readings++); }
    Duration elapsed() const override { return Duration(0); }
    QCoro::Task<> sleep(Duration) override { co_return; }

private:
    // Mutable because now() is const in the interface and still has to count its calls.
    mutable int m_readings = 0;
};

// Malformed JSON is reported but does not stop the test, since EXPECT_EQ goes on. The caller then
// gets an empty object, so a typo in a test's JSON can show up as further failures later on.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.object();
}

// A stored slide with the required keys and neither of the optional ones, image and camera. Tests
// can take away one key at a time and know that nothing else is wrong with the object.
QJsonObject slideObject()
{
    return parse(R"({"id": "0A4C5E2B-0000-4000-8000-000000000001", "layout": "bullets", "heading": "Why",
        "points": ["One", "Two"], "body": "", "prompt": {"keywords": {"_0": ["calm", "breath"]}}})");
}

// Gives each slide a fresh random id, so two slides from this helper do not compare equal even
// with the same content. Tests that need equal slides must copy one or set the id afterwards.
Slide slide(SlidePrompt prompt, QString heading = {}, std::optional<CameraLayout> camera = std::nullopt)
{
    return Slide { QUuid::createUuid(), SlideLayout::Statement, std::move(heading), {}, {}, std::nullopt,
        std::move(prompt), camera };
}

// Fills each field of the talk and holds one slide of each prompt kind. The first slide also has
// image and camera set and the last has neither, so both forms of the optional fields get written.
// All ids and dates are fixed, so two calls give equal talks.
Talk makeTalk()
{
    Talk talk;
    talk.id = QUuid(QStringLiteral("{6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22}"));
    talk.title = QStringLiteral("Andas");
    talk.slides = {
        Slide { QUuid(QStringLiteral("{0a4c5e2b-0000-4000-8000-000000000001}")), SlideLayout::Image,
            QStringLiteral("Bild"), { QStringLiteral("a"), QStringLiteral("b") }, QStringLiteral("Under"),
            QStringLiteral("sida-001.png"), SlidePrompt::script(QStringLiteral("Hej & välkommen.")),
            CameraLayout::thirds(CameraLayout::Side::Right) },
        slide(SlidePrompt::keywords({ QStringLiteral("lugn") }), QStringLiteral("Nyckel")),
        slide(SlidePrompt::free()),
    };
    // Replaces the random ids from slide(). Without these two lines, two calls of makeTalk would
    // differ and the equality test could not compare them.
    talk.slides[1].id = QUuid(QStringLiteral("{0a4c5e2b-0000-4000-8000-000000000002}"));
    talk.slides[2].id = QUuid(QStringLiteral("{0a4c5e2b-0000-4000-8000-000000000003}"));
    talk.camera = CameraLayout::slideOnly();
    talk.theme = SlideTheme::Nature;
    talk.languageOverride = QStringLiteral("sv-SE");
    talk.createdAt = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    talk.updatedAt = QDateTime(QDate(2024, 3, 6), QTime(8, 0, 0), Qt::UTC);
    return talk;
}

} // namespace

// Pins the stored form as well as the round trip. If writing and reading changed a key together, a
// round trip alone would still pass, yet talks already stored would no longer read the same.
TEST(TalkTest, JsonRoundTripWithTheStoredKeys)
{
    const Talk talk = makeTalk();
    const QJsonObject json = talk.toJson();
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order they were
    // inserted in. It also fails when a new key is added.
    EXPECT_EQ(json.keys(),
        (QStringList { "camera", "createdAt", "id", "languageOverride", "slides", "theme", "title", "updatedAt" }));
    // The id is built from lowercase text in braces but is stored in uppercase without them.
    EXPECT_EQ(json.value("id").toString(), QStringLiteral("6F1C2A34-9B7E-4D21-8A3F-0C5E7D9B1A22"));
    EXPECT_EQ(json.value("theme").toString(), QStringLiteral("nature"));
    EXPECT_EQ(json.value("camera").toObject(), parse(R"({"slideOnly": {}})"));
    EXPECT_EQ(json.value("updatedAt").toString(), QStringLiteral("2024-03-06T08:00:00Z"));

    const QJsonArray slides = json.value("slides").toArray();
    ASSERT_EQ(slides.size(), 3);
    // Objects are compared rather than text, so key order and spacing do not matter here.
    EXPECT_EQ(slides[0].toObject(), parse(R"({"id": "0A4C5E2B-0000-4000-8000-000000000001", "layout": "image",
        "heading": "Bild", "points": ["a", "b"], "body": "Under", "image": "sida-001.png",
        "prompt": {"script": {"_0": "Hej & välkommen."}}, "camera": {"thirds": {"side": "right"}}})"));
    EXPECT_EQ(slides[1].toObject().value("prompt").toObject(), parse(R"({"keywords": {"_0": ["lugn"]}})"));
    EXPECT_EQ(slides[2].toObject().value("prompt").toObject(), parse(R"({"free": {}})"));
    // An optional field without a value is left out of the object, not written as null. Reading
    // accepts both forms.
    EXPECT_FALSE(slides[2].toObject().contains("image"));
    EXPECT_FALSE(slides[2].toObject().contains("camera"));

    SteppingClock clock;
    // Goes through bytes and not just the object, so the "ä" and "&" in the script have to survive
    // encoding and parsing too.
    const QByteArray text = QJsonDocument(json).toJson();
    EXPECT_EQ(Talk::fromJson(QJsonDocument::fromJson(text).object(), clock).value(), talk);

    Talk withoutLanguage = talk;
    withoutLanguage.languageOverride.reset();
    EXPECT_FALSE(withoutLanguage.toJson().contains("languageOverride"));
    EXPECT_EQ(Talk::fromJson(withoutLanguage.toJson(), clock).value(), withoutLanguage);
}

// An id is all a stored talk needs. Other keys fall back to a default when missing, but a present
// value of the wrong shape mostly fails the talk; the theme is the exception.
TEST(TalkTest, TalkReadsLenientlyWithDefaults)
{
    SteppingClock clock;
    const auto bare = Talk::fromJson(parse(R"({"id": "6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22"})"), clock);
    ASSERT_TRUE(bare) << bare.detail().toStdString();
    const Talk& talk = bare.value();
    EXPECT_EQ(talk.id, QUuid(QStringLiteral("{6f1c2a34-9b7e-4d21-8a3f-0c5e7d9b1a22}")));
    EXPECT_EQ(talk.title, QString());
    EXPECT_TRUE(talk.slides.isEmpty());
    EXPECT_EQ(talk.camera, CameraLayout::defaultCircle());
    EXPECT_EQ(talk.theme, SlideTheme::Warm);
    EXPECT_FALSE(talk.languageOverride.has_value());
    // Each date is its own reading of the clock.
    EXPECT_EQ(talk.createdAt, readingTime);
    // The second reading lands here and the first in createdAt, which fixes the order in which the
    // two are filled. It holds because nothing has read this clock before.
    EXPECT_EQ(talk.updatedAt, readingTime.addSecs(1));

    // One key changed from a complete talk; "null" stands for JSON null, "-" removes the key.
    const auto read = [&clock](const char* key, const QByteArray& value) {
        // Builds the object anew for each call, so a key changed by one case is back to its normal
        // value in the next.
        QJsonObject object = makeTalk().toJson();
        if (value == "-")
            object.remove(QLatin1String(key));
        else
            object.insert(QLatin1String(key), parse("{\"v\": " + value + "}").value("v"));
        return Talk::fromJson(object, clock);
    };
    // Shows where leniency ends. A theme that is unknown, wrongly cased or a number becomes Warm,
    // while {"circle": {}} as camera or 12 as title fails the talk. Null counts as missing for
    // title, slides, camera, languageOverride and updatedAt. An empty language string is kept as
    // an override and does not turn into no override. An offset in a date is converted:
    // 12:20:30+02:00 is 10:20:30 UTC.
    const struct {
        const char* key;
        QByteArray value;
        std::function<bool(const Talk&)> check; // empty: the talk fails
    } cases[] = {
        { "theme", R"("neon")", [](const Talk& t) { return t.theme == SlideTheme::Warm; } },
        { "theme", R"("Dark")", [](const Talk& t) { return t.theme == SlideTheme::Warm; } },
        { "theme", "7", [](const Talk& t) { return t.theme == SlideTheme::Warm; } },
        { "theme", R"("dark")", [](const Talk& t) { return t.theme == SlideTheme::Dark; } },
        { "camera", "-", [](const Talk& t) { return t.camera == CameraLayout::defaultCircle(); } },
        { "camera", "null", [](const Talk& t) { return t.camera == CameraLayout::defaultCircle(); } },
        { "camera", R"({"circle": {}})", {} },
        { "camera", R"({"thirds": {"side": "left"}, "slideOnly": {}})", {} },
        { "title", "null", [](const Talk& t) { return t.title.isEmpty(); } },
        { "title", "12", {} },
        { "slides", "null", [](const Talk& t) { return t.slides.isEmpty(); } },
        { "slides", R"({"0": {}})", {} },
        { "slides", R"([{"id": "0A4C5E2B-0000-4000-8000-000000000001"}])", {} },
        { "languageOverride", "null", [](const Talk& t) { return !t.languageOverride; } },
        { "languageOverride", R"("")", [](const Talk& t) { return t.languageOverride == QString(""); } },
        { "languageOverride", "true", {} },
        { "createdAt", "-", [](const Talk& t) { return t.createdAt.date() == readingTime.date(); } },
        { "updatedAt", "null", [](const Talk& t) { return t.updatedAt.date() == readingTime.date(); } },
        { "createdAt", R"("2024-03-05T12:20:30+02:00")",
            [](const Talk& t) { return t.createdAt == QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC); } },
        // Talks take dates as internet date-time text only, unlike scripts.
        { "createdAt", "731500000", {} },
        { "createdAt", R"("2024-03-05 10:20:30")", {} },
        { "id", "-", {} },
        { "id", R"("6F1C2A34")", {} },
        { "extra", R"("ignored")", [](const Talk& t) { return t.title == QStringLiteral("Andas"); } },
    };
    // The cases share one clock, so the time put in for a missing date depends on how many
    // readings came before. The checks therefore compare the day alone, which a few seconds past
    // noon cannot change.
    for (const auto& c : cases) {
        const auto decoded = read(c.key, c.value);
        const std::string where = std::string(c.key) + " = " + c.value.toStdString();
        if (!c.check) {
            EXPECT_FALSE(decoded) << where;
            // A failure has to carry a description, but its wording is left free here.
            EXPECT_FALSE(decoded.detail().isEmpty()) << where;
            continue;
        }
        ASSERT_TRUE(decoded) << where << ": " << decoded.detail().toStdString();
        EXPECT_TRUE(c.check(decoded.value())) << where;
    }
    // The top level must be an object; an array fails even when it is empty.
    EXPECT_FALSE(Talk::fromJson(QJsonValue(QJsonArray()), clock));
}

// Slides have no defaults to fall back on: each key in slideObject is required, and a null heading
// fails as a missing one does. Only image and camera may be missing or null.
TEST(TalkTest, SlideReadsStrictly)
{
    const auto decoded = Slide::fromJson(slideObject());
    ASSERT_TRUE(decoded) << decoded.detail().toStdString();
    EXPECT_EQ(decoded.value().layout, SlideLayout::Bullets);
    EXPECT_EQ(decoded.value().points, (QStringList { "One", "Two" }));
    EXPECT_EQ(decoded.value().prompt, SlidePrompt::keywords({ "calm", "breath" }));
    EXPECT_FALSE(decoded.value().image.has_value());
    EXPECT_FALSE(decoded.value().camera.has_value());

    // The prompt cases go from the outside in. First the known kinds are counted, so two, three or
    // none give wrongCount. Then the content of the one kind is read: {"script": {}} lacks "_0",
    // and a null among the keywords fails the whole list. The free kind ignores what is inside it,
    // so {"free": {"_0": 1}} decodes.
    const struct {
        const char* key;
        QByteArray value; // "-" removes the key
        QString error; // empty: it decodes; "?": any description
    } cases[] = {
        { "id", "-", QStringLiteral("No value associated with key \"id\".") },
        { "layout", "-", "?" },
        { "heading", "-", "?" },
        { "points", "-", QStringLiteral("No value associated with key \"points\".") },
        { "body", "-", "?" },
        { "prompt", "-", QStringLiteral("No value associated with key \"prompt\".") },
        { "heading", "null", "?" },
        { "layout", R"("chart")", "?" },
        { "layout", R"("Title")", "?" },
        { "points", R"(["a", 2])", "?" },
        { "points", R"("a")", "?" },
        { "image", "null", {} },
        { "image", R"("sida-002.png")", {} },
        { "image", "3", "?" },
        { "camera", "null", {} },
        { "camera", R"({"cameraOnly": {}})", {} },
        { "camera", R"({"circle": {"centerX": 1}})", "?" },
        { "prompt", R"({"free": {}, "script": {"_0": "Hej"}})", wrongCount },
        { "prompt", R"({"free": {}, "keywords": {"_0": []}, "script": {"_0": ""}})", wrongCount },
        { "prompt", R"({})", wrongCount },
        { "prompt", R"({"note": {}})", wrongCount },
        { "prompt", R"({"script": {}})", QStringLiteral("No value associated with key \"_0\".") },
        { "prompt", R"({"script": "Hej"})", "?" },
        { "prompt", R"({"keywords": {"_0": "lugn"}})", "?" },
        { "prompt", R"({"keywords": {"_0": ["lugn", null]}})", "?" },
        { "prompt", R"({"free": {}, "note": 1})", {} },
        { "prompt", R"({"free": {"_0": 1}})", {} },
    };
    for (const auto& c : cases) {
        QJsonObject object = slideObject();
        if (c.value == "-")
            object.remove(QLatin1String(c.key));
        else
            object.insert(QLatin1String(c.key), parse("{\"v\": " + c.value + "}").value("v"));
        const auto result = Slide::fromJson(object);
        const std::string where = std::string(c.key) + " = " + c.value.toStdString();
        if (c.error.isEmpty()) {
            EXPECT_TRUE(result) << where << ": " << result.detail().toStdString();
            continue;
        }
        // Must be an ASSERT, because the next lines read failure(), which is there only when
        // decoding has failed.
        ASSERT_FALSE(result) << where;
        // Exact wording is checked just where the table gives it. A "?" asks for a failure and
        // nothing more.
        if (c.error != QStringLiteral("?")) {
            EXPECT_EQ(result.failure().detail, c.error) << where;
        }
    }

    // A bad slide fails its talk, with the reason.
    SteppingClock clock;
    QJsonObject talk = makeTalk().toJson();
    QJsonObject bad = slideObject();
    bad.insert("prompt", parse(R"({"free": {}, "script": {"_0": "Hej"}})"));
    // The good slide comes first, so this also shows that one bad slide further on is enough to
    // fail the talk.
    talk.insert("slides", QJsonArray { slideObject(), bad });
    const auto failed = Talk::fromJson(talk, clock);
    ASSERT_FALSE(failed);
    // Looks for the reason inside the detail, which leaves the talk free to add words around it.
    EXPECT_TRUE(failed.detail().contains(wrongCount)) << failed.detail().toStdString();
}

// The raw values are the strings written to stored talks and slides, so renaming one would change
// how existing data reads. The order of allCases is pinned as well.
TEST(TalkTest, EnumerationsInOrderWithExactRawValues)
{
    EXPECT_EQ(allCases<SlideTheme>().size(), 4u);
    QStringList themes;
    for (const SlideTheme theme : allCases<SlideTheme>())
        themes << rawValue(theme);
    EXPECT_EQ(themes, (QStringList { "warm", "dark", "light", "nature" }));
    QStringList layouts;
    for (const SlideLayout layout : allCases<SlideLayout>())
        layouts << rawValue(layout);
    EXPECT_EQ(layouts, (QStringList { "title", "bullets", "quote", "image", "statement", "blank" }));
    EXPECT_EQ(fromRawValue<SlideLayout>(u"quote"), SlideLayout::Quote);
    // Matching is exact: "Quote" differs in case from "quote", and the space in "warm " below is
    // not trimmed away.
    EXPECT_EQ(fromRawValue<SlideLayout>(u"Quote"), std::nullopt);
    EXPECT_EQ(fromRawValue<SlideTheme>(u"warm "), std::nullopt);
}

// The three prompt kinds are timed differently. A script takes words / wpm * 60 seconds, while
// keywords and free slides take a time that does not depend on the pace.
TEST(TalkTest, SpokenTextAndDurations)
{
    // Three words repeated 50 times. The comma, colon and exclamation mark add no words, which the
    // next line makes sure of before the durations rely on it.
    const QString text = QStringLiteral("Ett, två: tre! ").repeated(50); // 150 word tokens
    ASSERT_EQ(TokenizedScript::wordCount(text), 150);
    const Slide script = slide(SlidePrompt::script(text));
    const Slide keywords = slide(SlidePrompt::keywords({ "a", "b", "c" }));
    const Slide free = slide(SlidePrompt::free());
    EXPECT_EQ(script.spokenText(), text);
    EXPECT_EQ(keywords.spokenText(), QString());
    EXPECT_EQ(free.spokenText(), QString());

    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // 150 words take 60 s at 150 words a minute and 30 s at 300. A pace of zero, below zero, NaN
    // or infinity gives 0 rather than a negative or endless time.
    const struct {
        double wpm;
        double script;
    } paces[] = { { 150, 60 }, { 300, 30 }, { 0, 0 }, { -150, 0 }, { notANumber, 0 }, { infinity, 0 } };
    for (const auto& p : paces) {
        EXPECT_DOUBLE_EQ(script.estimatedDuration(p.wpm), p.script) << p.wpm;
        EXPECT_DOUBLE_EQ(keywords.estimatedDuration(p.wpm), 60) << p.wpm;
        EXPECT_DOUBLE_EQ(free.estimatedDuration(p.wpm), 30) << p.wpm;
        Talk talk;
        talk.slides = { script, keywords, free };
        // A talk is the sum of its slides: the script's time, 60 s for three keywords and 30 s for
        // the free slide. At 150 words a minute that is 60 + 90 = 150 s.
        EXPECT_DOUBLE_EQ(talk.estimatedDuration(p.wpm), p.script + 90) << p.wpm;
    }
    // A keyword slide without keywords takes no time, unlike a free slide with its 30 s.
    EXPECT_EQ(slide(SlidePrompt::keywords({})).estimatedDuration(150), 0.0);
    EXPECT_EQ(Talk().estimatedDuration(150), 0.0);
}

// A slide's own camera wins, and the talk's camera is used when the slide has none.
TEST(TalkTest, CameraPerSlide)
{
    Talk talk;
    talk.camera = CameraLayout::thirds(CameraLayout::Side::Left);
    talk.slides = { slide(SlidePrompt::free(), {}, CameraLayout::cameraOnly()), slide(SlidePrompt::free()) };
    // Index 1 is a slide without a camera. Index 2 is one past the end, and -1 and the largest
    // qsizetype lie far outside; these give the talk's camera too instead of reaching into the
    // list.
    const struct {
        qsizetype index;
        CameraLayout expected;
    } cases[] = {
        { 0, CameraLayout::cameraOnly() },
        { 1, talk.camera },
        { 2, talk.camera },
        { -1, talk.camera },
        { std::numeric_limits<qsizetype>::max(), talk.camera },
    };
    for (const auto& c : cases)
        EXPECT_EQ(talk.cameraFor(c.index), c.expected) << c.index;
}

// The sources are tried in order: the override, then the spoken text, then the headings joined
// together, and "en-US" when there is nothing to go by.
TEST(TalkTest, LocaleFromTheOverrideTheSpokenTextsOrTheHeadings)
{
    const QString swedishHeadingOne = QStringLiteral("Varför andningen lugnar nervsystemet när du känner dig stressad");
    const QString swedishHeadingTwo = QStringLiteral("Så här andas du långsamt ut medan du räknar till sex");
    const QString englishScript
        = QStringLiteral("The first exercise is simple. Breathe in while you count to four, and "
                         "out while you count to six, then start again from the beginning.");
    // Each case sets a stronger source against a weaker one in another language. The override is
    // Finnish over an English script. In the third case the script is English and both headings
    // are Swedish, so "en" shows that headings are not mixed in once something is spoken.
    const struct {
        const char* what;
        QList<Slide> slides;
        std::optional<QString> override;
        QString locale;
    } cases[] = {
        { "override wins", { slide(SlidePrompt::script(englishScript)) }, QStringLiteral("fi-FI"), "fi-FI" },
        { "headings joined when nothing is spoken",
            { slide(SlidePrompt::keywords({ "andning" }), swedishHeadingOne),
                slide(SlidePrompt::keywords({ "lugn" }), swedishHeadingTwo) },
            std::nullopt, "sv-SE" },
        { "the spoken text alone when there is one",
            { slide(SlidePrompt::script(englishScript), swedishHeadingOne),
                slide(SlidePrompt::keywords({ "lugn" }), swedishHeadingTwo) },
            std::nullopt, "en" },
        { "no slides", {}, std::nullopt, "en-US" },
    };
    for (const auto& c : cases) {
        Talk talk;
        talk.slides = c.slides;
        talk.languageOverride = c.override;
        EXPECT_EQ(talk.locale(), c.locale) << c.what;
    }
}

TEST(TalkTest, SampleTalks)
{
    VirtualClock clock;
    // The samples keep the dates of the first call, so the 12:00 expected further down needs this
    // test to be the first in the process to ask for them.
    const Talk english = Talk::englishSample(clock);
    const Talk swedish = Talk::swedishSample(clock);
    clock.advance(seconds(60));
    EXPECT_EQ(Talk::englishSample(clock), english); // made once, dates included
    EXPECT_EQ(Talk::swedishSample(clock), swedish);
    EXPECT_NE(english.id, swedish.id);

    EXPECT_EQ(english.title, QStringLiteral("Breathe yourself calm"));
    EXPECT_EQ(swedish.title, QStringLiteral("Så andas du dig lugn"));
    for (const Talk* talk : { &english, &swedish }) {
        ASSERT_EQ(talk->slides.size(), 4);
        EXPECT_EQ(talk->title, talk->slides[0].heading);
        EXPECT_EQ(talk->camera, CameraLayout::defaultCircle());
        EXPECT_EQ(talk->theme, SlideTheme::Warm);
        EXPECT_FALSE(talk->languageOverride.has_value());
        EXPECT_EQ(talk->createdAt, QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
        EXPECT_EQ(talk->updatedAt, talk->createdAt);
        // The opening and closing slides show the camera alone, and the two between have no camera
        // of their own and so follow the talk's.
        const SlideLayout layouts[]
            = { SlideLayout::Title, SlideLayout::Bullets, SlideLayout::Statement, SlideLayout::Blank };
        const std::optional<CameraLayout> cameras[]
            = { CameraLayout::cameraOnly(), std::nullopt, std::nullopt, CameraLayout::cameraOnly() };
        QSet<QUuid> ids;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(talk->slides[i].layout, layouts[i]) << i;
            EXPECT_EQ(talk->slides[i].camera, cameras[i]) << i;
            EXPECT_FALSE(talk->slides[i].image.has_value()) << i;
            ids.insert(talk->slides[i].id);
        }
        // A set drops duplicates, so four entries mean that the four slide ids differ.
        EXPECT_EQ(ids.size(), 4);
        EXPECT_EQ(talk->slides[1].prompt.keywordList().size(), 3);
        EXPECT_EQ(talk->slides[3].prompt, SlidePrompt::free());
        EXPECT_TRUE(talk->slides[3].heading.isEmpty());

        // Reading time of the two scripts plus 60 s for three keywords and 30 s for the free slide.
        const qsizetype words = TokenizedScript::wordCount(talk->slides[0].spokenText())
            + TokenizedScript::wordCount(talk->slides[2].spokenText());
        for (const double wpm : { 100.0, 150.0, 173.5 })
            EXPECT_DOUBLE_EQ(talk->estimatedDuration(wpm), double(words) / wpm * 60 + 90) << wpm;
        // With no usable pace the two scripts count as 0 and just the fixed 90 s remain.
        EXPECT_DOUBLE_EQ(talk->estimatedDuration(0), 90);
        // The sample survives the store's round trip.
        EXPECT_EQ(Talk::fromJson(talk->toJson(), clock).value(), *talk);
    }
    EXPECT_EQ(english.slides[1].points, (QStringList { "The nervous system", "The out-breath", "Every day" }));
    EXPECT_EQ(english.slides[2].prompt,
        SlidePrompt::script(QStringLiteral("The first exercise is simple. Breathe in while you count to four, and "
                                           "out while you count to six.")));
    EXPECT_EQ(
        swedish.slides[1].prompt.keywordList(), (QStringList { "nervsystemet", "lång utandning", "lite varje dag" }));
    EXPECT_EQ(swedish.slides[0].body, QStringLiteral("Tre övningar på fem minuter"));
    EXPECT_EQ(english.locale(), QStringLiteral("en"));
    EXPECT_EQ(swedish.locale(), QStringLiteral("sv-SE"));

    // The first preferred language decides, by language and not region: "sv-FI" picks the Swedish
    // sample although "en-US" is also listed. Below, "en-GB" comes before "sv-SE" and picks the
    // English one.
    PreferredLanguages::setOverride(QStringList { "sv-FI", "en-US" });
    EXPECT_EQ(Talk::sample(clock), swedish);
    PreferredLanguages::setOverride(QStringList { "en-GB", "sv-SE" });
    EXPECT_EQ(Talk::sample(clock), english);
    // Clears the override, which would otherwise stay in force for later tests in the same
    // process.
    PreferredLanguages::setOverride(std::nullopt);
}

TEST(TalkTest, EqualityAndHashCoverEveryField)
{
    const Talk base = makeTalk();
    EXPECT_EQ(base, makeTalk());
    EXPECT_EQ(qHash(base), qHash(makeTalk()));
    // Each change touches a single field of the talk or of one slide, so a field left out of the
    // comparison or the hash shows up under its own number. A new field needs a new entry here.
    // The last entry turns a free slide into an empty script: neither has spoken words, yet they
    // must differ.
    const std::function<void(Talk&)> changes[] = {
        [](Talk& t) { t.id = QUuid::createUuid(); },
        [](Talk& t) { t.title += QLatin1Char('!'); },
        [](Talk& t) { t.slides.removeLast(); },
        [](Talk& t) { t.camera = CameraLayout::cameraOnly(); },
        [](Talk& t) { t.theme = SlideTheme::Dark; },
        [](Talk& t) { t.languageOverride.reset(); },
        [](Talk& t) { t.createdAt = t.createdAt.addSecs(1); },
        [](Talk& t) { t.updatedAt = t.updatedAt.addSecs(1); },
        [](Talk& t) { t.slides[0].id = QUuid::createUuid(); },
        [](Talk& t) { t.slides[0].layout = SlideLayout::Quote; },
        [](Talk& t) { t.slides[0].heading.clear(); },
        [](Talk& t) { t.slides[0].points.append("c"); },
        [](Talk& t) { t.slides[0].body.clear(); },
        [](Talk& t) { t.slides[0].image.reset(); },
        [](Talk& t) { t.slides[0].prompt = SlidePrompt::script("Hej"); },
        [](Talk& t) { t.slides[0].camera.reset(); },
        [](Talk& t) {
            t.slides[1].prompt = SlidePrompt::keywords({ "lugn", "andas" });
        },
        [](Talk& t) { t.slides[2].prompt = SlidePrompt::script({}); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        // A fresh copy each round keeps the changes from adding up and hiding a field that is not
        // compared.
        Talk other = base;
        changes[i](other);
        EXPECT_NE(other, base) << "change " << i;
        // Unequal values may share a hash in general, so this asks for more than a hash table
        // needs. It is here to show that the changed field goes into the hash.
        EXPECT_NE(qHash(other), qHash(base)) << "change " << i;
    }
}
