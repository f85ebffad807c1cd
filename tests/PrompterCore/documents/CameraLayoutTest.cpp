// ctest-labels: talks-doc
#include "PrompterCore/documents/CameraLayout.h"

#include "support/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace velmora;

namespace {

// Checks how a camera layout turns a frame size and a slide aspect into pixel rectangles, and how
// the layout survives JSON, equality and hashing. Most tests walk a table of cases, and the string
// attached to an expectation identifies the failing row. The geometry tests pass a layout through
// frame() and compare exact integer rectangles, so both the limits and the rounding are pinned.
// The JSON tests share parse() to turn literals into objects, and the printers below make a failed
// comparison readable.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// The same ratio as fullHd, so an uncropped slide given the whole 1920x1080 frame fills it without
// borders.
constexpr double wide = 16.0 / 9.0;
const QSize fullHd(1920, 1080);

using Frame = CameraLayout::Frame;

// Malformed text does not stop a test here: fromJson() then gives a null document, whose object()
// is empty. A typo in a literal therefore reads as {}, which matters most in the table of expected
// failures, where an empty object is refused as well.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to sit in the
// namespace of QRect. These macros open that namespace when Qt is built with one and expand to
// nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << '(' << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ')';
}
QT_END_NAMESPACE

namespace velmora {
// Placed in velmora for the same lookup reason. The calls for the two rectangles reach the QRect
// overload through their argument type, although this function's own name hides the outer one from
// ordinary lookup.
inline void PrintTo(const CameraLayout::Frame& f, std::ostream* os)
{
    *os << "{slide ";
    if (f.slide)
        PrintTo(*f.slide, os);
    else
        *os << "none";
    *os << ", camera ";
    if (f.camera)
        PrintTo(*f.camera, os);
    else
        *os << "none";
    *os << (f.cameraIsCircle ? ", circle}" : "}");
}
} // namespace velmora

