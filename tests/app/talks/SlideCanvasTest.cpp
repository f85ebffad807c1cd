// ctest-labels: slides
#include "app/talks/SlideCanvas.h"
#include "app/talks/SlidePalette.h"
#include "app/talks/SlideView.h"

#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/ThemeGrab.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

// Renders slides into images and measures their pixels, so a layout is judged by where its colours
// land and not against stored pictures. Slides built by makeSlide go through render, and at,
// inkBounds and rowBands then look up single points, bounding boxes and lines of text by palette
// colour. The last two read rows as raw 32-bit pixels, so they depend on the format that render
// converts to. The tests draw their own source pictures into temporary folders, among them broken
// and misplaced ones that must not be loaded. Renders are also saved for viewing, but no test
// reads them back.
const QColor landscapeSky(0x7F, 0xB2, 0xE5);
const QColor landscapeGround(0x3C, 0x6E, 0x47);
// None of the four palettes has this colour, so finding it in a render means that a picture file
// was drawn.
const QColor pictureColour(0xC0, 0x30, 0x8A);

// Which field holds what depends on the layout: a quote takes its words from the body and the name
// of its speaker from the heading.
Slide makeSlide(SlideLayout layout, const QString& heading, const QStringList& points = {}, const QString& body = {},
    std::optional<QString> image = std::nullopt)
{
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.layout = layout;
    slide.heading = heading;
    slide.points = points;
    slide.body = body;
    slide.image = std::move(image);
    return slide;
}

QImage render(const Slide& slide, SlideTheme theme, const std::optional<QString>& assets = std::nullopt,
    QSize size = QSize(1920, 1080))
{
    // The scans below cast rows to QRgb, which needs 32 bits a pixel, and QImage treats images of
    // different formats as unequal, so every image to be compared has to go through the same
    // conversion.
    return SlideCanvas(slide, theme, assets).image(size).convertToFormat(QImage::Format_ARGB32);
}

void save(const QImage& image, const QString& name)
{
    // The macro must expand to a quoted string, because the compiler joins it to the literal after
    // it.
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/slides");
    QDir().mkpath(folder);
    // The result of saving is ignored: these pictures are there to be looked at, and a failed
    // write does not change any outcome.
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool near(QRgb pixel, const QColor& colour, int tolerance)
{
    // QColor::fromRgb drops the alpha, so a transparent pixel is judged by its colour bits alone.
    // A test that cares about coverage has to read qAlpha itself.
    return distance(QColor::fromRgb(pixel), colour) <= tolerance;
}

QColor at(const QImage& image, int x, int y)
{
    return QColor::fromRgb(image.pixel(x, y));
}

// The bounding box of the pixels in `area` within `tolerance` of `colour` (or, with `unlike`,
// further than it).
QRect inkBounds(const QImage& image, const QColor& colour, int tolerance, bool unlike = false, QRect area = {})
{
    // A null area stands for the whole image. Any other area must lie inside the image, since the
    // loops index the rows without a bounds check.
    if (area.isNull())
        area = image.rect();
    // The start values lie beyond any pixel, so the first match sets all four edges, and a left
    // edge still at INT_MAX afterwards means that nothing matched.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence the <=
    // in both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            // Comparing with unlike flips the test: pixels near the colour count when it is false,
            // pixels further away when it is true. With unlike and a tolerance of 0, every pixel
            // that differs at all counts.
            if (near(line[x], colour, tolerance) != unlike) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // A QRect built from two points includes both, so a single matching pixel gives a box of 1 x
    // 1. Without a match the result is a null rectangle, which callers test with isNull().
    return left == INT_MAX ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The bands of rows of `area` that hold a pixel near `colour`, top to bottom: the lines of a text.
std::vector<std::pair<int, int>> rowBands(const QImage& image, const QColor& colour, int tolerance, QRect area)
{
    // Each pair holds the first and last row of a band, both included. Matches in rows 10, 11, 12
    // and 15 give (10, 12) and (15, 15). A line of text stays one band only while some letter
    // bridges gaps such as the one under the dots of an ä.
    std::vector<std::pair<int, int>> bands;
    bool inside = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        bool hit = false;
        // One match settles the row, so the scan stops there.
        for (int x = area.left(); x <= area.right() && !hit; ++x)
            hit = near(line[x], colour, tolerance);
        // A match after a row without one opens a new band; the step below then moves the end of
        // the open band down, also for the row that opened it.
        if (hit && !inside)
            bands.push_back({ y, y });
        if (hit)
            bands.back().second = y;
        inside = hit;
    }
    return bands;
}

// A picture in two halves: sky above, ground below, with a sun in the sky.
QImage landscape()
{
    // The picture is 16:9 like the slide, so it fills the canvas uncropped at a scale of 1.2. The
    // horizon lands at row 540 and the sun around (1440, 240), clear of the points probed later.
    QImage image(1600, 900, QImage::Format_RGB32);
    image.fill(landscapeSky);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 450, 1600, 450), landscapeGround);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF6, 0xD3, 0x65));
    painter.drawEllipse(QPointF(1200, 200), 90, 90);
    return image;
}

