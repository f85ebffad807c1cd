// ctest-labels: slide-views
#include "app/talks/TalkComposedView.h"

#include "PrompterCore/documents/Talk.h"
#include "app/studio/CameraPreview.h"
#include "app/talks/CameraPlaceholder.h"
#include "app/talks/LiveCamera.h"
#include "app/talks/SlideCameraBinding.h"
#include "app/talks/SlidePalette.h"
#include "app/talks/SlideThumbnail.h"

#include "support/QtPrinters.h"
#include "support/ThemeGrab.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;
using namespace velmora::test;

namespace {

const QColor outsideColour(0xFF, 0x00, 0xFF);

Slide slideWith(SlideLayout layout, const QString& heading, SlidePrompt prompt = SlidePrompt::free())
{
    Slide slide;
    slide.id = QUuid::createUuid();
    slide.layout = layout;
    slide.heading = heading;
    slide.prompt = std::move(prompt);
    return slide;
}

// A composed view of a blank slide with placeholders for the camera, on a magenta window so
// that anything drawn outside the picture shows.
std::unique_ptr<TalkComposedView> composed(
    const CameraLayout& layout, QSize size, TalkComposedView::CircleDrag drag = {})
{
    auto view = std::make_unique<TalkComposedView>(
        SlideCanvas(slideWith(SlideLayout::Blank, {}), SlideTheme::Dark), layout,
        [](const QRect&, bool circle) -> QWidget* { return new CameraPlaceholder(circle); }, std::move(drag));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, outsideColour);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    view->resize(size);
    return view;
}

QColor at(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x), int(y));
}

void sendMouse(QWidget& target, QEvent::Type type, QPointF viewPoint, QWidget& view, Qt::MouseButtons buttons)
{
    const QPointF local = target.mapFrom(&view, viewPoint);
    QMouseEvent event(type, local, target.mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&target, &event);
}

} // namespace

// Where the picture, the slide and the camera go, and that nothing lands outside the picture.
TEST(TalkComposedViewTest, ComposesTheSlideAndTheCameraLikeTheFilm)
{
    struct Case {
        const char* name;
        QSize space;
        CameraLayout layout;
        QRectF picture;
        std::optional<QRect> slide;
        std::optional<QRect> camera;
        bool circle;
    };
    const Case cases[] = {
        { "fitted into a square", QSize(1000, 1000), CameraLayout::slideOnly(), QRectF(0, 218.75, 1000, 562.5),
            QRect(0, 0, 1000, 563), std::nullopt, false },
        { "circle over the slide", QSize(1600, 900), CameraLayout::circle(0.86, 0.78, 0.32), QRectF(0, 0, 1600, 900),
            QRect(0, 0, 1600, 900), QRect(1232, 558, 288, 288), true },
        { "third on the left", QSize(1600, 900), CameraLayout::thirds(CameraLayout::Side::Left),
            QRectF(0, 0, 1600, 900), QRect(533, 150, 1067, 600), QRect(0, 0, 533, 900), false },
        { "camera only", QSize(800, 450), CameraLayout::cameraOnly(), QRectF(0, 0, 800, 450), std::nullopt,
            QRect(0, 0, 800, 450), false },
    };
    const QColor background = SlidePalette::of(SlideTheme::Dark).background;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = composed(c.layout, c.space);
        EXPECT_EQ(view->pictureRect(), c.picture);
        const CameraLayout::Frame f = view->frame();
        EXPECT_EQ(f.slide, c.slide);
        EXPECT_EQ(f.camera, c.camera);
        EXPECT_EQ(f.cameraIsCircle, c.circle);
        const QImage image = grabImage(*view);
        if (c.picture.top() > 0) {
            EXPECT_EQ(at(image, 500, c.picture.top() - 2), outsideColour);
            EXPECT_EQ(at(image, 500, c.picture.bottom() + 2), outsideColour);
        }
        if (!c.camera) {
            EXPECT_EQ(view->cameraWidget(), nullptr);
            continue;
        }
        auto* placeholder = qobject_cast<CameraPlaceholder*>(view->cameraWidget());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->geometry(), c.camera->translated(c.picture.topLeft().toPoint()));
        EXPECT_EQ(placeholder->circle(), c.circle);
        // The camera's fill at its top edge, the slide (or the background) beyond its corner when
        // it is round.
        const QRect cam = *c.camera;
        EXPECT_LE(distance(at(image, cam.center().x(), cam.top() + 3), CameraPlaceholder::fill()), 2);
        const QColor corner = at(image, cam.left() + 3, cam.top() + 3);
        if (c.circle)
            EXPECT_LE(distance(corner, background), 2) << corner.name().toStdString();
        else
            EXPECT_LE(distance(corner, CameraPlaceholder::fill()), 2) << corner.name().toStdString();
        if (c.slide && c.layout.kind() == CameraLayout::Case::Thirds) {
            // Above the fitted slide beside the third: the theme's background.
            EXPECT_EQ(at(image, 1000, 50), background);
        }
    }
}

