// ctest-labels: studio-ui
#include "app/studio/LayoutDiagram.h"
#include "app/studio/LayoutTiles.h"
#include "app/studio/PortraitCropMask.h"
#include "app/studio/StudioTakeThumb.h"
#include "app/studio/StudioThumbImage.h"
#include "app/studio/ThumbnailCache.h"

#include "platform/media/FfmpegMediaEngine.h"
#include "support/Ffmpeg.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/ThemeGrab.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using Block = LayoutDiagram::Block;

// Compares the four values of a rectangle one by one, so a failure tells which edge or side is
// off. The tolerance lets the tables below hold rounded numbers such as 27.3333.
void expectNear(const QRectF& actual, const QRectF& expected, const char* what)
{
    constexpr double tolerance = 0.01;
    EXPECT_NEAR(actual.x(), expected.x(), tolerance) << what;
    EXPECT_NEAR(actual.y(), expected.y(), tolerance) << what;
    EXPECT_NEAR(actual.width(), expected.width(), tolerance) << what;
    EXPECT_NEAR(actual.height(), expected.height(), tolerance) << what;
}

// The blocks keep 6 points free on each side, so 100 × 46 leaves 88 × 34. In thirds the camera
// block ends at 6 + 27.3333 = 33.3333, the other starts 4 later at 37.3333 and runs to 94. The
// inset of pip ends at 92 and 38, which is 2 inside the large block's right and bottom edges.
TEST(LayoutDiagramTest, BlocksOfEachLayoutInADiagramOf100By46)
{
    struct Case {
        SceneLayout layout;
        QList<Block> blocks;
    };
    const Case cases[] = {
        { SceneLayout::cameraOnly, { { QRectF(6, 6, 88, 34), true } } },
        { SceneLayout::thirds, { { QRectF(6, 6, 27.3333, 34), true }, { QRectF(37.3333, 6, 56.6667, 34), false } } },
        { SceneLayout::pip, { { QRectF(6, 6, 88, 34), false }, { QRectF(76, 26, 16, 12), true } } },
    };
    for (const Case& c : cases) {
        const QList<Block> blocks = LayoutDiagram::blocks(c.layout, QSizeF(100, 46));
        // Must end the test on a mismatch, because the loop below indexes both lists by the size
        // of one.
        ASSERT_EQ(blocks.size(), c.blocks.size()) << rawValue(c.layout).toStdString();
        for (int i = 0; i < blocks.size(); ++i) {
            expectNear(blocks[i].rect, c.blocks[i].rect, rawValue(c.layout).toUtf8().constData());
            EXPECT_EQ(blocks[i].camera, c.blocks[i].camera) << rawValue(c.layout).toStdString() << " block " << i;
        }
    }
    // The thirds leave a 4-point gap and end 6 points from the right edge at any width.
    const QList<Block> wide = LayoutDiagram::blocks(SceneLayout::thirds, QSizeF(131, 46));
    EXPECT_NEAR(wide[1].rect.left() - wide[0].rect.right(), 4, 1e-9);
    EXPECT_NEAR(131 - wide[1].rect.right(), 6, 1e-9);
}