QImage solid(QSize size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

quint32 crc32(const QByteArray& data)
{
    // The CRC-32 that PNG uses: it starts from all ones, takes each byte lowest bit first and is
    // inverted at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast matters where char is signed: a byte of 0x89 would otherwise widen to
        // 0xFFFFFF89 and disturb the upper bits.
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and zero when it is not, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `side` x `side` pixels.
QByteArray pngClaiming(int side)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A valid 4 x 4 picture supplies everything but the size, which keeps the file small whatever
    // its header says.
    solid(QSize(4, 4), Qt::red).save(&buffer, "PNG");
    // The header chunk: length (8), type (12), width (16), height (20), ..., CRC (29).
    for (int offset : { 16, 20 }) {
        // PNG stores numbers with the highest byte first: 30000 is 0x7530, so the four bytes
        // become 00 00 75 30.
        for (int i = 0; i < 4; ++i)
            png[offset + i] = char((quint32(side) >> (24 - 8 * i)) & 0xFF);
    }
    // The checksum covers the chunk's type and its data, 4 + 13 = 17 bytes from offset 12. Left as
    // it was, it would no longer match, and a decoder could refuse the file as corrupt before its
    // size came into question.
    const quint32 crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char((crc >> (24 - 8 * i)) & 0xFF);
    return png;
}

struct Theme {
    SlideTheme theme;
    const char* name;
};
const Theme themes[] = {
    { SlideTheme::Warm, "warm" },
    { SlideTheme::Dark, "dark" },
    { SlideTheme::Light, "light" },
    { SlideTheme::Nature, "nature" },
};

} // namespace

TEST(SlidePaletteTest, ColoursOfEveryTheme)
{
    const struct {
        SlideTheme theme;
        QRgb background, text, secondaryText, accent;
    } cases[] = {
        { SlideTheme::Warm, 0xF4EDE3, 0x2B2118, 0x6E5E4C, 0xC77E24 },
        { SlideTheme::Dark, 0x15120D, 0xF4EFE6, 0xBDB2A0, 0xE29A32 },
        { SlideTheme::Light, 0xFFFFFF, 0x1C1A17, 0x6B665E, 0x3B5BDB },
        { SlideTheme::Nature, 0xE6ECE1, 0x1F2D22, 0x56685A, 0x4F7A4A },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.theme).toStdString());
        const SlidePalette palette = SlidePalette::of(c.theme);
        // The table's literals leave the alpha bits at 0. QColor::fromRgb ignores those bits and
        // makes the colour opaque.
        EXPECT_EQ(palette.background, QColor::fromRgb(c.background));
        EXPECT_EQ(palette.text, QColor::fromRgb(c.text));
        EXPECT_EQ(palette.secondaryText, QColor::fromRgb(c.secondaryText));
        EXPECT_EQ(palette.accent, QColor::fromRgb(c.accent));
        // Each theme fills its background with the plain colour, which is what lets the tests
        // below compare any empty pixel with palette.background.
        EXPECT_EQ(palette.backgroundFill, palette.background);
        // With translucent colours the rendered pixels would be mixtures, and searching an image
        // for a palette colour would not work.
        for (const QColor& colour : { palette.background, palette.text, palette.secondaryText, palette.accent })
            EXPECT_EQ(colour.alpha(), 255);
    }
}

// Slide text is set in DejaVu Sans, and in DejaVu Serif where a serif face is asked for, at the
// weight and slant asked for; a missing face would fall back silently to another family.
TEST(SlideCanvasTest, TextFacesResolveToTheirFamilies)
{
    const struct {
        bool serif;
        QFont::Weight weight;
        bool italic;
        const char* family;
        bool bold;
    } cases[] = {
        { false, QFont::Normal, false, "DejaVu Sans", false },
        { true, QFont::DemiBold, false, "DejaVu Serif", true },
        { true, QFont::Bold, false, "DejaVu Serif", true },
        { true, QFont::Normal, true, "DejaVu Serif", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.italic ? " italic" : "") + " weight " + std::to_string(c.weight));
        // QFontInfo describes the face that was actually matched, while the QFont itself would
        // only repeat what was asked for.
        const QFontInfo info(SlideCanvas::font(84, c.weight, c.serif, c.italic));
        EXPECT_EQ(info.family(), QLatin1String(c.family));
        EXPECT_EQ(info.italic(), c.italic);
        // Anything from DemiBold up counts as bold, since a family without a DemiBold face may
        // answer with its Bold.
        EXPECT_EQ(info.weight() >= QFont::DemiBold, c.bold);
        // The size is in pixels, not points, so text takes the same share of the canvas whatever
        // the screen's resolution.
        EXPECT_EQ(info.pixelSize(), 84);
    }
}