TEST(CameraLayoutTest, FramesOfEveryLayout)
{
    // In the thirds rows the camera takes 1920 / 3 = 640 pixels at full height; the slide is
    // fitted into the remaining 1280x1080 as 1280x720, leaving (1080 - 720) / 2 = 180 above it. In
    // the portrait row the diameter follows the longer side, 0.32 * 1920 = 614.4, and the slide
    // height 1080 / (16 / 9) = 607.5 rounds to 608. An aspect of 0 or NaN makes the slide take the
    // whole frame.
    const struct {
        const char* what;
        CameraLayout layout;
        QSize size;
        double aspect;
        Frame expected;
    } cases[] = {
        { "thirds left", CameraLayout::thirds(CameraLayout::Side::Left), fullHd, wide,
            { QRect(640, 180, 1280, 720), QRect(0, 0, 640, 1080), false } },
        { "thirds right", CameraLayout::thirds(CameraLayout::Side::Right), fullHd, wide,
            { QRect(0, 180, 1280, 720), QRect(1280, 0, 640, 1080), false } },
        // D = nearest(0.32 * 1080 = 345.6); x = 1651.2 - 173; y = 842.4 - 173.
        { "default circle", CameraLayout::defaultCircle(), fullHd, wide,
            { QRect(0, 0, 1920, 1080), QRect(1478, 669, 346, 346), true } },
        // D = 614; the wished x 621.8 is lowered to 1080 - 57.6 - 614 = 408.4.
        { "default circle, portrait", CameraLayout::defaultCircle(), QSize(1080, 1920), wide,
            { QRect(0, 656, 1080, 608), QRect(408, 1191, 614, 614), true } },
        { "camera only", CameraLayout::cameraOnly(), fullHd, wide, { std::nullopt, QRect(0, 0, 1920, 1080), false } },
        { "slide only", CameraLayout::slideOnly(), QSize(1920, 1200), wide,
            { QRect(0, 60, 1920, 1080), std::nullopt, false } },
        { "slide only, aspect 0", CameraLayout::slideOnly(), fullHd, 0,
            { QRect(0, 0, 1920, 1080), std::nullopt, false } },
        { "slide only, aspect NaN", CameraLayout::slideOnly(), fullHd, notANumber,
            { QRect(0, 0, 1920, 1080), std::nullopt, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.layout.frame(c.size, c.aspect), c.expected) << c.what;
}

TEST(CameraLayoutTest, CircleIsBoundedAndKeptInsideTheMargin)
{
    // The origin is limited first and rounded last. With diameter 2 in the wide frame the circle
    // shrinks to 1080; x is wished at 1651.2 - 540 = 1111.2 but lowered to 1920 - 32.4 - 1080 =
    // 807.6, hence 808. On y the upper limit would be -32.4, below the lower limit of 32.4, and
    // the lower one wins, so the circle runs past the bottom edge.
    const struct {
        const char* what;
        CameraLayout layout;
        QSize size;
        QRect camera;
    } cases[] = {
        // 0.05 * 1080 = 54.
        { "diameter 0 drawn at the smallest size", CameraLayout::circle(0.5, 0.5, 0), fullHd, QRect(933, 513, 54, 54) },
        { "negative diameter", CameraLayout::circle(0.5, 0.5, -3), fullHd, QRect(933, 513, 54, 54) },
        // Too large for a margin on both sides: at the margin 0.03 * 1000 = 30 on both axes.
        { "diameter 2 drawn at the full height", CameraLayout::circle(0.86, 0.78, 2), QSize(1000, 1000),
            QRect(30, 30, 1000, 1000) },
        { "diameter 2, wide frame", CameraLayout::circle(0.86, 0.78, 2), fullHd, QRect(808, 32, 1080, 1080) },
        // The margin is 32.4 px; the origin is raised to it, then rounded.
        { "centre at (0, 0) pushed in", CameraLayout::circle(0, 0, 0.32), fullHd, QRect(32, 32, 346, 346) },
        { "centre at (1, 1) pushed in", CameraLayout::circle(1, 1, 0.32), fullHd, QRect(1542, 702, 346, 346) },
        { "huge centre", CameraLayout::circle(1e300, -1e300, 0.32), fullHd, QRect(1542, 32, 346, 346) },
        // A fraction that is not finite counts as missing: the default circle's value.
        { "NaN centre x", CameraLayout::circle(notANumber, 0.78, 0.32), fullHd, QRect(1478, 669, 346, 346) },
        { "infinite centre y", CameraLayout::circle(0.86, -infinity, 0.32), fullHd, QRect(1478, 669, 346, 346) },
        { "NaN diameter", CameraLayout::circle(0.86, 0.78, notANumber), fullHd, QRect(1478, 669, 346, 346) },
        { "infinite diameter", CameraLayout::circle(0.86, 0.78, infinity), fullHd, QRect(1478, 669, 346, 346) },
        { "nothing finite", CameraLayout::circle(infinity, notANumber, -infinity), fullHd, QRect(1478, 669, 346, 346) },
    };
    for (const auto& c : cases) {
        // The slide aspect has no bearing on the expected camera rectangle, so one value serves
        // all rows.
        const Frame frame = c.layout.frame(c.size, wide);
        EXPECT_EQ(frame.camera, c.camera) << c.what;
        EXPECT_TRUE(frame.cameraIsCircle) << c.what;
    }
}

TEST(CameraLayoutTest, AspectFitCentresAndRoundsHalvesAwayFromZero)
{
    // The two 3x2 rows tell rounding away from zero apart from rounding up: -2.5 would become -2
    // if halves went up. The offset is added to the area's origin before rounding, since -3 + 0.5
    // gives the -2.5. A tiny aspect yields width 0 centred at 50, while a negative aspect or an
    // area without width returns the area unchanged.
    const struct {
        double aspect;
        QRect area;
        QRect expected;
    } cases[] = {
        { wide, QRect(640, 0, 1280, 1080), QRect(640, 180, 1280, 720) },
        { 1, QRect(0, 0, 1920, 1080), QRect(420, 0, 1080, 1080) },
        { 1, QRect(0, 0, 3, 2), QRect(1, 0, 2, 2) }, // x = 0.5 goes to 1
        { 1, QRect(-3, 0, 3, 2), QRect(-3, 0, 2, 2) }, // x = -2.5 goes to -3
        { 1e-300, QRect(0, 0, 100, 50), QRect(50, 0, 0, 50) },
        { -1, QRect(5, 5, 10, 10), QRect(5, 5, 10, 10) },
        { wide, QRect(5, 5, 0, 10), QRect(5, 5, 0, 10) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraLayout::aspectFit(c.aspect, c.area), c.expected) << c.aspect;
}

TEST(CameraLayoutTest, JsonFormOfEveryCase)
{
    // The circle row holds a centre and a diameter outside the drawable range on purpose: JSON
    // keeps the fractions as given, and limiting them is left to frame().
    const struct {
        CameraLayout layout;
        const char* json;
    } cases[] = {
        { CameraLayout::thirds(CameraLayout::Side::Left), R"({"thirds": {"side": "left"}})" },
        { CameraLayout::thirds(CameraLayout::Side::Right), R"({"thirds": {"side": "right"}})" },
        { CameraLayout::circle(0.25, -1.5, 3), R"({"circle": {"centerX": 0.25, "centerY": -1.5, "diameter": 3}})" },
        { CameraLayout::cameraOnly(), R"({"cameraOnly": {}})" },
        { CameraLayout::slideOnly(), R"({"slideOnly": {}})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.layout.toJson(), parse(c.json)) << c.json;
        const auto decoded = CameraLayout::fromJson(parse(c.json));
        // Has to be an ASSERT, because the next line reads value(), which only makes sense after a
        // successful decode.
        ASSERT_TRUE(decoded) << c.json << ": " << decoded.detail().toStdString();
        EXPECT_EQ(decoded.value(), c.layout) << c.json;
    }
    EXPECT_EQ(CameraLayout(), CameraLayout::defaultCircle());
    EXPECT_EQ(CameraLayout::defaultCircle().toJson(),
        parse(R"({"circle": {"centerX": 0.86, "centerY": 0.78, "diameter": 0.32}})"));

    // JSON has no number that is not finite (Qt would write null, which no longer reads back):
    // such a fraction is written as the default that frame() already used for it.
    const CameraLayout odd = CameraLayout::circle(notANumber, infinity, 0.5);
    // The round trip goes through text, not just through objects, because a number that is not
    // finite is lost when Qt writes it out.
    const auto reread = CameraLayout::fromJson(QJsonDocument::fromJson(QJsonDocument(odd.toJson()).toJson()).object());
    ASSERT_TRUE(reread) << reread.detail().toStdString();
    EXPECT_EQ(reread.value(), CameraLayout::circle(0.86, 0.78, 0.5));
    // Both layouts must also draw alike. The finite diameter 0.5 is kept, giving 540 pixels, while
    // the two defaulted centres are lowered to the margin: x = 1920 - 32.4 - 540 = 1347.6 and y =
    // 1080 - 32.4 - 540 = 507.6.
    EXPECT_EQ(reread.value().frame(fullHd, wide), odd.frame(fullHd, wide));
}

TEST(CameraLayoutTest, DecodingNeedsExactlyOneCaseAndItsWholePayload)
{
    // The count covers only keys that name a case: {"pip": {}} counts as zero and fails just like
    // {}, whereas an unknown key beside one valid case does no harm.
    const QString wrongCount = QStringLiteral("Invalid number of keys found, expected one.");
    const struct {
        const char* json;
        QString error; // empty: any description
    } failures[] = {
        { R"({"thirds": {"side": "left"}, "circle": {"centerX": 0, "centerY": 0, "diameter": 1}})", wrongCount },
        { R"({"cameraOnly": {}, "slideOnly": {}})", wrongCount },
        { R"({})", wrongCount },
        { R"({"pip": {}})", wrongCount },
        { R"({"circle": {}})", QStringLiteral("No value associated with key \"centerX\".") },
        { R"({"circle": {"centerX": 0.5, "centerY": "0.5", "diameter": 0.3}})", {} },
        { R"({"thirds": {"side": "up"}})", {} },
        { R"({"thirds": {"side": "Left"}})", {} },
        { R"({"thirds": "left"})", {} },
        { R"({"cameraOnly": null})", {} },
    };
    for (const auto& c : failures) {
        const auto decoded = CameraLayout::fromJson(parse(c.json));
        ASSERT_FALSE(decoded) << c.json;
        // Exact wording is required only where the table gives it; the other rows just have to
        // explain themselves with some text.
        if (!c.error.isEmpty())
            EXPECT_EQ(decoded.failure().detail, c.error) << c.json;
        else
            EXPECT_FALSE(decoded.failure().detail.isEmpty()) << c.json;
    }
    // A bare string is refused even though it spells a case name, as the case has to be a key of
    // an object.
    EXPECT_FALSE(CameraLayout::fromJson(QJsonValue(QStringLiteral("circle"))));

    // Keys that name no case are ignored.
    const auto decoded = CameraLayout::fromJson(parse(R"({"slideOnly": {"extra": 1}, "note": "x"})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), CameraLayout::slideOnly());
}

TEST(CameraLayoutTest, EqualityAndHashCoverCaseAndPayload)
{
    const CameraLayout base = CameraLayout::circle(0.5, 0.5, 0.3);
    EXPECT_EQ(base, CameraLayout::circle(0.5, 0.5, 0.3));
    EXPECT_EQ(qHash(base), qHash(CameraLayout::circle(0.5, 0.5, 0.3)));
    // Each circle differs from base in a single fraction, so leaving one out of the comparison or
    // the hash would show. The 1e-12 step is far above the spacing of doubles near 0.5, so it is a
    // distinct value and rules out a comparison with a wider tolerance.
    const CameraLayout others[] = {
        CameraLayout::circle(0.5 + 1e-12, 0.5, 0.3),
        CameraLayout::circle(0.5, 0.6, 0.3),
        CameraLayout::circle(0.5, 0.5, 0.31),
        CameraLayout::thirds(CameraLayout::Side::Left),
        CameraLayout::cameraOnly(),
        CameraLayout::slideOnly(),
    };
    for (const CameraLayout& other : others) {
        EXPECT_NE(other, base);
        // Unequal values may share a hash in general; this asks only that these particular ones do
        // not.
        EXPECT_NE(qHash(other), qHash(base));
    }
    EXPECT_NE(CameraLayout::thirds(CameraLayout::Side::Left), CameraLayout::thirds(CameraLayout::Side::Right));
    EXPECT_NE(CameraLayout::cameraOnly(), CameraLayout::slideOnly());
}