// The circle follows a drag only once the pointer has moved 10 points, and only with a handler.
TEST(TalkComposedViewTest, DraggingTheCircleReportsThePointerInThePicture)
{
    QList<std::pair<QPointF, QSizeF>> reports;
    auto view = composed(CameraLayout::defaultCircle(), QSize(800, 450), [&reports](QPointF location, QSizeF size) {
        reports.append({ location, size });
    });
    view->show();
    QWidget* handle = view->handle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->geometry(), view->frame().camera);
    EXPECT_EQ(handle->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_EQ(handle->toolTip(), QStringLiteral("Dra för att flytta dig"));
    // The handle lies over the camera content.
    EXPECT_EQ(view->childAt(view->frame().camera->center()), handle);

    const QPointF start = QRectF(*view->frame().camera).center();
    sendMouse(*handle, QEvent::MouseButtonPress, start, *view, Qt::LeftButton);
    sendMouse(*handle, QEvent::MouseMove, start + QPointF(-6, -6.5), *view, Qt::LeftButton);
    EXPECT_TRUE(reports.isEmpty()) << "a move of 8.8 points is not a drag yet";
    sendMouse(*handle, QEvent::MouseMove, QPointF(400, 225), *view, Qt::LeftButton);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last().first, QPointF(400, 225));
    EXPECT_EQ(reports.last().second, QSizeF(800, 450));
    sendMouse(*handle, QEvent::MouseButtonRelease, QPointF(400, 225), *view, Qt::NoButton);
    sendMouse(*handle, QEvent::MouseMove, QPointF(300, 200), *view, Qt::NoButton);
    EXPECT_EQ(reports.size(), 1) << "moves after the release are no drag";

    // A third has no handle even with a handler; without a handler a circle has none either.
    view->setCameraLayout(CameraLayout::thirds(CameraLayout::Side::Right));
    EXPECT_EQ(view->handle(), nullptr);
    auto still = composed(CameraLayout::defaultCircle(), QSize(800, 450));
    still->show();
    EXPECT_EQ(still->handle(), nullptr);
    EXPECT_EQ(still->findChild<QWidget*>(QStringLiteral("circleHandle")), nullptr);
    QWidget* camera = still->cameraWidget();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->testAttribute(Qt::WA_SetCursor));
    EXPECT_TRUE(camera->toolTip().isEmpty());
    // The placeholder takes no click: it reaches the picture beneath.
    EXPECT_EQ(still->childAt(still->frame().camera->center()), nullptr);
}

// The live camera styles the studio's preview: filled, round for a circle, and handed back.
TEST(TalkComposedViewTest, LiveCameraRoundsTheStudioPreview)
{
    auto preview = std::make_unique<CameraPreview>();
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    {
        LiveCamera live(*preview, true, 288);
        live.resize(288, 288);
        EXPECT_EQ(preview->parentWidget(), &live);
        EXPECT_EQ(preview->cornerRadius(), 144);
        EXPECT_TRUE(preview->fills());
        QSignalSpy shown(preview.get(), &CameraPreview::frameShown);
        preview->frameSink()(red);
        ASSERT_TRUE(shown.wait(5000));
        const QImage image = grabImage(live);
        EXPECT_EQ(at(image, 144, 144), QColor(Qt::red));
        // Cropped to fill: the top and bottom of a 4:3 frame are cut, never letterboxed.
        EXPECT_EQ(at(image, 144, 2), QColor(Qt::red));
        EXPECT_NE(at(image, 3, 3), QColor(Qt::red)) << "the corner lies outside the circle";
        // The edge of the circle is smooth: along the diagonal, pixels between the outside and red.
        const QColor outside = at(image, 3, 3);
        int blended = 0;
        for (int d = 3; d < 144; ++d) {
            const QColor pixel = at(image, d, d);
            if (pixel != outside && pixel != QColor(Qt::red))
                ++blended;
        }
        EXPECT_GE(blended, 1);
        live.setCamera(false, 288);
        EXPECT_EQ(preview->cornerRadius(), 0);
        EXPECT_EQ(at(grabImage(live), 1, 1), QColor(Qt::red));
    }
    // The preview outlives the stage's wrapper: it is the studio's.
    EXPECT_EQ(preview->parentWidget(), nullptr);
}