// Every layout in every theme at full size, saved for a person to look at, with probes of what
// each layout must show: its colours, the accent bar, the bullet dots, the column's left edge,
// the vertical centring and the image caption.
TEST(SlideCanvasTest, EveryLayoutInEveryTheme)
{
    TempDir assets;
    ASSERT_TRUE(landscape().save(assets.file(QStringLiteral("utsikt.png"))));

    // Bits to be combined, one for each probe the loop below makes. The image and blank layouts
    // have 0 because branches of their own check them.
    enum Check { Bar = 1, Dots = 2, Text = 4, Secondary = 8, Accent = 16, LeftColumn = 32, Centred = 64 };
    const struct {
        const char* name;
        Slide slide;
        int checks;
        bool barAboveText;
    } layouts[] = {
        { "title",
            makeSlide(SlideLayout::Title, QStringLiteral("Så gör du en bra presentation"), {},
                QStringLiteral("Tre saker att tänka på innan du börjar")),
            Bar | Text | Secondary | Accent | LeftColumn | Centred, true },
        { "bullets",
            makeSlide(SlideLayout::Bullets, QStringLiteral("Tre saker"),
                { QStringLiteral("Börja med varför publiken ska lyssna"), QStringLiteral("Visa en sak i taget"),
                    QStringLiteral("Avsluta med ett tydligt nästa steg som alla kan ta redan i morgon bitti") }),
            Dots | Text | Accent | LeftColumn, false },
        { "quote",
            makeSlide(SlideLayout::Quote, QStringLiteral("Ada"), {},
                QStringLiteral("Det enklaste sättet att bli förstådd är att säga en sak i taget.")),
            Text | Secondary | Accent | LeftColumn | Centred, false },
        { "image",
            makeSlide(SlideLayout::Image, QStringLiteral("Utsikt från toppen"), {}, {}, QStringLiteral("utsikt.png")),
            0, false },
        { "statement",
            makeSlide(SlideLayout::Statement, QStringLiteral("Det viktigaste är att börja"), {},
                QStringLiteral("Allt annat kan du lära dig på vägen.")),
            Bar | Text | Secondary | Accent | LeftColumn | Centred, false },
        { "blank",
            makeSlide(SlideLayout::Blank, QStringLiteral("Syns inte"), { QStringLiteral("syns inte") },
                QStringLiteral("syns inte"), QStringLiteral("utsikt.png")),
            0, false },
    };

    for (const Theme& theme : themes) {
        const SlidePalette palette = SlidePalette::of(theme.theme);
        for (const auto& layout : layouts) {
            SCOPED_TRACE(std::string(layout.name) + " " + theme.name);
            const QImage image = render(layout.slide, theme.theme, assets.path());
            save(image, QStringLiteral("%1-%2").arg(QLatin1String(layout.name), QLatin1String(theme.name)));
            ASSERT_EQ(image.size(), QSize(1920, 1080));

            const int checks = layout.checks;
            // Everything that stands out from the background. The tolerance of 24 leaves out the
            // faintest edges of smoothed glyphs, which would widen the box by chance amounts.
            const QRect ink = inkBounds(image, palette.background, 24, true);
            if (layout.slide.layout == SlideLayout::Blank) {
                // The blank slide has a heading, a point, a body and a picture that exists, and
                // yet every pixel must equal the background exactly, hence the tolerance of 0.
                EXPECT_TRUE(inkBounds(image, palette.background, 0, true).isNull()) << "blank shows only background";
                continue;
            }
            if (layout.slide.layout != SlideLayout::Image) {
                EXPECT_EQ(at(image, 4, 4), palette.background);
                EXPECT_EQ(at(image, 1915, 1075), palette.background);
            }
            if (layout.slide.layout != SlideLayout::Image) {
                // Comparing with the flag checks absence as well as presence: bullets lacks
                // Secondary, so any secondary colour there fails. The tolerance is tight because
                // smoothed text passes through the shades between its own colour and the
                // background, and one of those could pass for another palette colour.
                EXPECT_EQ(!inkBounds(image, palette.text, 3).isNull(), bool(checks & Text));
                EXPECT_EQ(!inkBounds(image, palette.secondaryText, 3).isNull(), bool(checks & Secondary));
                EXPECT_EQ(!inkBounds(image, palette.accent, 3).isNull(), bool(checks & Accent));
            }
            if (checks & LeftColumn) {
                // The column starts at 150; a glyph may reach a little past its edge.
                EXPECT_GE(ink.left(), 140);
                EXPECT_LE(ink.left(), 162);
            }
            if (checks & Centred) {
                // 1079 - ink.bottom() is the number of empty rows below the content, which equals
                // ink.top() when it is centred. The slack of 60 allows for lines whose glyphs do
                // not fill their full height.
                EXPECT_NEAR(ink.top(), 1079 - ink.bottom(), 60) << "content sits in the vertical middle";
            }
            if (checks & Bar) {
                // The only accent in these layouts: a 96 x 10 bar at x = 150.
                const QRect bar = inkBounds(image, palette.accent, 8);
                EXPECT_GE(bar.left(), 150);
                EXPECT_LE(bar.left(), 151);
                EXPECT_NEAR(bar.width(), 96, 2);
                EXPECT_NEAR(bar.height(), 10, 1);
                const QRect text = inkBounds(image, palette.text, 24);
                // The title has its bar above the heading and the statement has it below the text,
                // so one flag decides which way round to compare.
                if (layout.barAboveText) {
                    EXPECT_LT(bar.bottom(), text.top());
                } else {
                    EXPECT_GT(bar.top(), text.bottom());
                }
            }
            if (checks & Dots) {
                // One accent dot, 22 across, per point, at the column's left edge.
                const QRect dots = inkBounds(image, palette.accent, 8);
                EXPECT_GE(dots.left(), 150);
                EXPECT_LE(dots.right(), 172);
                // The strip covers columns 150 to 172, just the dots, and the space between points
                // splits it into one band for each dot, however many lines a point's text takes.
                const auto bands = rowBands(image, palette.accent, 8, QRect(150, 0, 23, 1080));
                // Must hold before the heights are looked at: too few bands would mean missing
                // dots or dots that ran together.
                ASSERT_EQ(bands.size(), size_t(layout.slide.points.size()));
                for (const auto& band : bands)
                    EXPECT_NEAR(band.second - band.first + 1, 22, 2);
                // The heading starts 130 from the top (its glyphs a little below).
                EXPECT_GE(ink.top(), 130);
                EXPECT_LE(ink.top(), 160);
            }
            if (layout.slide.layout == SlideLayout::Image) {
                // The picture fills the canvas; the caption plate on black at 0.55 has its corner
                // 80 from the left and bottom edges.
                const QColor plate = blend(QColor(0, 0, 0, 140), landscapeGround);
                EXPECT_LE(distance(at(image, 4, 4), landscapeSky), 2);
                // Probes both sides of each edge. Column 79 is still picture and 80 is plate; the
                // bottom edge is at 1080 - 80 = 1000, so row 999 is plate and row 1000 is picture
                // again.
                EXPECT_LE(distance(at(image, 79, 935), landscapeGround), 2);
                EXPECT_LE(distance(at(image, 80, 935), plate), 2);
                EXPECT_LE(distance(at(image, 200, 999), plate), 2);
                EXPECT_LE(distance(at(image, 200, 1000), landscapeGround), 2);
                EXPECT_FALSE(inkBounds(image, Qt::white, 4).isNull()) << "the caption is white";
            }
        }
    }
}

