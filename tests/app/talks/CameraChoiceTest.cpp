// ctest-labels: slides
#include "app/talks/CameraChoice.h"
#include "app/talks/TalkFormat.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using C = CameraChoice::Case;

} // namespace

// Pins how a camera choice maps to its raw string, its label and the slide layout behind it, in
// both directions. A choice made from a layout keeps only the kind of placement, so the way back
// takes the current layout as well, or a circle placed by the user would be lost. The last two
// tests pin the labels that TalkFormat gives to prompts and themes. Each test walks its own table
// of cases and shares no state with the others.
TEST(CameraChoiceTest, CasesInOrderWithRawValuesAndLabels)
{
    const struct {
        C kind;
        const char* raw;
        QString label;
    } expected[] = {
        { C::Circle, "circle", QStringLiteral("Du i en cirkel") },
        { C::Left, "left", QStringLiteral("Du ⅓ vänster") },
        { C::Right, "right", QStringLiteral("Du ⅓ höger") },
        { C::CameraOnly, "cameraOnly", QStringLiteral("Bara du") },
        { C::SlideOnly, "slideOnly", QStringLiteral("Bara slide") },
    };
    const auto& all = CameraChoice::allCases();
    // An ASSERT, because the loop below runs to all.size() and indexes the table with it: one
    // choice too many would read past the table's end.
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].raw);
        EXPECT_EQ(all[i].kind(), expected[i].kind);
        EXPECT_EQ(all[i].rawValue(), QLatin1String(expected[i].raw));
        EXPECT_EQ(all[i].label(), expected[i].label);
        // Closes the circle: the raw string parses back to the very choice it came from.
        EXPECT_EQ(CameraChoice::fromRawValue(QString::fromLatin1(expected[i].raw)), all[i]);
    }
}

TEST(CameraChoiceTest, OnlyExactRawValuesMakeAChoice)
{
    // Parsing neither folds case nor trims spaces. The word thirds is refused too: two choices use
    // that layout, and the word alone does not say which side is meant.
    for (const char* raw : { "cameraonly", "CameraOnly", "Circle", " left", "thirds", "" }) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(CameraChoice::fromRawValue(QString::fromLatin1(raw)), std::nullopt);
    }
}

TEST(CameraChoiceTest, ChoiceThatShowsEachLayout)
{
    // The two circle rows differ in position and size but give the same choice, so only the kind
    // of layout counts there. For thirds the side decides as well.
    const struct {
        CameraLayout layout;
        C choice;
        QString label;
    } cases[] = {
        { CameraLayout::thirds(CameraLayout::Side::Left), C::Left, QStringLiteral("Du ⅓ vänster") },
        { CameraLayout::thirds(CameraLayout::Side::Right), C::Right, QStringLiteral("Du ⅓ höger") },
        { CameraLayout::defaultCircle(), C::Circle, QStringLiteral("Du i en cirkel") },
        { CameraLayout::circle(0.1, 0.95, 0.9), C::Circle, QStringLiteral("Du i en cirkel") },
        { CameraLayout::cameraOnly(), C::CameraOnly, QStringLiteral("Bara du") },
        { CameraLayout::slideOnly(), C::SlideOnly, QStringLiteral("Bara slide") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.layout.kind()).toStdString());
        const CameraChoice choice(c.layout);
        EXPECT_EQ(choice.kind(), c.choice);
        EXPECT_EQ(choice.label(), c.label);
    }
}

// Choosing a placement gives its layout; choosing the circle again keeps a circle the user placed.
TEST(CameraChoiceTest, LayoutOfEachChoiceGivenTheCurrentLayout)
{
    const CameraLayout placed = CameraLayout::circle(0.2, 0.3, 0.5);
    const CameraLayout left = CameraLayout::thirds(CameraLayout::Side::Left);
    const CameraLayout right = CameraLayout::thirds(CameraLayout::Side::Right);
    // The circle expected when there is none to keep. It is spelled out in numbers, so a changed
    // default fails here, which it would not if the row called defaultCircle().
    const CameraLayout standard = CameraLayout::circle(0.86, 0.78, 0.32);
    const struct {
        const char* name;
        C choice;
        CameraLayout current;
        CameraLayout expected;
    } cases[] = {
        { "circle keeps a placed circle", C::Circle, placed, placed },
        { "circle from a third", C::Circle, right, standard },
        { "circle from camera only", C::Circle, CameraLayout::cameraOnly(), standard },
        { "circle from slide only", C::Circle, CameraLayout::slideOnly(), standard },
        { "left from a circle", C::Left, placed, left },
        { "left from the right third", C::Left, right, left },
        { "right from the left third", C::Right, left, right },
        { "camera only", C::CameraOnly, placed, CameraLayout::cameraOnly() },
        { "slide only", C::SlideOnly, left, CameraLayout::slideOnly() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current layout matters only when the circle is chosen. From the circle at 0.2, 0.3,
        // 0.5 the same circle comes back; from the right third comes the standard one at 0.86,
        // 0.78, 0.32.
        const CameraLayout made = CameraChoice(c.choice).layout(c.current);
        EXPECT_EQ(made, c.expected);
        // What was made shows as the choice that made it.
        EXPECT_EQ(CameraChoice(made).kind(), c.choice);
    }
}

TEST(TalkFormatTest, PromptLabelsDependOnlyOnTheKind)
{
    // Script and keywords each appear with and without content, so a label that leaned on the text
    // or on the number of words would fail in one of the two rows.
    const struct {
        SlidePrompt prompt;
        QString label;
    } cases[] = {
        { SlidePrompt::script(QString()), QStringLiteral("Manus") },
        { SlidePrompt::script(QStringLiteral("Hej och välkomna.")), QStringLiteral("Manus") },
        { SlidePrompt::keywords({}), QStringLiteral("Stödord") },
        { SlidePrompt::keywords({ QStringLiteral("pris"), QStringLiteral("tid") }), QStringLiteral("Stödord") },
        { SlidePrompt::free(), QStringLiteral("Fritt") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(TalkFormat::promptLabel(c.prompt), c.label);
    }
}

TEST(TalkFormatTest, ThemeLabels)
{
    // A failure prints the expected label, which is different for each theme and so points out the
    // row without a trace.
    const struct {
        SlideTheme theme;
        QString label;
    } cases[] = {
        { SlideTheme::Warm, QStringLiteral("Varm") },
        { SlideTheme::Dark, QStringLiteral("Mörk") },
        { SlideTheme::Light, QStringLiteral("Ljus") },
        { SlideTheme::Nature, QStringLiteral("Natur") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TalkFormat::themeLabel(c.theme), c.label);
}