namespace {

// A talk of six slides whose thumbnails write their cameras into it.
struct Grid {
    explicit Grid(CameraLayout talkCamera)
    {
        talk.id = QUuid::createUuid();
        talk.camera = talkCamera;
        talk.theme = SlideTheme::Warm;
        talk.slides = { slideWith(SlideLayout::Title, QStringLiteral("Välkommen"), SlidePrompt::script("Hej")),
            slideWith(SlideLayout::Bullets, QStringLiteral("Tre saker"), SlidePrompt::keywords({ "ett", "två" })),
            slideWith(SlideLayout::Quote, QStringLiteral("Ett citat")),
            slideWith(SlideLayout::Statement, QStringLiteral("Kort och gott"), SlidePrompt::script("Så")),
            slideWith(SlideLayout::Blank, {}), slideWith(SlideLayout::Image, QStringLiteral("Bilden")) };
        talk.slides[1].points = { QStringLiteral("Först"), QStringLiteral("Sedan"), QStringLiteral("Sist") };
        for (int i = 0; i < talk.slides.size(); ++i) {
            bindings.push_back(std::make_unique<SlideCameraBinding>([this, i] { return talk.slides[i].camera; },
                [this, i](const std::optional<CameraLayout>& layout) { talk.slides[i].camera = layout; }));
            thumbnails.push_back(std::make_unique<SlideThumbnail>(
                i, SlideCanvas(talk.slides[i], talk.theme), *bindings.back(), talk.camera));
            thumbnails.back()->resize(320, 230);
            thumbnails.back()->show();
        }
    }

    void choose(int slide, const QString& item)
    {
        for (QAction* action : thumbnails[slide]->cameraMenu().actions()) {
            if (action->text() == item) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << item.toStdString();
    }

    Talk talk;
    std::vector<std::unique_ptr<SlideCameraBinding>> bindings;
    std::vector<std::unique_ptr<SlideThumbnail>> thumbnails;
};

const QString plainSymbol = QStringLiteral("person.crop.circle");
const QString badgeSymbol = QStringLiteral("person.crop.circle.badge.checkmark");

} // namespace

// What a thumbnail shows of a slide that follows the talk, and what its camera menu writes.
TEST(SlideThumbnailTest, CameraMenuGivesOneSlideItsOwnLayout)
{
    Grid grid(CameraLayout::thirds(CameraLayout::Side::Right));
    SlideThumbnail& first = *grid.thumbnails[0];
    EXPECT_EQ(first.cameraSymbol(), plainSymbol);
    EXPECT_EQ(first.cameraButton().toolTip(), QStringLiteral("Var du syns på den här sliden"));
    QStringList items;
    for (QAction* action : first.cameraMenu().actions())
        items << (action->isSeparator() ? QStringLiteral("--") : action->text());
    EXPECT_EQ(items,
        QStringList(
            { "Som föredraget", "--", "Du i en cirkel", "Du ⅓ vänster", "Du ⅓ höger", "Bara du", "Bara slide" }));

    // The placeholder stands in the right third, a rectangle with its figure inset 18, down 12.
    TalkComposedView& picture = first.picture();
    auto* placeholder = qobject_cast<CameraPlaceholder*>(picture.cameraWidget());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->circle());
    EXPECT_EQ(placeholder->geometry().right(), qRound(picture.pictureRect().right()) - 1);
    EXPECT_EQ(CameraPlaceholder::figureRect(QRectF(0, 0, 100, 180), false), QRectF(18, 30, 64, 144));
    EXPECT_EQ(CameraPlaceholder::figureRect(QRectF(0, 0, 100, 100), true), QRectF(10, 16, 80, 80));

    grid.choose(0, QStringLiteral("Du ⅓ vänster"));
    EXPECT_EQ(grid.talk.slides[0].camera, CameraLayout::thirds(CameraLayout::Side::Left));
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(grid.talk.slides[i].camera, std::nullopt) << i;
    EXPECT_EQ(first.cameraSymbol(), badgeSymbol);
    EXPECT_EQ(grid.thumbnails[1]->cameraSymbol(), plainSymbol);
    EXPECT_EQ(picture.cameraLayout(), CameraLayout::thirds(CameraLayout::Side::Left));
    EXPECT_EQ(picture.cameraWidget()->geometry().left(), qRound(picture.pictureRect().left()));