// The picture is the largest 16:9 area that fits the view, and the kept part is a 9:16 strip of
// its full height. For 1000 × 400 the picture is 400 × 16/9 = 711.111 wide and starts at (1000 −
// 711.111) / 2 = 144.444. The strip is 400 × 9/16 = 225 wide, which leaves (711.111 − 225) / 2 =
// 243.056 for each band.
TEST(PortraitCropMaskTest, BandsAndKeptPartFollowTheFittedPicture)
{
    struct Case {
        QSizeF view;
        QRectF picture;
        double kept;
        double band;
    };
    const Case cases[] = {
        { QSizeF(1280, 720), QRectF(0, 0, 1280, 720), 405, 437.5 },
        { QSizeF(1000, 400), QRectF(144.444, 0, 711.111, 400), 225, 243.056 },
        { QSizeF(400, 600), QRectF(0, 187.5, 400, 225), 126.5625, 136.719 },
    };
    for (const Case& c : cases) {
        const auto g = PortraitCropMask::geometry(c.view);
        const std::string what = QStringLiteral("%1x%2").arg(c.view.width()).arg(c.view.height()).toStdString();
        expectNear(g.picture, c.picture, what.c_str());
        EXPECT_NEAR(g.kept.width(), c.kept, 0.01) << what;
        EXPECT_NEAR(g.leftBand.width(), c.band, 0.01) << what;
        EXPECT_NEAR(g.rightBand.width(), c.band, 0.01) << what;
        // The bands cover the picture's sides and meet the kept part, which is centred.
        EXPECT_NEAR(g.leftBand.left(), c.picture.left(), 0.01) << what;
        EXPECT_NEAR(g.rightBand.right(), c.picture.right(), 0.01) << what;
        EXPECT_NEAR(g.kept.left(), g.leftBand.right(), 0.01) << what;
        EXPECT_NEAR(g.kept.right(), g.rightBand.left(), 0.01) << what;
        EXPECT_NEAR(g.kept.top(), c.picture.top(), 0.01) << what;
        EXPECT_NEAR(g.kept.height(), c.picture.height(), 0.01) << what;
    }
    // A view without a size must give empty rectangles.
    const auto empty = PortraitCropMask::geometry(QSizeF(0, 0));
    for (const QRectF& r : { empty.picture, empty.leftBand, empty.rightBand, empty.kept })
        EXPECT_TRUE(r.isEmpty());

    // The mask lets clicks through to the preview beneath.
    PortraitCropMask mask;
    EXPECT_TRUE(mask.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(LayoutTilesTest, AClickChoosesATileUnlessLocked)
{
    LayoutTiles tiles(SceneLayout::cameraOnly);
    // At 264 wide each column gets (264 − 10) / 2 = 127, so the second one starts at 137.
    tiles.resize(264, tiles.heightForWidth(264));
    QSignalSpy chosen(&tiles, &LayoutTiles::chosen);

    // Two columns 10 apart, 10 between rows; the label under the diagram takes clicks too.
    EXPECT_EQ(tiles.tileRect(SceneLayout::cameraOnly).topLeft(), QPointF(0, 0));
    EXPECT_EQ(tiles.tileRect(SceneLayout::thirds).left(), 137);
    EXPECT_EQ(tiles.tileRect(SceneLayout::pip).top(), tiles.tileRect(SceneLayout::cameraOnly).bottom() + 10);
    EXPECT_EQ(tiles.diagramRect(SceneLayout::thirds).size(), QSizeF(127, 46));

    const QPoint onThirdsLabel = tiles.tileRect(SceneLayout::thirds).bottomLeft().toPoint() + QPoint(20, -3);
    QTest::mouseClick(&tiles, Qt::LeftButton, {}, onThirdsLabel);
    ASSERT_EQ(chosen.count(), 1);
    // Taking the signal out empties the spy, so the count of 0 after the locked click means that
    // no new signal came.
    EXPECT_EQ(chosen.takeFirst().first().value<SceneLayout>(), SceneLayout::thirds);

    tiles.setLocked(true);
    QTest::mouseClick(&tiles, Qt::LeftButton, {}, tiles.tileRect(SceneLayout::pip).center().toPoint());
    EXPECT_EQ(chosen.count(), 0) << "locked during a take";

    // The selection keeps its amber frame while the tiles are dimmed.
    tiles.setSelection(SceneLayout::pip);
    const QImage image = grabImage(tiles);
    const QRectF pip = tiles.diagramRect(SceneLayout::pip);
    // Samples the middle of the top edge, one pixel down, where the frame is drawn. A grey line
    // would have about equal red and blue there.
    const QColor frame = image.pixelColor(int(pip.center().x()), int(pip.top()) + 1);
    EXPECT_GT(frame.red(), frame.blue() + 40) << "amber at half opacity, not a grey hairline";
}

class TakeThumbTest : public ::testing::Test {
protected:
    // Makes one second of a single colour, so that any decoded frame can be recognised by its
    // middle pixel. The folder is made first, since ffmpeg does not create missing directories.
    static void makeMovie(const QString& path, const QString& colour)
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(runFfmpeg({ "-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=640x360:rate=30:d=1").arg(colour),
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path }));
    }

    // Only fills in the value: neither the movie nor the .srt file has to exist, and the date
    // stays invalid.
    static Take take(const QString& path, bool subtitled, double duration)
    {
        Take t { QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt, duration, QDateTime() };
        if (subtitled)
            t.srtURL = QUrl::fromLocalFile(path + QStringLiteral(".srt"));
        return t;
    }

    // Waits until the thumbnail shows a frame.
    static bool shown(StudioThumbImage& image)
    {
        // Runs the event loop while waiting, which lets a decoded frame reach the view. Gives
        // false after 30 s without one.
        return QTest::qWaitFor([&] { return !image.image().isNull(); }, 30000);
    }

    TempDir dir;
    FfmpegMediaEngine media;
    // Refers to the media engine, so it has to be declared after it: members are destroyed in
    // reverse order, and the cache goes first.
    ThumbnailCache cache { media };
};

