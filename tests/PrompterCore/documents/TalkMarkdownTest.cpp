// ctest-labels: talk-library
#include "PrompterCore/documents/TalkMarkdown.h"

#include "platform/clock/VirtualClock.h"

#include "support/Ids.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

using namespace velmora;
using velmora::test::ids;

namespace {

// A slide in one line, for tables: layout, "#" heading, "-" points, ">" body, "!" picture and
// "?" prompt; line breaks inside texts are shown as "/".
QString describe(const Slide& s)
{
    // The kind is spelled out so that a script whose text is "free" can't pass for a free prompt.
    // Id and camera are left out, so comparisons through this text say nothing about them.
    QString prompt;
    switch (s.prompt.kind()) {
    case SlidePrompt::Case::Script:
        prompt = QStringLiteral("script:") + s.prompt.text();
        break;
    case SlidePrompt::Case::Keywords:
        prompt = QStringLiteral("keywords:") + s.prompt.keywordList().join(u'|');
        break;
    case SlidePrompt::Case::Free:
        prompt = QStringLiteral("free");
        break;
    }
    // The picture part appears only when a picture is set, which keeps no picture apart from an
    // empty name.
    QString text = rawValue(s.layout) + QStringLiteral(" #") + s.heading + QStringLiteral(" -") + s.points.join(u'|')
        + QStringLiteral(" >") + s.body + (s.image ? QStringLiteral(" !") + *s.image : QString()) + QStringLiteral(" ?")
        + prompt;
    return text.replace(u'\n', u'/');
}

// Comparing the lists also compares the number of slides and their order.
QStringList describe(const QList<Slide>& slides)
{
    QStringList result;
    for (const Slide& s : slides)
        result.append(describe(s));
    return result;
}

// Each call makes a new random id and gives no camera, so two slides with the same arguments still
// differ by id. Tests that need known ids or cameras set them afterwards.
Slide slide(SlideLayout layout, QString heading, SlidePrompt prompt = SlidePrompt::free(), QStringList points = {},
    QString body = {}, std::optional<QString> image = std::nullopt)
{
    return Slide { QUuid::createUuid(), layout, std::move(heading), std::move(points), std::move(body),
        std::move(image), std::move(prompt) };
}

// The virtual clock moves only when advanced, so a parsed talk's dates can be compared with
// clock.now() exactly.
class TalkMarkdownTest : public ::testing::Test {
protected:
    // Leaving the title out lets the headings decide it; a title passed in is kept, even an empty
    // one.
    Talk parse(const QString& text, std::optional<QString> title = std::nullopt)
    {
        return TalkMarkdown::parse(text, title, clock);
    }

    VirtualClock clock;
};

} // namespace

