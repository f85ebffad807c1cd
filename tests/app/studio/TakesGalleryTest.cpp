// ctest-labels: gallery
#include "StudioScreenFixture.h"

#include "app/studio/StudioThumbImage.h"
#include "app/studio/TakeCard.h"
#include "app/studio/TakesGallery.h"
#include "app/theme/EmptyStateView.h"
#include "app/theme/ThemeText.h"

#include "PrompterCore/takes/TakeFolders.h"

#include <QFile>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

namespace velmora::test {
namespace {

// Checks the takes gallery against real movie files. seedTakes puts takes on disk, studioOf then
// makes a studio that lists them, and showGallery builds the widget on that studio and runs the
// events queued by showing it, so seeding has to come first. The tests read the cards back for
// labels, geometry and frames. Frames arrive later than the cards do, so a test that needs one
// waits for it through frameShown. The thumbnail source and the list of revealed URLs outlive the
// gallery and show how much it decoded and what a click asked for.
class TakesGalleryTest : public StudioScreenFixture {
protected:
    // Movies in the script's take folder before its studio is made, the first one newest; every
    // `subtitled` one has its subtitle file beside it.
    QStringList seedTakes(const QString& title, int count, const QSet<int>& subtitled = {})
    {
        const QString folder = TakeFolders::takesDirectory(library(), title);
        const QString first = folder + QStringLiteral("/Tagning 1.mov");
        // Only this movie is made from scratch and the others are copies of it, so all takes last
        // 1.2 s, which the cards show as 0:01.
        makeMovie(first, 1.2);
        QStringList paths;
        // A fixed time keeps the order and the year on the cards independent of the day the test
        // runs. At 10:00 UTC on 1 December, no time zone can move the date into another year.
        const QDateTime newest = QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            const QString path = folder + QStringLiteral("/Tagning %1.mov").arg(i + 1);
            if (i > 0) {
                EXPECT_TRUE(QFile::copy(first, path));
            }
            QFile file(path);
            // setFileTime needs an open file, and ReadWrite keeps the contents where WriteOnly
            // alone would truncate the movie.
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            // Files written moments apart could share a modification time and leave the order
            // open, so each take is dated a minute before the one ahead of it: the third gets
            // 09:58.
            EXPECT_TRUE(file.setFileTime(newest.addSecs(-60 * i), QFileDevice::FileModificationTime));
            file.close();
            if (subtitled.contains(i)) {
                // The subtitle file stays empty, since the SRT badge is expected from its presence
                // beside the movie.
                QFile srt(folder + QStringLiteral("/Tagning %1.srt").arg(i + 1));
                EXPECT_TRUE(srt.open(QIODevice::WriteOnly));
            }
            paths << path;
        }
        return paths;
    }

    std::unique_ptr<TakesGallery> showGallery(StudioModel& studio, QSize size)
    {
        // The callback notes the URL instead of opening anything. It captures the fixture, so the
        // gallery must be destroyed first, which the local unique_ptr in each test takes care of.
        auto gallery = std::make_unique<TakesGallery>(studio, thumbnails, [this](const QUrl& url) { revealed << url; });
        gallery->resize(size);
        gallery->show();
        // Handles the show and layout events already queued, so that visibility and card positions
        // can be read on return. Frames may still be on their way.
        QCoreApplication::processEvents();
        return gallery;
    }

    static bool frameShown(TakeCard& card)
    {
        // Keeps the event loop running while it waits, so a frame delivered through it can land.
        // The result is false if the card still has no frame after 30 s.
        return QTest::qWaitFor([&] { return !card.image()->image().isNull(); }, 30000);
    }
};

TEST_F(TakesGalleryTest, WithoutTakesOnlyTheEmptyStateIsShown)
{
    StudioModel& studio = studioOf(script("Tom", "one two"));
    auto gallery = showGallery(studio, QSize(600, 500));
    EXPECT_TRUE(gallery->emptyState()->isVisible());
    EXPECT_FALSE(gallery->scrollArea()->isVisible()) << "no header and no grid";
    EXPECT_TRUE(gallery->cards().isEmpty());
}

TEST_F(TakesGalleryTest, CardsShowFrameBadgesDurationNameAndDate)
{
    const QStringList paths = seedTakes("Kort", 3, { 0 });
    StudioModel& studio = studioOf(script("Kort", "one two"));
    ASSERT_EQ(studio.takes().size(), 3);
    // The last take's movie is deleted after it was listed.
    ASSERT_TRUE(QFile::remove(paths[2]));
    auto gallery = showGallery(studio, QSize(600, 700));

    EXPECT_EQ(gallery->countText()->text(), QStringLiteral("3 tagningar"));
    const QList<TakeCard*> cards = gallery->cards();
    ASSERT_EQ(cards.size(), 3);
    struct Expected {
        QString name;
        QString subtitles;
    };
    const Expected expected[] = { { "Tagning 1", "SRT" }, { "Tagning 2", "INGEN SRT" }, { "Tagning 3", "INGEN SRT" } };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards[i]->name(), expected[i].name) << "newest first";
        EXPECT_EQ(cards[i]->subtitleLabel(), expected[i].subtitles);
        // This holds for the third card too, whose movie was gone before the gallery was built, so
        // the duration must come from the listed take and not from the file.
        EXPECT_EQ(cards[i]->durationLabel(), QStringLiteral("0:01"));
        EXPECT_TRUE(cards[i]->dateText().contains(QStringLiteral("2026"))) << cards[i]->dateText().toStdString();
    }
    // Only the two cards whose movies still exist are waited for; the third would use up the whole
    // timeout.
    ASSERT_TRUE(frameShown(*cards[0]));
    ASSERT_TRUE(frameShown(*cards[1]));
    const QImage frame = cards[0]->image()->image();
    EXPECT_LE(frame.width(), 640);
    EXPECT_LE(frame.height(), 360);
    // Gives a late result for the deleted movie the chance to arrive before the third card is
    // checked for having none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(cards[2]->image()->image().isNull()) << "a deleted movie keeps the placeholder";
    EXPECT_FALSE(QFileInfo::exists(paths[2])) << "nothing is made in its place";
    // The frame fills the card's width at 16:9.
    EXPECT_EQ(cards[0]->image()->width(), cards[0]->width() - 2 * TakeCard::padding);
    // A width that 16 does not divide gives a fractional height, so one pixel of rounding is
    // allowed.
    EXPECT_NEAR(cards[0]->image()->height(), cards[0]->image()->width() * 9.0 / 16.0, 1);

    // A click reveals the movie; a drag carries its file URL.
    QTest::mouseClick(cards[1], Qt::LeftButton, {}, QPoint(30, 30));
    // The whole list is compared, so a click that revealed the movie twice would fail as well.
    EXPECT_EQ(revealed, QList<QUrl> { QUrl::fromLocalFile(paths[1]) });
    std::unique_ptr<QMimeData> data(TakeTile::mimeData(cards[1]->take()));
    // The formats are compared as a whole: a drop target is offered the file URL and no text or
    // image it might prefer.
    EXPECT_EQ(data->formats(), QStringList { QStringLiteral("text/uri-list") });
    EXPECT_EQ(data->urls(), QList<QUrl> { QUrl::fromLocalFile(paths[1]) });

    gallery->resize(720, 700);
    save(*gallery, QStringLiteral("takes-gallery-light"));
    gallery->setPalette(darkPalette());
    save(*gallery, QStringLiteral("takes-gallery-dark"));
}