// Seconds are cut, not rounded, and minutes do not roll over into hours: 75.9 gives 1:15, and
// 3725.5 gives 62 × 60 + 5, shown as 62:05. The labels come from the take alone, so the missing
// file does not matter.
TEST_F(TakeThumbTest, BadgesSitInTheCornersWithDurationAndSubtitleState)
{
    struct Case {
        bool subtitled;
        double duration;
        QString durationLabel;
        QString subtitleLabel;
    };
    const Case cases[] = {
        { true, 75.9, "1:15", "SRT" },
        { false, 3725.5, "62:05", "—" },
        { false, 0, "0:00", "—" },
    };
    for (const Case& c : cases) {
        StudioTakeThumb cell(take(dir.file("missing.mov"), c.subtitled, c.duration), cache, {});
        EXPECT_EQ(cell.size(), QSize(148, 84));
        EXPECT_EQ(cell.durationLabel(), c.durationLabel);
        EXPECT_EQ(cell.subtitleLabel(), c.subtitleLabel);
        EXPECT_EQ(cell.durationRect().topLeft().x(), 5);
        EXPECT_EQ(cell.durationRect().bottom(), 84 - 5);
        EXPECT_EQ(cell.subtitleRect().right(), 148 - 5);
        EXPECT_EQ(cell.subtitleRect().top(), 5);
    }
}

TEST_F(TakeThumbTest, FramesAreDecodedOnceAndKeptUntilTheFileChanges)
{
    const QString path = dir.file("Velmora/take.mov");
    makeMovie(path, "red");

    StudioTakeThumb first(take(path, false, 1), cache, {});
    first.show();
    ASSERT_TRUE(shown(*first.image()));
    const QImage frame = first.image()->image();
    // A 16:9 movie fitted in twice the cell keeps its shape.
    EXPECT_EQ(frame.width(), 296);
    // The cell is 148 × 84, so the frame has to fit in 296 × 168. The width decides: 296 × 9/16 =
    // 166.5, and the tolerance allows rounding either way.
    EXPECT_NEAR(frame.height(), 166.5, 1);
    const QColor middle = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    // Wide limits, because the colour passes through lossy video coding.
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 60);
    EXPECT_EQ(cache.decodeCount(), 1);

    // A view made again for the same take reuses the frame.
    StudioTakeThumb again(take(path, false, 1), cache, {});
    again.show();
    ASSERT_TRUE(shown(*again.image()));
    EXPECT_EQ(cache.decodeCount(), 1);

    // The take written again (a later modification time) is decoded again.
    QFile::remove(path);
    makeMovie(path, "blue");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Sets the time explicitly a minute ahead. Both movies are made in quick succession, and a
    // file system with coarse times could otherwise give them the same one.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    StudioTakeThumb rewritten(take(path, false, 1), cache, {});
    rewritten.show();
    ASSERT_TRUE(shown(*rewritten.image()));
    EXPECT_EQ(cache.decodeCount(), 2);
    const QImage blue = rewritten.image()->image();
    // Proves that the new picture is shown, which the decode count alone would not.
    EXPECT_GT(blue.pixelColor(blue.width() / 2, blue.height() / 2).blue(), 200);
}

// Covers both ways to have no frame: a path with no file, and a file that is not a movie. The
// view's image is null before loading too, so the test must wait for the cache's answer before
// that check means anything.
TEST_F(TakeThumbTest, AMissingOrBrokenMovieKeepsTheFilmPlaceholder)
{
    const QString broken = dir.file("broken.mov");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie at all");
    file.close();
    for (const QString& path : { dir.file("deleted.mov"), broken }) {
        StudioTakeThumb cell(take(path, false, 1), cache, {});
        cell.show();
        const auto made = QCoro::waitFor(cache.frame(path, StudioTakeThumb::frameSize));
        EXPECT_FALSE(made.has_value()) << path.toStdString();
        // Lets the view handle its own result before its image is examined.
        QCoreApplication::processEvents();
        EXPECT_TRUE(cell.image()->image().isNull());
        // The placeholder is the faint symbol on the dark scene colour.
        const QImage image = grabImage(cell);
        EXPECT_LT(image.pixelColor(20, 42).lightness(), 40);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file("deleted.mov"))) << "nothing is made in its place";
}

// The file is never created, since both the click and the drag work with the URL only. The space
// in the name shows that the dragged text is percent-encoded.
TEST_F(TakeThumbTest, AClickRevealsTheMovieAndADragCarriesItsFileUrl)
{
    const QString path = dir.file("Velmora/Manus/take one.mov");
    QList<QUrl> revealed;
    StudioTakeThumb cell(take(path, false, 1), cache, [&](const QUrl& url) { revealed << url; });
    cell.show();
    QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(70, 40));
    EXPECT_EQ(revealed, QList<QUrl> { QUrl::fromLocalFile(path) });

    // The caller owns the data here, as no drag takes it over.
    std::unique_ptr<QMimeData> data(TakeTile::mimeData(cell.take()));
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(path) });
    // Trimmed because each line of a URI list ends with a line break.
    EXPECT_EQ(QString::fromUtf8(data->data(QStringLiteral("text/uri-list"))).trimmed(),
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

} // namespace
} // namespace velmora::test