TEST_F(TalkMarkdownTest, ParsesEveryElementOfTheFormat)
{
    // Without a layout comment the content picks the layout: a quote gives quote even beside
    // points, points give bullets, and a prompt alone gives blank. A slide with just a heading or
    // text is a title when first and a statement later, so "# Start" and "# Nästa" differ by
    // position. Of several layout comments the last one counts.
    const struct {
        // A line that only resembles a mark stays body text: "#Tätt" lacks the space, "----" has a
        // dash too many, "![]()" names no picture and "Title" is not a layout in that letter case.
        // A picture's name runs to the last parenthesis, so "![a](b](c)d)" names "b](c)d".
        QString text;
        QStringList slides;
    } cases[] = {
        { QStringLiteral("# Rubrik\n- Punkt\n???\n- ett\n* två"), { "bullets #Rubrik -Punkt > ?keywords:ett|två" } },
        { QStringLiteral("# Start\nUndertitel\n---\n# Nästa\nText"),
            { "title #Start - >Undertitel ?free", "statement #Nästa - >Text ?free" } },
        { QStringLiteral("???\nFörsta raden\n\n    indragen   \n"),
            { "blank # - > ?script:Första raden//    indragen" } },
        { QStringLiteral("---\n# Ensam\n---\n---\n   \n---"), { "title #Ensam - > ?free" } },
        { QStringLiteral("> Ett\nvanlig\n>Två"), { "quote # - >Ett/Två ?free" } },
        { QStringLiteral("![Alt text](bild.png)\n---\n![]()"),
            { "image # - > !bild.png ?free", "statement # - >![]() ?free" } },
        { QStringLiteral("![a](b](c)d)"), { "image # - > !b](c)d ?free" } },
        { QStringLiteral("<!-- layout: statement -->\n# Rubrik"), { "statement #Rubrik - > ?free" } },
        { QStringLiteral("<!-- layout: image -->\nText\n<!--layout:quote-->"), { "quote # - >Text ?free" } },
        { QStringLiteral("<!-- layout: Title -->\n<!-- layout: -->\n<!-->"),
            { "title # - ><!-- layout: Title -->/<!-- layout: -->/<!--> ?free" } },
        { QStringLiteral("# Ett\n## Två\n#### Fyra\n>\n-\n#Tätt"),
            { "title #Ett - >## Två/#### Fyra/>/-/#Tätt ?free" } },
        { QStringLiteral("## Andra nivån\n### Tredje"), { "title #Andra nivån - >### Tredje ?free" } },
        { QStringLiteral("Text\n???\n- stödord\nvanlig rad"), { "title # - >Text ?script:- stödord/vanlig rad" } },
        { QStringLiteral("???\n???\n- a"),
            { "blank # - > ?script:??"
              "?/- a" } },
        { QStringLiteral("----\n- - -\n  ---  "), { "bullets # -- - >---- ?free" } },
        // Spaces of any kind and tabs are trimmed; line breaks of any kind end lines.
        { QString::fromUtf8("\u00a0# Rubrik\u3000\r\n\t- Punkt\r>\u2003citat"),
            { "quote #Rubrik -Punkt >citat ?free" } },
        { QStringLiteral("# A\r\r\n---\r\n# B"), { "title #A - > ?free", "statement #B - > ?free" } },
        { QString(), {} },
        { QStringLiteral(" \n\t\n"), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse(c.text).slides), c.slides) << c.text.toStdString();
}

TEST_F(TalkMarkdownTest, TitleAndTalkDefaults)
{
    // The text-only slide and the bare "# " supply no title, so it comes from the first heading
    // that has text.
    const Talk talk = parse(QStringLiteral("Bara text\n---\n# \n---\n# Första rubriken\n---\n# Andra"));
    EXPECT_EQ(talk.title, QStringLiteral("Första rubriken"));
    EXPECT_EQ(talk.camera, CameraLayout::defaultCircle());
    EXPECT_EQ(talk.theme, SlideTheme::Warm);
    EXPECT_FALSE(talk.languageOverride);
    EXPECT_EQ(talk.createdAt, clock.now());
    EXPECT_EQ(talk.updatedAt, clock.now());
    EXPECT_FALSE(talk.id.isNull());
    // Ids must differ within a talk, because reconcile uses them to tell slides apart.
    EXPECT_NE(talk.slides[0].id, talk.slides[1].id);

    // An empty title that was given is not the same as none given: here the heading "Rubrik" must
    // not replace it.
    EXPECT_EQ(parse(QStringLiteral("# Rubrik"), QString()).title, QString()) << "a given empty title stays";
    EXPECT_EQ(parse(QStringLiteral("# Rubrik"), QStringLiteral("Given")).title, QStringLiteral("Given"));
    // With no heading to borrow, the title is empty rather than made up from the text.
    EXPECT_EQ(parse(QStringLiteral("Ingen rubrik")).title, QString());
}