// The slide keeps its shape in any space: the largest 16:9 rectangle, centred.
TEST(SlideCanvasTest, SlideRectangleInAnySpace)
{
    // In a 400 x 400 space the width decides: 400 * 9 / 16 = 225 high, with (400 - 225) / 2 = 87.5
    // above it. In the 1600 x 200 space the height decides: about 355.6 wide, centred on x = 810,
    // so it starts near 632.2. A space without width gives an empty rectangle.
    const struct {
        QRectF space;
        QRectF expected;
    } cases[] = {
        { QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080) },
        { QRectF(0, 0, 400, 400), QRectF(0, 87.5, 400, 225) },
        { QRectF(10, 20, 1600, 200), QRectF(10 + 800 - 1920.0 * 200 / 1080 / 2, 20, 1920.0 * 200 / 1080, 200) },
        { QRectF(0, 0, 3840, 2160), QRectF(0, 0, 3840, 2160) },
        { QRectF(0, 0, 0, 100), QRectF() },
    };
    for (const auto& c : cases) {
        const QRectF rect = SlideCanvas::slideRect(c.space);
        EXPECT_NEAR(rect.x(), c.expected.x(), 1e-6);
        EXPECT_NEAR(rect.y(), c.expected.y(), 1e-6);
        EXPECT_NEAR(rect.width(), c.expected.width(), 1e-6);
        EXPECT_NEAR(rect.height(), c.expected.height(), 1e-6);
    }
}

