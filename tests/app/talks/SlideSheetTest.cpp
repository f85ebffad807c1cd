// ctest-labels: ai-render
#include "app/talks/SlideSheet.h"
#include "app/talks/SlidePalette.h"

#include "support/Await.h"
#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

Slide slideWith(SlideLayout layout, const QString& heading, std::optional<CameraLayout> camera = std::nullopt)
{
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.layout = layout;
    slide.heading = heading;
    slide.camera = camera;
    return slide;
}

// Ten blank slides of the dark theme that follow a talk shown without the camera.
Talk talkOf(int slides, CameraLayout camera = CameraLayout::slideOnly())
{
    Talk talk;
    talk.id = QUuid::createUuid();
    talk.theme = SlideTheme::Dark;
    talk.camera = camera;
    for (int i = 0; i < slides; ++i)
        talk.slides.append(slideWith(SlideLayout::Blank, QStringLiteral("Slide %1").arg(i)));
    return talk;
}

QImage decoded(const std::optional<QByteArray>& jpeg)
{
    EXPECT_TRUE(jpeg.has_value());
    QImage image;
    if (jpeg) {
        EXPECT_TRUE(image.loadFromData(*jpeg, "JPEG"));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

constexpr int jpegTolerance = 10;

} // namespace

// The sheet's size for each count, read back from the JPEG.
TEST(SlideSheetTest, SheetSizesFollowTheCount)
{
    const std::pair<int, QSize> cases[] = { { 1, QSize(640, 360) }, { 2, QSize(1316, 412) }, { 3, QSize(1968, 412) },
        { 4, QSize(1968, 812) }, { 7, QSize(1968, 1212) }, { 10, QSize(1968, 1612) } };
    const Talk talk = talkOf(10);
    for (const auto& [count, size] : cases) {
        SCOPED_TRACE(count);
        QList<int> indices;
        for (int i = 0; i < count; ++i)
            indices.append(i);
        EXPECT_EQ(decoded(SlideSheet::jpeg(talk, indices, std::nullopt)).size(), size);
    }
}

// The colours of the cells and the gaps, and the grey presenter where each layout puts it.
TEST(SlideSheetTest, CellsShowThePresenterWhereTheFilmPutsThem)
{
    Talk talk = talkOf(4);
    talk.slides[1].camera = CameraLayout::cameraOnly();
    talk.slides[2].camera = CameraLayout::circle(0.5, 0.5, 0.5);
    talk.slides[3].camera = CameraLayout::thirds(CameraLayout::Side::Right);
    const QList<int> indices { 0, 1, 2, 3 };
    const QImage sheet = decoded(SlideSheet::jpeg(talk, indices, std::nullopt));
    ASSERT_EQ(sheet.size(), QSize(1968, 812));
    const QColor background = SlidePalette::of(SlideTheme::Dark).backgroundFill;
    const QColor grey = SlideSheet::presenterColour();
    const auto colourAt = [&sheet](QPoint p) { return sheet.pixelColor(p); };

    // The sheet grey in the gaps, the corner and the empty rest of the second row.
    for (const QPoint p : { QPoint(5, 5), QPoint(657, 200), QPoint(1500, 700) })
        EXPECT_LE(distance(colourAt(p), SlideSheet::sheetColour()), jpegTolerance) << p.x() << "," << p.y();
    // The theme's background in every cell that shows the slide, also one with its own camera.
    for (int position : { 0, 2, 3 }) {
        const QRect area = SlideSheet::slideArea(4, position);
        EXPECT_LE(distance(colourAt(area.topLeft() + QPoint(6, 6)), background), jpegTolerance) << position;
    }
    // Camera only: grey over the whole area.
    const QRect cameraOnly = SlideSheet::slideArea(4, 1);
    EXPECT_LE(distance(colourAt(cameraOnly.topLeft() + QPoint(6, 6)), grey), jpegTolerance);
    EXPECT_LE(distance(colourAt(cameraOnly.bottomRight() - QPoint(6, 6)), grey), jpegTolerance);
    // The circle: grey inside it, the slide at the corner of its square.
    const QRect circled = SlideSheet::slideArea(4, 2);
    const QPoint centre = circled.center();
    EXPECT_LE(distance(colourAt(centre + QPoint(0, 60)), grey), jpegTolerance);
    EXPECT_LE(distance(colourAt(centre + QPoint(-80, -80)), background), jpegTolerance);
    // The right third: grey at its edge, the slide beside it.
    const QRect third = SlideSheet::slideArea(4, 3);
    EXPECT_LE(distance(colourAt(QPoint(third.right() - 6, third.top() + 6)), grey), jpegTolerance);
    EXPECT_LE(distance(colourAt(QPoint(third.left() + 6, third.center().y())), background), jpegTolerance);
}

// The labels: index and heading, the layout's word for an empty heading, spaces kept.
TEST(SlideSheetTest, LabelsNameEachSlide)
{
    Talk talk = talkOf(0);
    talk.slides = { slideWith(SlideLayout::Title, QStringLiteral("Välkommen")), slideWith(SlideLayout::Quote, {}),
        slideWith(SlideLayout::Bullets, QStringLiteral("   ")), slideWith(SlideLayout::Blank, {}) };
    const std::pair<int, QString> cases[]
        = { { 0, QStringLiteral("0  ·  Välkommen") }, { 1, QStringLiteral("1  ·  quote") },
              { 2, QStringLiteral("2  ·     ") }, { 3, QStringLiteral("3  ·  blank") } };
    for (const auto& [index, text] : cases)
        EXPECT_EQ(SlideSheet::label(talk, index), text);

    // With several slides the label is drawn in the band above each slide; one slide has no band.
    const QList<int> two { 0, 0 };
    const QImage sheet = SlideSheet::picture(talk, two, std::nullopt);
    ASSERT_EQ(sheet.size(), QSize(1316, 412));
    for (int position = 0; position < 2; ++position) {
        const QRect band = SlideSheet::cell(2, position).adjusted(0, 0, 0, -360);
        int white = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x < band.left() + 200; ++x)
                white += distance(sheet.pixelColor(x, y), Qt::white) < 40;
        EXPECT_GT(white, 20) << "the label of position " << position;
    }
    // The repeated index is drawn twice: both cells show the same slide.
    const QRect first = SlideSheet::slideArea(2, 0);
    const QRect second = SlideSheet::slideArea(2, 1);
    EXPECT_EQ(sheet.copy(first), sheet.copy(second));

    const QImage alone = SlideSheet::picture(talk, { 0 }, std::nullopt);
    ASSERT_EQ(alone.size(), QSize(640, 360));
    EXPECT_EQ(SlideSheet::slideArea(1, 0), QRect(0, 0, 640, 360));
}

// No sheet for nothing to draw or a slide the talk does not have.
TEST(SlideSheetTest, RefusesIndicesOutsideTheTalk)
{
    const Talk talk = talkOf(3);
    const QList<QList<int>> cases { {}, { 3 }, { 0, -1 } };
    for (const QList<int>& indices : cases) {
        EXPECT_TRUE(SlideSheet::picture(talk, indices, std::nullopt).isNull());
        EXPECT_EQ(SlideSheet::jpeg(talk, indices, std::nullopt), std::nullopt);
    }
    // Off the main thread as well.
    const std::optional<QByteArray> drawn = await(SlideSheet::render(talk, { 1, 2 }, std::nullopt));
    EXPECT_EQ(decoded(drawn).size(), QSize(1316, 412));
}