TEST_F(TalkMarkdownTest, SerializesWithTheLayoutCommentOnlyWhereItIsNeeded)
{
    // The comment is written just where reading the rest would give another layout. A heading
    // alone reads as title in first place, so a first statement needs the comment and a later one
    // doesn't; for a title it is the other way round.
    const struct {
        Slide slide;
        bool isFirst;
        QString text;
    } cases[] = {
        { slide(SlideLayout::Title, "Rubrik", SlidePrompt::script("Hej!"), {}, "Undertitel"), true,
            "# Rubrik\nUndertitel\n???\nHej!" },
        { slide(SlideLayout::Statement, "Rubrik"), true, "<!-- layout: statement -->\n# Rubrik" },
        { slide(SlideLayout::Statement, "Rubrik"), false, "# Rubrik" },
        { slide(SlideLayout::Title, "Rubrik"), false, "<!-- layout: title -->\n# Rubrik" },
        { slide(SlideLayout::Bullets, "Inga punkter"), false, "<!-- layout: bullets -->\n# Inga punkter" },
        { slide(SlideLayout::Image, {}, SlidePrompt::free(), {}, {}, "bild.png"), false, "![](bild.png)" },
        { slide(SlideLayout::Image, "Utan bild"), false, "<!-- layout: image -->\n# Utan bild" },
        { slide(SlideLayout::Quote, {}, SlidePrompt::free(), {}, "Rad ett\nRad två"), false, "> Rad ett\n> Rad två" },
        { slide(SlideLayout::Bullets, "R", SlidePrompt::keywords({ "a", "b c" }), { "P1", "P2" }), false,
            "# R\n- P1\n- P2\n???\n- a\n- b c" },
        { slide(SlideLayout::Blank, {}), false, "???" },
        { slide(SlideLayout::Blank, {}, SlidePrompt::script({})), false, "???\n" },
        { slide(SlideLayout::Blank, {}, SlidePrompt::keywords({})), true, "???" },
        { slide(SlideLayout::Title, {}), false, "<!-- layout: title -->" },
        { slide(SlideLayout::Statement, "R", SlidePrompt::script("Rad\n\n  indragen")), false,
            "# R\n???\nRad\n\n  indragen" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TalkMarkdown::serializeSlide(c.slide, c.isFirst), c.text) << describe(c.slide).toStdString();
        // What is written reads back as the slide, apart from an empty keyword list.
        const Slide back = TalkMarkdown::parseSlide(c.text.split(u'\n'), c.isFirst);
        if (c.slide.prompt != SlidePrompt::keywords({}) && c.slide.prompt != SlidePrompt::script({}))
            EXPECT_EQ(describe(back), describe(c.slide)) << c.text.toStdString();
        else
            EXPECT_EQ(back.prompt, SlidePrompt::free());
    }

    // Written slides are parted by "---" with a blank line on either side, and the text ends with
    // one line break. A talk without slides is that line break alone.
    Talk talk = parse(QStringLiteral("# Ett\n---\n???\n---\n> Citat"));
    EXPECT_EQ(TalkMarkdown::serialize(talk), QStringLiteral("# Ett\n\n---\n\n???\n\n---\n\n> Citat\n"));
    talk.slides.clear();
    EXPECT_EQ(TalkMarkdown::serialize(talk), QStringLiteral("\n"));
}

