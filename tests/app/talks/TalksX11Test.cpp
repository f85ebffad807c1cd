// ctest-labels: talks-x11
#include "app/shell/VelmoraProcess.h"

#include "PrompterCore/documents/TalkMarkdown.h"

#include "platform/clock/VirtualClock.h"

#include "support/MissingService.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The colour of the second slide's picture, found nowhere else on the screen.
const QColor pictureColour(0xE0, 0x10, 0xD0);

// A talk of three slides whose second shows a picture of one colour, stored in `velmora`'s home.
Talk seedTalk(const VelmoraProcess& velmora)
{
    VirtualClock clock;
    Talk talk = TalkMarkdown::parse(QStringLiteral("# Välkommen\n\n???\n\nHej.\n\n---\n\n"
                                                   "![](rosa.png)\n\n???\n\n- bild\n\n---\n\n"
                                                   "# Tack\n"),
        QStringLiteral("Tre slides"), clock);
    const QString assets
        = velmora.dataFile(QStringLiteral("talks/") + talk.id.toString(QUuid::WithoutBraces).toUpper());
    QDir().mkpath(assets);
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(pictureColour);
    picture.save(assets + QStringLiteral("/rosa.png"));
    writeAll(velmora.dataFile(QStringLiteral("talks.json")), QJsonDocument(QJsonArray { talk.toJson() }).toJson());
    return talk;
}

// The share of the screen's pixels within a few steps of `colour`.
double shareOf(const QImage& screen, const QColor& colour)
{
    qint64 near = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12)
                ++near;
        }
    }
    return double(near) / double(qint64(screen.width()) * screen.height());
}

// The program started with its talks window on the stage, in the stage's screenshot mode on the
// second slide: the window comes up titled by the talk, the screen is grabbed, and SIGTERM ends
// it through the orderly quit with the talks file as it was. Returns the grabbed screen.
QImage runOnTheStage(X11Session& x11, const std::function<bool(const QImage&)>& settled = {})
{
    VelmoraProcess velmora(x11);
    const Talk talk = seedTalk(velmora);
    velmora.setEnvironment(QStringLiteral("VELMORA_SCREENSHOT"), QStringLiteral("1"));
    velmora.setEnvironment(QStringLiteral("VELMORA_SCREENSHOT_SLIDE"), QStringLiteral("2"));
    velmora.start({ QStringLiteral("--talks"), QStringLiteral("--talk-record") });

    QStringList names;
    const bool shown = QTest::qWaitFor(
        [&] {
            names = velmora.windowNames();
            return !velmora.running() || names.contains(talk.title);
        },
        20000);
    EXPECT_TRUE(shown && velmora.running()) << velmora.output().toStdString() << names.join(u',').toStdString();
    if (!shown)
        return QImage();
    // The stage draws a moment after the window maps: the screen is grabbed until it shows what
    // the caller waits for.
    const QString out = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    QDir().mkpath(out);
    // Each test its own grab: the tests of this file may run side by side, and one read the
    // other's grab while it was being written.
    const QString path = out
        + QStringLiteral("/talks-x11-%1.png")
              .arg(QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name()));
    QTest::qWait(1500);
    bool grabbed = false;
    // Whether the screen settled is the caller's to judge from the last grab.
    [[maybe_unused]] const bool settledInTime = QTest::qWaitFor(
        [&] {
            grabbed = velmora.screenshot(path);
            return !grabbed || !settled || settled(QImage(path).convertToFormat(QImage::Format_RGB32));
        },
        20000);
    EXPECT_TRUE(grabbed);

    EXPECT_TRUE(velmora.terminate(20000)) << velmora.output().toStdString();
    const QJsonDocument stored = QJsonDocument::fromJson(readAll(velmora.dataFile(QStringLiteral("talks.json"))));
    EXPECT_TRUE(stored.isArray());
    EXPECT_EQ(stored.array().size(), 1);
    VirtualClock clock;
    const Result<Talk> read = Talk::fromJson(stored.array().at(0), clock);
    EXPECT_TRUE(read);
    if (read) {
        EXPECT_EQ(read.value().id, talk.id);
        EXPECT_EQ(read.value().title, talk.title);
        EXPECT_EQ(read.value().slides, talk.slides);
    }
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

TEST(TalksX11Test, OpensOnTheStageAndEndsCleanlyOnSigterm)
{
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());
    ASSERT_TRUE(QFileInfo::exists(VelmoraProcess::program())) << "build the velmora program first";
    const QImage screen = runOnTheStage(x11);
    EXPECT_FALSE(screen.isNull());
}

// The composed stage shows the chosen slide: the second slide's picture fills a good part of the
// screen.
TEST(TalksX11Test, TheStageShowsTheChosenSlide)
{
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());
    const auto showsThePicture = [](const QImage& screen) { return shareOf(screen, pictureColour) > 0.02; };
    const QImage screen = runOnTheStage(x11, showsThePicture);
    ASSERT_FALSE(screen.isNull());
    EXPECT_GT(shareOf(screen, pictureColour), 0.02);
}

} // namespace