TEST_F(TakesGalleryTest, ColumnsFollowTheWidth)
{
    seedTakes("Kolumner", 3);
    StudioModel& studio = studioOf(script("Kolumner", "one two"));
    struct Case {
        int width;
        int columns;
    };
    // One gallery is resized from case to case, so the rows also test laying out again: from two
    // columns to one, up to three, and back to one.
    const Case cases[] = { { 600, 2 }, { 500, 1 }, { 900, 3 }, { 240, 1 } };
    auto gallery = showGallery(studio, QSize(600, 600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(TakesGallery::columnsAt(c.width), c.columns);
        gallery->resize(c.width, 600);
        QCoreApplication::processEvents();
        const QList<TakeCard*> cards = gallery->cards();
        // Cards in the same column share their x, so the number of distinct left edges is the
        // number of columns in use.
        QSet<int> lefts;
        for (TakeCard* card : cards)
            lefts.insert(card->x());
        EXPECT_EQ(lefts.size(), qMin(c.columns, int(cards.size())));
        EXPECT_LE(cards[0]->width(), TakesGallery::maximumColumn);
        // The minimum width can be kept only where one minimum column fits between the margins; in
        // a narrower view the single card has to shrink.
        if (c.width >= 2 * TakesGallery::margin + TakesGallery::minimumColumn) {
            EXPECT_GE(cards[0]->width(), TakesGallery::minimumColumn);
        }
    }
}

TEST_F(TakesGalleryTest, OnlyCardsInViewDecodeTheirFrames)
{
    seedTakes("Lat", 12);
    StudioModel& studio = studioOf(script("Lat", "one two"));
    auto gallery = showGallery(studio, QSize(600, 500));
    const QList<TakeCard*> cards = gallery->cards();
    ASSERT_EQ(cards.size(), 12);
    ASSERT_TRUE(frameShown(*cards[0]));
    QCoreApplication::processEvents();
    // ColumnsFollowTheWidth expects two columns at a width of 600, so two rows make 4 cards.
    EXPECT_LE(thumbnails.decodeCount(), 4) << "two rows at most are in view";
    // Asks whether a frame was requested at all, because an empty image could also mean that
    // decoding is not done yet.
    EXPECT_FALSE(cards[11]->image()->requested());

    QScrollBar* bar = gallery->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(frameShown(*cards[11]));
    // The bar jumps straight to the end, so cards in the middle never come into view and their
    // frames stay undecoded.
    EXPECT_LT(thumbnails.decodeCount(), 12);
}

TEST_F(TakesGalleryTest, ANewTakeBecomesTheFirstCard)
{
    seedTakes("Ny", 1);
    StudioModel& studio = studioOf(script("Ny", "one two"));
    auto gallery = showGallery(studio, QSize(600, 500));
    ASSERT_EQ(gallery->cards().size(), 1);
    // Blocks until the start coroutine has finished, while events keep running, so that recording
    // begins on a started studio.
    QCoro::waitFor(studio.start());
    studio.startRecording();
    ASSERT_TRUE(studio.isRecording());
    studio.stopRecording();
    const QString movie = studio.takesDirectory() + QStringLiteral("/Ny tagning.mov");
    // The movie is in place before the signal announces it, so whoever handles the signal finds a
    // file to read.
    makeMovie(movie, 1.0);
    emit capture->recordingFinished(movie, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gallery->cards().size() == 2; }, 10000));
    EXPECT_EQ(gallery->cards().first()->take().url, QUrl::fromLocalFile(movie));
    EXPECT_EQ(gallery->countText()->text(), QStringLiteral("2 tagningar"));
}

} // namespace
} // namespace velmora::test