TEST_F(TalkMarkdownTest, ReconcileCarriesIdsAndCamerasAcrossEdits)
{
    const auto thirds = CameraLayout::thirds(CameraLayout::Side::Left);
    const QList<Slide> old = {
        slide(SlideLayout::Title, "Ett", SlidePrompt::script("Hej")),
        slide(SlideLayout::Statement, "Två", SlidePrompt::keywords({ "a" })),
        slide(SlideLayout::Statement, "Tre"),
    };
    // The copies keep the ids of the old slides. The first slide gets no camera and the other two
    // get different ones, so a camera that lands on the wrong slide shows.
    QList<Slide> withCameras = old;
    withCameras[1].camera = thirds;
    withCameras[2].camera = CameraLayout::cameraOnly();

    // Makes slides look newly parsed: same content, new ids, no cameras. The list is taken by
    // value, so the caller's slides keep theirs.
    const auto fresh = [](QList<Slide> slides) {
        for (Slide& s : slides) {
            s.id = QUuid::createUuid();
            s.camera.reset();
        }
        return slides;
    };

    // Reordered: each slide follows its heading, also when its prompt changed.
    QList<Slide> reordered = fresh({ withCameras[2], withCameras[0], withCameras[1] });
    // This slide is "Ett". With its prompt changed, the full match fails and the heading has to
    // find the old slide.
    reordered[1].prompt = SlidePrompt::script("Ändrad");
    QList<Slide> result = TalkMarkdown::reconcile(reordered, withCameras);
    // The result keeps the order of the fresh slides and takes only ids and cameras from the old
    // ones, here old slides 2, 0 and 1.
    EXPECT_EQ(ids(result), (QList<QUuid> { old[2].id, old[0].id, old[1].id }));
    EXPECT_EQ(result[0].camera, CameraLayout::cameraOnly());
    // "Ett" had no camera before, so it gets none now.
    EXPECT_EQ(result[1].camera, std::nullopt);
    EXPECT_EQ(result[2].camera, thirds);
    EXPECT_EQ(result[1].prompt, SlidePrompt::script("Ändrad")) << "the fresh content stays";

    // A slide inserted before the others is new; the others keep their ids.
    QList<Slide> inserted = fresh(withCameras);
    // Every old slide is now one place further down. Matching by position first would hand the id
    // of "Ett" to "Ny".
    inserted.prepend(slide(SlideLayout::Statement, "Ny"));
    result = TalkMarkdown::reconcile(inserted, withCameras);
    EXPECT_EQ(ids(result).mid(1), ids(old));
    EXPECT_FALSE(ids(old).contains(result[0].id));

    // Nothing in common: by position; a slide past the old ones stays new.
    const QList<Slide> unrelated = fresh({ slide(SlideLayout::Bullets, "X", SlidePrompt::script("Y"), { "p" }),
        slide(SlideLayout::Quote, {}, SlidePrompt::free(), {}, "q"), slide(SlideLayout::Blank, {}),
        slide(SlideLayout::Blank, {}) });
    result = TalkMarkdown::reconcile(unrelated, withCameras);
    EXPECT_EQ(ids(result).mid(0, 3), ids(old));
    // Going by position also carries the camera over, although the two slides share no content.
    EXPECT_EQ(result[1].camera, thirds);
    EXPECT_FALSE(ids(old).contains(result[3].id));
    // Either side may be empty: no fresh slides give no result, and no old slides leave the fresh
    // ones in place.
    EXPECT_TRUE(TalkMarkdown::reconcile({}, withCameras).isEmpty());
    EXPECT_EQ(TalkMarkdown::reconcile(unrelated, {}).size(), 4);
}