// In a square the slide takes a centred 400 x 225 band at scale 400/1920, drawn exactly as in a
// space of its own size, and nothing (not even a picture larger than the canvas) outside it.
TEST(SlideCanvasTest, SquareSpaceShowsTheWholeSlideAndNothingElse)
{
    TempDir assets;
    // Scaled to the slide's width, this picture is 5760 units high on a canvas of 1080, so without
    // clipping it would spill over the empty bands above and below.
    ASSERT_TRUE(solid(QSize(300, 900), pictureColour).save(assets.file(QStringLiteral("hög.png"))));
    const Slide slides[] = {
        makeSlide(SlideLayout::Title, QStringLiteral("Välkommen"), {}, QStringLiteral("En kort rad")),
        makeSlide(SlideLayout::Image, QStringLiteral("Hög bild"), {}, {}, QStringLiteral("hög.png")),
    };
    for (const Slide& slide : slides) {
        SCOPED_TRACE(rawValue(slide.layout).toStdString());
        const QImage square = render(slide, SlideTheme::Warm, assets.path(), QSize(400, 400));
        save(square, QStringLiteral("square-%1").arg(rawValue(slide.layout)));
        for (int y = 0; y < 400; ++y) {
            // The exact band runs from 87.5 to 312.5; on whole pixels it has to cover the 225 rows
            // from 88 to 312.
            const bool inside = y >= 88 && y < 313;
            // Every row is tested but only every seventh column, enough to find a band that starts
            // or ends on the wrong row.
            for (int x = 0; x < 400; x += 7) {
                // Alpha tells painted from untouched: 255 throughout the slide, and 0 outside it,
                // where not even a background may be laid down.
                if (qAlpha(square.pixel(x, y)) != (inside ? 255 : 0)) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " alpha " << qAlpha(square.pixel(x, y));
                    // Gives up at the first wrong pixel, since a shifted band would otherwise
                    // report hundreds of them.
                    return;
                }
            }
        }
        const QImage own = render(slide, SlideTheme::Warm, assets.path(), QSize(400, 225));
        // Exact equality needs the half pixel to be rounded away before painting. Drawn at 87.5,
        // horizontal edges and glyphs would be smoothed differently from those in the slide's own
        // space.
        EXPECT_EQ(square.copy(0, 88, 400, 225), own);
    }
}

