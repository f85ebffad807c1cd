// ctest-labels: capture
#include "StudioFixture.h"

#include "app/studio/CameraPreview.h"
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>

#include <thread>

namespace velmora::test {
namespace {

// A 320 × 180 camera picture: red on the left half, blue on the right.
QImage halves()
{
    // A new QImage holds uninitialised pixels; the two rectangles, 160 wide each, cover all 320
    // columns, so none of them is left undefined.
    QImage frame(320, 180, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.fillRect(0, 0, 160, 180, Qt::red);
    painter.fillRect(160, 0, 160, 180, Qt::blue);
    return frame;
}

// Renders the widget into an image and also writes it to the test output folder for viewing. The
// checks use the returned image, not the file.
QImage grabSaved(QWidget& view, const QString& name)
{
    const QImage image = view.grab().toImage();
    QDir().mkpath(QStringLiteral(VELMORA_TEST_OUTPUT_DIR));
    image.save(QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/") + name);
    return image;
}

class CameraPreviewTest : public StudioFixture { };

TEST_F(CameraPreviewTest, ShowsTheNewestFrameWholeOnBlackMirroredWhenAsked)
{
    struct Case {
        const char* name;
        bool mirrored;
        QColor left, right;
    };
    const Case cases[] = {
        { "as the camera sees it", false, Qt::red, Qt::blue },
        { "mirrored", true, Qt::blue, Qt::red },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new studio for each case, so the view starts without a frame and the check for black
        // holds in the second case too.
        auto studio = makeStudio(makeScript(5));
        studio->setMirrorPreview(c.mirrored);
        CameraPreview& view = studio->previewView();
        EXPECT_EQ(&studio->previewView(), &view);
        view.resize(400, 400);
        // Before any frame: black.
        EXPECT_EQ(view.grab().toImage().pixelColor(200, 200), QColor(Qt::black));

        // The spy is connected before the first frame is sent, so no signal can be missed.
        QSignalSpy shown(&view, &CameraPreview::frameShown);
        ASSERT_TRUE(capture->sink);
        // Frames arrive on a thread other than the one that owns the widget. This thread blocks in
        // join() meanwhile, so all three are handed over before it handles events; one frameShown
        // is then enough.
        std::thread camera([sink = capture->sink] {
            for (int i = 0; i < 3; ++i)
                sink(halves());
        });
        camera.join();
        ASSERT_TRUE(shown.wait(10000));
        const QImage image
            = grabSaved(view, QStringLiteral("camera-preview-%1.png").arg(c.mirrored ? "mirrored" : "plain"));
        // 320 × 180 fitted into 400 × 400: 400 × 225, with black bands above and below.
        EXPECT_EQ(image.pixelColor(200, 40), QColor(Qt::black));
        // Each band is (400 − 225) / 2 = 87.5 high, so y 40 and 360 fall in the bands and y 200 in
        // the picture.
        EXPECT_EQ(image.pixelColor(200, 360), QColor(Qt::black));
        EXPECT_EQ(image.pixelColor(100, 200), c.left);
        EXPECT_EQ(image.pixelColor(300, 200), c.right);

        // Turning the mirroring over turns the picture over.
        studio->setMirrorPreview(!c.mirrored);
        // No new frame is sent: the one already held must be redrawn the other way round.
        EXPECT_EQ(view.grab().toImage().pixelColor(100, 200), c.right);
    }
}

TEST_F(CameraPreviewTest, ShowsThePicturesOfTheSyntheticCamera)
{
    FfmpegCaptureEngine::Options options;
    options.highSize = QSize(320, 240);
    FfmpegCaptureEngine engine(std::make_unique<SyntheticCaptureDevices>(), options);
    CameraPreview view;
    view.resize(320, 320);
    // Sink and spy are in place before the engine runs, so the first frame counts.
    engine.setFrameSink(view.frameSink());
    QSignalSpy shown(&view, &CameraPreview::frameShown);
    ASSERT_TRUE(await(engine.setCamera(QString::fromLatin1(SyntheticCaptureDevices::cameraID))));
    ASSERT_TRUE(await(engine.setRunning(true)));
    ASSERT_TRUE(shown.wait(10000));
    EXPECT_EQ(view.frame().size(), QSize(320, 240));
    const QImage image = grabSaved(view, QStringLiteral("camera-preview-synthetic.png"));
    // 4:3 in a square: bands of 40 above and below, a picture between.
    EXPECT_EQ(image.pixelColor(160, 20), QColor(Qt::black));
    int lit = 0;
    int all = 0;
    // Samples 40 columns by 29 rows, 1160 points, all inside the picture's rows 40 to 279. More
    // than 580 must differ from black, which leaves room for dark parts.
    for (int y = 44; y < 276; y += 8) {
        for (int x = 4; x < 320; x += 8, ++all)
            lit += image.pixelColor(x, y) != QColor(Qt::black) ? 1 : 0;
    }
    EXPECT_GT(lit, all / 2);
    // The view is declared after the engine and so destroyed first; the engine is stopped while
    // its frame sink's view still exists.
    await(engine.setRunning(false));
}

} // namespace
} // namespace velmora::test