TEST_F(TalkMarkdownTest, ReconcilePassesAndTheirOrder)
{
    // Puts n, padded to twelve digits, in the last group of the id, so each old slide in a row has
    // a fixed id of its own. Fresh slides keep their random ones.
    const auto withId = [](Slide s, int n) {
        s.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(n, 12, 10, QLatin1Char('0')));
        return s;
    };
    // The rows fix the order of the passes: heading with prompt and layout, then heading, then
    // script text or picture, and position last. In the first row both old slides are headed "A";
    // heading alone could settle for slide 0, but the script "y" points to slide 1.
    const struct {
        const char* what;
        // In the row about the nearest slide, the fresh blank at 3 could take old blanks 0, 2 or 3
        // and takes 3, at distance zero. The three slides before it match nothing and then take 0,
        // 1 and 2 by position.
        QList<Slide> old;
        // In the tie row, the fresh blank at 1 is one step from old blanks 0 and 2 and takes 0.
        // Slide "C" at 0 then finds its position used and stays new, although old slides 1 and 2
        // are still free: the position pass doesn't look elsewhere.
        QList<Slide> fresh;
        QList<int> expected; // the old slide whose id each fresh slide takes; -1: none
    } cases[] = {
        { "heading, prompt and layout beat heading alone",
            { withId(slide(SlideLayout::Statement, "A", SlidePrompt::script("x")), 0),
                withId(slide(SlideLayout::Statement, "A", SlidePrompt::script("y")), 1) },
            { slide(SlideLayout::Statement, "A", SlidePrompt::script("y")) }, { 1 } },
        { "of equal slides, the nearest",
            { withId(slide(SlideLayout::Blank, {}), 0), withId(slide(SlideLayout::Statement, "B"), 1),
                withId(slide(SlideLayout::Blank, {}), 2), withId(slide(SlideLayout::Blank, {}), 3) },
            { slide(SlideLayout::Statement, "Z", SlidePrompt::script("q")), slide(SlideLayout::Statement, "Y"),
                slide(SlideLayout::Statement, "X"), slide(SlideLayout::Blank, {}) },
            { 0, 1, 2, 3 } },
        { "an equally near one before wins over one after",
            { withId(slide(SlideLayout::Blank, {}), 0), withId(slide(SlideLayout::Statement, "B"), 1),
                withId(slide(SlideLayout::Blank, {}), 2) },
            { slide(SlideLayout::Statement, "C"), slide(SlideLayout::Blank, {}) }, { -1, 0 } },
        { "the same script text across a change of heading",
            { withId(slide(SlideLayout::Statement, "Gammal", SlidePrompt::script("Samma text")), 0),
                withId(slide(SlideLayout::Statement, "Annan"), 1) },
            { slide(SlideLayout::Statement, "Annan rubrik"),
                slide(SlideLayout::Title, "Ny", SlidePrompt::script("Samma text")) },
            { -1, 0 } },
        { "free prompts never match by prompt; pictures do",
            { withId(slide(SlideLayout::Image, {}, SlidePrompt::free(), {}, {}, "a.png"), 0),
                withId(slide(SlideLayout::Statement, {}), 1) },
            { slide(SlideLayout::Statement, "Ny"),
                slide(SlideLayout::Bullets, {}, SlidePrompt::free(), { "p" }, {}, "a.png") },
            { -1, 0 } },
        { "canonically equivalent headings are the same",
            { withId(slide(SlideLayout::Statement, QString::fromUtf8("Caf\u00e9")), 0),
                withId(slide(SlideLayout::Statement, "Annat"), 1) },
            { slide(SlideLayout::Quote, "Tredje"), slide(SlideLayout::Quote, QString::fromUtf8("Cafe\u0301")) },
            { -1, 0 } },
    };
    for (const auto& c : cases) {
        const QList<Slide> result = TalkMarkdown::reconcile(c.fresh, c.old);
        // Stops on a wrong size, because the loop below uses the same index into the expected
        // list.
        ASSERT_EQ(result.size(), c.expected.size()) << c.what;
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (c.expected[i] >= 0)
                EXPECT_EQ(result[i].id, c.old[c.expected[i]].id) << c.what << " at " << i;
            else
                EXPECT_FALSE(ids(c.old).contains(result[i].id)) << c.what << " at " << i;
        }
    }
}

namespace {

// Talk texts of every kind of line, in a fixed sequence: headings in several scripts, points,
// quotes, pictures, layout comments good and bad, text, prompts of each kind, empty slides,
// odd separators and all three line ends.
class TalkTextGenerator {
public:
    // One seed repeats the same texts within a build. The standard fixes the engine's numbers but
    // not how the distribution maps them, so another standard library may give other texts.
    explicit TalkTextGenerator(unsigned seed)
        : m_random(seed)
    {
    }