// The cases at the edges of each layout, as a table of slides and what each must show.
TEST(SlideCanvasTest, EdgeCasesOfTheLayouts)
{
    TempDir folder;
    const QString assets = folder.file(QStringLiteral("assets"));
    ASSERT_TRUE(QDir().mkpath(assets));
    // Lies beside the assets folder, not in it, so the name ../outside.png leads to a file that
    // exists and could be decoded.
    ASSERT_TRUE(solid(QSize(600, 1200), pictureColour).save(folder.file(QStringLiteral("outside.png"))));
    QImage portrait(300, 900, QImage::Format_RGB32);
    portrait.fill(Qt::red);
    // Only the middle third is green. Scaled by 6.4 to fill the width, the picture shows about 169
    // of its 900 rows, from 366 to 534, all within the green rows 300 to 599. Red in a corner
    // would mean a crop that is off centre. The painter is a temporary that ends with this
    // statement, so the picture is complete before it is saved.
    QPainter(&portrait).fillRect(QRect(0, 300, 300, 300), landscapeGround);
    ASSERT_TRUE(portrait.save(assets + QStringLiteral("/porträtt.png")));

    const SlidePalette palette = SlidePalette::of(SlideTheme::Light);
    const QString words = QStringLiteral("hela tiden blir det lite bättre ");
    // The distance from one line of text to the next at a given font size. Comparing it with the
    // measured distance reveals the size a point was shrunk to.
    const auto pitch = [](int pixels) { return QFontMetricsF(SlideCanvas::font(pixels, QFont::Normal)).lineSpacing(); };
    // The lines of the single point of a bullets slide (below a one-line heading, right of the dot).
    const auto pointLines
        = [&](const QImage& image) { return rowBands(image, palette.text, 24, QRect(204, 250, 1716, 830)); };
    const auto secondaryInk = [&](const QImage& image) { return inkBounds(image, palette.secondaryText, 3); };
    // The width is expected in the regular sans face, so a match with the measured ink also shows
    // that the text was set in that face and size.
    const auto textWidth = [](const QString& text, int pixels) {
        return QFontMetricsF(SlideCanvas::font(pixels, QFont::Normal)).boundingRect(text).width();
    };

    const struct {
        const char* name;
        Slide slide;
        // The checks capture the palette and helpers above by reference, which is sound because
        // the table lives in the same scope and is used only there.
        std::function<void(const QImage&)> check;
    } cases[] = {
        { "title-without-body", makeSlide(SlideLayout::Title, QStringLiteral("Bara rubrik")),
            [&](const QImage& image) {
                EXPECT_TRUE(secondaryInk(image).isNull()) << "no subtitle";
                EXPECT_FALSE(inkBounds(image, palette.accent, 8).isNull()) << "the bar";
                EXPECT_FALSE(inkBounds(image, palette.text, 8).isNull()) << "the heading";
            } },
        { "title-with-empty-heading", makeSlide(SlideLayout::Title, QString(), {}, QStringLiteral("underrubrik")),
            [&](const QImage& image) {
                // An empty heading line still stands between the bar and the subtitle.
                const QRect bar = inkBounds(image, palette.accent, 8);
                const QRect subtitle = secondaryInk(image);
                EXPECT_TRUE(inkBounds(image, palette.text, 8).isNull());
                EXPECT_GT(subtitle.top() - bar.bottom(), 36 + 124);
            } },
        { "bullets-without-points", makeSlide(SlideLayout::Bullets, QStringLiteral("Rubrik")),
            [&](const QImage& image) {
                EXPECT_TRUE(inkBounds(image, palette.accent, 8).isNull()) << "no dots";
                const QRect heading = inkBounds(image, palette.text, 24);
                EXPECT_GE(heading.left(), 150);
                EXPECT_LE(heading.left(), 162);
                // The other bullets cases rely on this: pointLines starts looking at row 250 and
                // would count a heading that reached further down.
                EXPECT_LT(heading.bottom(), 250);
            } },
        { "bullet-point-one-line", makeSlide(SlideLayout::Bullets, QStringLiteral("Rubrik"), { words }),
            [&](const QImage& image) { EXPECT_EQ(pointLines(image).size(), 1u); } },
        { "bullet-point-shrunk", makeSlide(SlideLayout::Bullets, QStringLiteral("Rubrik"), { words.repeated(4) }),
            [&](const QImage& image) {
                // Three lines at full size fit in two at a size between 60 and 36.
                const auto lines = pointLines(image);
                // Checked first because lines[1] is read next; an ASSERT in the lambda leaves only
                // this check, and the loop goes on to the next case.
                ASSERT_EQ(lines.size(), 2u);
                // The point repeats the same words, so both lines contain tall letters and the
                // distance between their first rows matches the line spacing. The margins of 2
                // keep a size of exactly 36 or 60 from passing.
                EXPECT_GT(lines[1].first - lines[0].first, pitch(36) + 2);
                EXPECT_LT(lines[1].first - lines[0].first, pitch(60) - 2);
            } },
        { "bullet-point-cut", makeSlide(SlideLayout::Bullets, QStringLiteral("Rubrik"), { words.repeated(12) }),
            [&](const QImage& image) {
                // Shrunk to 0.6 of 60 and still too long: cut after its second line.
                const auto lines = pointLines(image);
                ASSERT_EQ(lines.size(), 2u);
                // 0.6 of 60 is 36, the smallest size a point is set in, so the lines must be
                // spaced as at 36 and the remaining words are dropped.
                EXPECT_NEAR(lines[1].first - lines[0].first, pitch(36), 2);
            } },
        { "quote-without-attribution", makeSlide(SlideLayout::Quote, QString(), {}, QStringLiteral("Ett citat.")),
            [&](const QImage& image) { EXPECT_TRUE(secondaryInk(image).isNull()); } },
        { "quote-with-attribution",
            makeSlide(SlideLayout::Quote, QStringLiteral("Ada"), {}, QStringLiteral("Ett citat.")),
            [&](const QImage& image) {
                const QRect attribution = secondaryInk(image);
                // The slide holds only the name; the dash in front of it is added in drawing, so
                // it belongs in the expected width.
                EXPECT_NEAR(attribution.width(), textWidth(QStringLiteral("— Ada"), 48), 6);
                EXPECT_GT(attribution.top(), inkBounds(image, palette.text, 24).bottom());
            } },
        { "image-without-name", makeSlide(SlideLayout::Image, QString()),
            [&](const QImage& image) {
                // The symbol alone, centred; the empty name line draws nothing.
                const auto bands = rowBands(image, palette.secondaryText, 24, image.rect());
                // The file name would form a second band below the symbol, so a single band shows
                // that the name line is empty.
                ASSERT_EQ(bands.size(), 1u);
                const QRect symbol = secondaryInk(image);
                EXPECT_NEAR(symbol.center().x(), 960, 3);
                EXPECT_LE(symbol.height(), 200);
                EXPECT_TRUE(inkBounds(image, QColor(0, 0, 0), 60, false, QRect(0, 900, 1920, 180)).isNull())
                    << "no caption without a heading";
            } },
        { "image-missing-file",
            makeSlide(SlideLayout::Image, QStringLiteral("Bildtext"), {}, {}, QStringLiteral("saknas.png")),
            [&](const QImage& image) {
                // The symbol above the file name, both centred; the caption over the placeholder.
                const auto bands = rowBands(image, palette.secondaryText, 24, QRect(0, 0, 1920, 860));
                ASSERT_EQ(bands.size(), 2u);
                // Limited to the rows of the second band, so that the symbol above cannot widen
                // the box around the name.
                const QRect name = inkBounds(image, palette.secondaryText, 24, false,
                    QRect(0, bands[1].first, 1920, bands[1].second - bands[1].first + 1));
                EXPECT_NEAR(name.width(), textWidth(QStringLiteral("saknas.png"), 40), 4);
                EXPECT_NEAR(name.center().x(), 960, 3);
                // The same point as in the layouts test, now expecting the plate over the
                // placeholder's background, so a caption is drawn even when its picture is
                // missing.
                EXPECT_LE(distance(at(image, 200, 999), blend(QColor(0, 0, 0, 140), palette.background)), 2);
            } },
        { "image-portrait", makeSlide(SlideLayout::Image, QString(), {}, {}, QStringLiteral("porträtt.png")),
            [&](const QImage& image) {
                // Fills the width; only the middle of its height shows.
                for (const QPoint corner : { QPoint(0, 0), QPoint(1919, 0), QPoint(0, 1079), QPoint(1919, 1079) })
                    EXPECT_LE(distance(at(image, corner.x(), corner.y()), landscapeGround), 2);
            } },
        { "image-outside-assets", makeSlide(SlideLayout::Image, QString(), {}, {}, QStringLiteral("../outside.png")),
            [&](const QImage& image) {
                EXPECT_TRUE(inkBounds(image, pictureColour, 8).isNull()) << "the file outside is never read";
                // The symbol and the file name make two bands, so the slide shows the placeholder
                // and was not simply left empty.
                EXPECT_EQ(rowBands(image, palette.secondaryText, 24, image.rect()).size(), 2u);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = render(c.slide, SlideTheme::Light, assets);
        save(image, QStringLiteral("edge-%1").arg(QLatin1String(c.name)));
        c.check(image);
    }
}

// A picture is read only as a regular file named plainly inside the assets folder, within the
// allocation limit; every other source draws the placeholder.
TEST(SlideCanvasTest, PictureSources)
{
    TempDir folder;
    const QString assets = folder.file(QStringLiteral("assets"));
    ASSERT_TRUE(QDir().mkpath(assets + QStringLiteral("/inre")));
    // A folder with the name of a picture: it exists under a plain name, so only asking whether it
    // is a regular file can rule it out.
    ASSERT_TRUE(QDir().mkpath(assets + QStringLiteral("/mapp.png")));
    const QString outside = folder.file(QStringLiteral("outside.png"));
    for (const QString& path :
        { assets + QStringLiteral("/bild.png"), assets + QStringLiteral("/inre/bild.png"), outside })
        ASSERT_TRUE(solid(QSize(320, 180), pictureColour).save(path));
    // The link has a plain name and lies in the assets folder, so the name alone gives nothing
    // away; what counts is where it leads.
    ASSERT_TRUE(QFile::link(outside, assets + QStringLiteral("/länk.png")));
    // Opening a pipe that nobody writes to normally blocks, so the kind of file has to be checked
    // before it is opened, or this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(assets + QStringLiteral("/rör.png")).constData(), 0600), 0);
    // The first 8 bytes are a proper PNG signature, so the file passes for a PNG and fails only in
    // decoding. The length of 22 is those 8 bytes plus the 14 of the text.
    writeAll(assets + QStringLiteral("/trasig.png"), QByteArray("\x89PNG\r\n\x1a\n not a picture", 22));
    // At 4 bytes a pixel the claimed 30000 x 30000 would need 3.6 GB, although the file holds only
    // 4 x 4 pixels.
    writeAll(assets + QStringLiteral("/jätte.png"), pngClaiming(30000));

    const struct {
        const char* name;
        std::optional<QString> image;
        std::optional<QString> assets;
        bool picture;
    } cases[] = {
        { "plain name", QStringLiteral("bild.png"), assets, true },
        { "no assets folder", QStringLiteral("bild.png"), std::nullopt, false },
        { "no name", std::nullopt, assets, false },
        { "parent folder", QStringLiteral("../outside.png"), assets, false },
        { "sub folder", QStringLiteral("inre/bild.png"), assets, false },
        { "absolute path", outside, assets, false },
        { "link out of the folder", QStringLiteral("länk.png"), assets, false },
        { "pipe", QStringLiteral("rör.png"), assets, false },
        { "folder", QStringLiteral("mapp.png"), assets, false },
        { "broken file", QStringLiteral("trasig.png"), assets, false },
        { "oversized picture", QStringLiteral("jätte.png"), assets, false },
    };
    const SlidePalette palette = SlidePalette::of(SlideTheme::Dark);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Slide slide = makeSlide(SlideLayout::Image, QString(), {}, {}, c.image);
        // The loader and the drawing are checked separately, so a failure tells whether the file
        // was let through or the canvas drew the wrong thing.
        EXPECT_EQ(SlideCanvas::loadImage(slide, c.assets).isNull(), !c.picture);
        const QImage image = render(slide, SlideTheme::Dark, c.assets, QSize(480, 270));
        // The point lies near the top edge, away from the placeholder's symbol in the middle.
        // Comparing with c.picture demands the colour when the picture is allowed and its absence
        // when it is not.
        EXPECT_EQ(distance(at(image, 240, 20), pictureColour) <= 2, c.picture);
        EXPECT_EQ(!inkBounds(image, palette.secondaryText, 24).isNull(), !c.picture) << "placeholder";
    }
}

// A picture replaced on disk is drawn anew, not from what was read before.
TEST(SlideCanvasTest, ChangedPictureIsReadAgain)
{
    TempDir assets;
    const QString path = assets.file(QStringLiteral("bild.png"));
    const Slide slide = makeSlide(SlideLayout::Image, QString(), {}, {}, QStringLiteral("bild.png"));
    ASSERT_TRUE(solid(QSize(320, 180), Qt::red).save(path));
    // PNG is lossless and the canvas has the picture's own size, so the colour must come back
    // exactly.
    EXPECT_EQ(at(render(slide, SlideTheme::Warm, assets.path(), QSize(320, 180)), 160, 90), QColor(Qt::red));

    ASSERT_TRUE(solid(QSize(320, 180), Qt::blue).save(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The new file has the same name and pixel size and is written within moments of the first, so
    // its time could fall in the same clock tick. Moving it 60 s ahead makes the change certain to
    // show in the file's time.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(at(render(slide, SlideTheme::Warm, assets.path(), QSize(320, 180)), 160, 90), QColor(Qt::blue));
}

// Workers paint slides into images (film frames, contact sheets) exactly as the window does.
TEST(SlideCanvasTest, WorkerThreadPaintsTheSamePicture)
{
    TempDir assets;
    ASSERT_TRUE(landscape().save(assets.file(QStringLiteral("utsikt.png"))));
    const std::vector<Slide> slides = {
        makeSlide(SlideLayout::Title, QStringLiteral("Rubrik"), {}, QStringLiteral("Underrubrik")),
        makeSlide(SlideLayout::Bullets, QStringLiteral("Punkter"), { QStringLiteral("ett"), QStringLiteral("två") }),
        makeSlide(SlideLayout::Quote, QStringLiteral("Ada"), {}, QStringLiteral("Citat")),
        makeSlide(SlideLayout::Image, QStringLiteral("Bildtext"), {}, {}, QStringLiteral("utsikt.png")),
        makeSlide(SlideLayout::Image, QStringLiteral("Bildtext"), {}, {}, QStringLiteral("saknas.png")),
        makeSlide(SlideLayout::Statement, QStringLiteral("Påstående"), {}, QStringLiteral("Brödtext")),
    };
    // Sized before the thread starts, so the worker only assigns to elements that exist and the
    // vector never moves its storage under it.
    std::vector<QImage> fromWorker(slides.size());
    std::thread worker([&] {
        for (size_t i = 0; i < slides.size(); ++i)
            fromWorker[i] = render(slides[i], SlideTheme::Nature, assets.path(), QSize(960, 540));
    });
    // The results are read only after the join, so no lock is needed; the slides and the folder
    // are only read on both sides.
    worker.join();
    for (size_t i = 0; i < slides.size(); ++i) {
        SCOPED_TRACE(i);
        // Both renders must agree to the last bit, text and placeholder included, so a font or
        // picture that resolved differently on the worker would show here.
        EXPECT_EQ(fromWorker[i], render(slides[i], SlideTheme::Nature, assets.path(), QSize(960, 540)));
    }
}

// The widget shows the slide as the canvas draws it, letterboxed in the middle of its space.
TEST(SlideViewTest, WidgetDrawsTheCanvas)
{
    const SlideCanvas canvas(makeSlide(SlideLayout::Statement, QStringLiteral("Det viktigaste är att börja"), {},
                                 QStringLiteral("Allt annat kan du lära dig på vägen.")),
        SlideTheme::Dark);
    SlideView view(canvas);
    // At a width of 640 the slide is 640 * 9 / 16 = 360 high, which leaves 120 rows, 60 above and
    // 60 below.
    view.resize(640, 480);
    const QImage grab = grabImage(view);
    save(grab, QStringLiteral("view-640x480"));
    // 640 x 360 in the middle, the rest the window behind it.
    const QImage slide = canvas.image(QSize(640, 360)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(grab.copy(0, 60, 640, 360), slide);
    // Row 30 is in the middle of the upper band, where the view must leave its window colour and
    // not extend the slide's dark background.
    EXPECT_EQ(at(grab, 320, 30), view.palette().color(QPalette::Window));
    EXPECT_TRUE(view.hasHeightForWidth());
    // With this a layout can give the view the slide's own proportions, 1920 * 9 / 16 = 1080, and
    // no bands are needed.
    EXPECT_EQ(view.heightForWidth(1920), 1080);
}