    // The talk's own placement chosen is still the slide's own; only "Som föredraget" undoes it.
    grid.choose(1, QStringLiteral("Du ⅓ höger"));
    EXPECT_EQ(grid.talk.slides[1].camera, CameraLayout::thirds(CameraLayout::Side::Right));
    EXPECT_EQ(grid.thumbnails[1]->cameraSymbol(), badgeSymbol);
    grid.choose(1, QStringLiteral("Som föredraget"));
    EXPECT_EQ(grid.talk.slides[1].camera, std::nullopt);
    EXPECT_EQ(grid.thumbnails[1]->cameraSymbol(), plainSymbol);

    // Number and prompt kind.
    EXPECT_EQ(grid.thumbnails[2]->numberText(), QStringLiteral("3"));
    EXPECT_EQ(grid.thumbnails[0]->promptText(), QStringLiteral("Manus"));
    EXPECT_EQ(grid.thumbnails[1]->promptText(), QStringLiteral("Stödord"));
    EXPECT_EQ(grid.thumbnails[2]->promptText(), QStringLiteral("Fritt"));
}

// Each placement as a thumbnail draws it: the circle kept from the talk, no placeholder for the
// slide alone, the whole picture for the camera alone.
TEST(SlideThumbnailTest, PlacementsShowThePlaceholderWhereThePresenterGoes)
{
    Grid grid(CameraLayout::circle(0.2, 0.3, 0.5));
    SlideThumbnail& thumb = *grid.thumbnails[0];
    thumb.show();
    TalkComposedView& picture = thumb.picture();

    grid.choose(0, QStringLiteral("Du i en cirkel"));
    EXPECT_EQ(grid.talk.slides[0].camera, CameraLayout::circle(0.2, 0.3, 0.5));
    auto* round = qobject_cast<CameraPlaceholder*>(picture.cameraWidget());
    ASSERT_NE(round, nullptr);
    EXPECT_TRUE(round->circle());
    EXPECT_EQ(picture.handle(), nullptr) << "a thumbnail's circle cannot be dragged";
    // Clicks on the placeholder reach the picture.
    EXPECT_EQ(picture.childAt(round->geometry().center()), nullptr);

    grid.choose(0, QStringLiteral("Bara slide"));
    EXPECT_EQ(picture.cameraWidget(), nullptr);
    const QImage slideOnly = grabImage(picture);

    grid.choose(0, QStringLiteral("Bara du"));
    auto* whole = qobject_cast<CameraPlaceholder*>(picture.cameraWidget());
    ASSERT_NE(whole, nullptr);
    EXPECT_FALSE(whole->circle());
    EXPECT_EQ(QRectF(whole->geometry()), picture.pictureRect());
    const QImage cameraOnly = grabImage(picture);
    const QRectF p = picture.pictureRect();
    // Grey across the picture (inside its rounded corners), the figure in the middle lighter.
    const QColor grey = CameraPlaceholder::fill();
    EXPECT_LE(distance(at(cameraOnly, p.left() + 12, p.center().y()), grey), 2);
    EXPECT_LE(distance(at(cameraOnly, p.right() - 12, p.top() + 12), grey), 2);
    EXPECT_GT(at(cameraOnly, p.center().x(), p.center().y()).red(), grey.red() + 40);
    EXPECT_GT(distance(at(slideOnly, p.left() + 12, p.center().y()), grey), 20);
}

// Six thumbnails in the editor's grid, saved for a person to judge.
TEST(SlideThumbnailTest, GridOfSixIsSavedForReview)
{
    // The window goes last: the grid's thumbnails leave it before it is deleted.
    QWidget window;
    Grid grid(CameraLayout::defaultCircle());
    grid.choose(1, QStringLiteral("Du ⅓ vänster"));
    grid.choose(3, QStringLiteral("Bara du"));
    grid.choose(4, QStringLiteral("Bara slide"));
    grid.choose(5, QStringLiteral("Du ⅓ höger"));
    window.setPalette(darkPalette());
    window.setAutoFillBackground(true);
    auto* layout = new QGridLayout(&window);
    layout->setSpacing(16);
    layout->setContentsMargins(16, 16, 16, 16);
    for (int i = 0; i < 6; ++i) {
        grid.thumbnails[i]->setParent(&window);
        layout->addWidget(grid.thumbnails[i].get(), i / 3, i % 3);
        grid.thumbnails[i]->show();
    }
    window.resize(3 * 260 + 4 * 16, 2 * 190 + 3 * 16);
    window.show();
    const QImage image = grabImage(window);
    const QString folder = QStringLiteral(VELMORA_TEST_OUTPUT_DIR "/slide-views");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(image.save(folder + QStringLiteral("/thumbnail-grid.png")));
    // Every cell shows its number under its picture.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid.thumbnails[i]->numberText(), QString::number(i + 1));
}