    // Builds the text with "\n" throughout and swaps the line ends in a last pass, so the helpers
    // needn't deal with them.
    QString next()
    {
        QStringList slides;
        const int count = pick(0, 6);
        for (int i = 0; i < count; ++i)
            slides.append(slideLines().join(u'\n'));
        QString text;
        for (qsizetype i = 0; i < slides.size(); ++i) {
            // Between slides a separator is always added; before the first one it comes in about 5
            // of 100 texts, to cover a talk that opens with one.
            if (i > 0 || chance(5))
                text += pickOf({ "\n---\n", "\n  ---\t\n", "\n---\n---\n", "\n\n---\n\n" });
            text += slides[i];
        }
        if (chance(20))
            text += QStringLiteral("\n   \n---\n \t ");
        // Mixed line ends.
        QString mixed;
        for (const QChar c : std::as_const(text)) {
            // "\n" is listed twice, so half of the breaks stay plain. Two breaks in a row can come
            // out as "\r" and "\n", which reads as one; that does no harm, as the test compares
            // parsed talks and not this text.
            if (c == u'\n')
                mixed += pickOf({ "\n", "\n", "\r\n", "\r" });
            else
                mixed += c;
        }
        return mixed;
    }

private:
    // May return no lines at all, which puts two separators next to each other and gives the
    // parser an empty slide to drop.
    QStringList slideLines()
    {
        QStringList lines;
        if (chance(10))
            return { pickOf({ "???", "", "  \t" }) };
        const int contentLines = pick(0, 5);
        for (int i = 0; i < contentLines; ++i)
            lines.append(indent() + contentLine());
        if (chance(70)) {
            lines.append(indent() + QStringLiteral("???"));
            const int promptLines = pick(0, 4);
            // Drawn once for the whole prompt: were it drawn for each line, a plain line would
            // often turn the list into a script and keyword prompts would be rare.
            const bool keywords = chance(50);
            for (int i = 0; i < promptLines; ++i)
                lines.append(keywords ? indent() + pickOf({ "- ", "* " }) + words(1, 3) : promptLine());
        }
        return lines;
    }

    QString contentLine()
    {
        // Both ends count, so there are eleven outcomes: one for each case from 0 to 6, and four
        // that fall through to plain words.
        switch (pick(0, 10)) {
        case 0:
            return pickOf({ "# ", "## ", "### " }) + heading();
        case 1:
            return pickOf({ "- ", "* " }) + words(1, 4);
        case 2:
            return pickOf({ "> ", ">" }) + words(1, 5);
        case 3:
            return QStringLiteral("![") + words(0, 2) + QStringLiteral("](")
                + pickOf({ "bild.png", "sida-001.png", "Foto ett.JPG" }) + QStringLiteral(")");
        case 4:
            // The last two names are no layouts, so these lines have to survive as body text.
            return QStringLiteral("<!-- layout: ")
                + pickOf({ "title", "bullets", "quote", "image", "statement", "blank", "Title", "" })
                + QStringLiteral(" -->");
        case 5:
            return pickOf({ "#### djup", ">", "-", "![]()", "<!-- anteckning -->", "#tätt" });
        case 6:
            return QString();
        default:
            return words(1, 6);
        }
    }

    QString promptLine()
    {
        switch (pick(0, 5)) {
        case 0:
            return QString();
        case 1:
            return QStringLiteral("- ") + words(1, 2);
        case 2:
            return pickOf({ "???", "   indraget  ", "\u00a0hårt mellanslag\u00a0" });
        default:
            return words(1, 8) + pickOf({ ".", "!", "", " " });
        }
    }

    // One heading holds an accent as a separate combining character, which must come through
    // writing and reading unchanged.
    QString heading()
    {
        return pickOf({ "Välkommen", "Ärlighet varar längst", "Ελληνικά", "日本語の見出し", "🎤 Mikrofon",
            "Cafe\u0301 och kaffe", "Привет" });
    }

    // With a least of 0 the result can be empty, as for a picture without alt text. Words may
    // repeat.
    QString words(int least, int most)
    {
        static const QStringList vocabulary = QStringLiteral(
            "och att det som en på är av för med till den har inte om ett han men var jag sig från vi så kan "
            "andas lugn dag ljus röst kamera bild tal")
                                                  .split(u' ');
        QStringList chosen;
        const int n = pick(least, most);
        for (int i = 0; i < n; ++i)
            chosen.append(vocabulary[pick(0, int(vocabulary.size()) - 1)]);
        return chosen.join(u' ');
    }

    QString indent() { return chance(80) ? QString() : pickOf({ " ", "\t", "\u3000", "  " }); }

    // Both ends are included, and least must not be above most, or the distribution is undefined.
    int pick(int least, int most) { return std::uniform_int_distribution<int>(least, most)(m_random); }
    // Draws from 1 to 100, so 5 is true for five of a hundred values, 0 for none and 100 for all
    // of them.
    bool chance(int percent) { return pick(1, 100) <= percent; }
    // The list must not be empty, since pick would then be asked for a number from 0 to -1.
    QString pickOf(std::initializer_list<const char*> options)
    {
        return QString::fromUtf8(options.begin()[pick(0, int(options.size()) - 1)]);
    }

    // Every draw advances this one engine, so adding or removing a draw anywhere changes all the
    // texts that follow.
    std::mt19937 m_random;
};

} // namespace

TEST_F(TalkMarkdownTest, SerializedTalksReadBackAsTheSameTalk)
{
    // A fixed seed lets a failing text come up again on the next run.
    TalkTextGenerator generator(20240611);
    int withSlides = 0;
    for (int i = 0; i < 400; ++i) {
        const QString text = generator.next();
        const Talk first = parse(text);
        // The written text need not equal the generated one, since indentation and odd separators
        // are evened out. What must hold is that reading it gives the same slides, and that
        // writing those gives the same text again.
        const QString written = TalkMarkdown::serialize(first);
        const Talk again = parse(written);
        ASSERT_EQ(describe(again.slides), describe(first.slides)) << "text:\n"
                                                                  << text.toStdString() << "\nwritten:\n"
                                                                  << written.toStdString();
        // The serialized text has no line for the title, so it is found again from the headings.
        EXPECT_EQ(again.title, first.title);
        EXPECT_EQ(TalkMarkdown::serialize(again), written);
        withSlides += first.slides.isEmpty() ? 0 : 1;
    }
    // Talks without slides pass the round trip trivially. This keeps the loop from succeeding on
    // those alone: more than 300 of the 400 must have slides.
    EXPECT_GT(withSlides, 300) << "the generator makes mostly talks with slides";
}

TEST_F(TalkMarkdownTest, MarkLinesReadTheSameOnceWritten)
{
    const struct {
        const char* name;
        QString text;
        // In the first row the vertical tab counts as space, so the dashes after it end slide "A"
        // and "said" becomes the second slide.
        qsizetype slides;
    } cases[] = {
        // A prompt loses these at its ends, so around a mark they count as space.
        { "a vertical tab before dashes", QStringLiteral("# A\n???\n\v---\nsaid"), 2 },
        { "a next-line mark before dashes", QStringLiteral("???\n\u0085---\r---\t\x1c\t"), 2 },
        { "a form feed before question marks", QStringLiteral("# A\n\f???\nsaid\n---\n# B"), 2 },
        { "dashes quoted under a picture", QStringLiteral("> ---\n> a\n![](x.png)"), 1 },
        { "question marks quoted under a picture", QStringLiteral("> ???\n![](x.png)\n???\nsaid"), 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Talk first = parse(c.text);
        // The count is checked on the first reading, since two readings could agree with each
        // other and both split the text wrongly.
        EXPECT_EQ(first.slides.size(), c.slides);
        const QString written = TalkMarkdown::serialize(first);
        const Talk again = parse(written);
        EXPECT_EQ(describe(again.slides), describe(first.slides)) << "written:\n" << written.toStdString();
    }
}
