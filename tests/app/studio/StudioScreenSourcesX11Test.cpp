// ctest-labels: studio-x11
#include "StudioFixture.h"

#include "X11TestWindows.h"
#include "platform/screens/X11ShareableContent.h"
#include "support/MissingService.h"
#include "support/X11Session.h"

#include <QCoreApplication>
#include <QTest>

// The studio's screen sources read from a real X server: the test starts its own Xvfb and openbox,
// opens windows of other programs (and one of its own process) on it through a connection of its
// own, and lets the studio list what a scene take could record.

namespace velmora::test {
namespace {

class StudioScreenSourcesX11Test : public StudioFixture {
protected:
    // Lists the sources again until `done` holds (the window manager takes windows in and lets
    // them go on its own time).
    template<typename Done> bool refreshUntil(StudioModel& studio, Done done)
    {
        return QTest::qWaitFor(
            [&] {
                await(studio.refreshScreenSources());
                return done();
            },
            10000);
    }

    static QStringList labels(const StudioModel& studio)
    {
        QStringList list;
        for (const StudioScreenSource& source : studio.screenSources())
            list << source.label;
        return list;
    }
};

TEST_F(StudioScreenSourcesX11Test, ListsTheDisplayAndLargeForeignWindowsAndRepairsTheSelection)
{
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());
    TestWindows windows(x11.display());
    ASSERT_TRUE(windows.connected());

    // The whole desktop is one display.
    const ScreenContentResult read = X11ShareableContent::read(x11.display().toLocal8Bit());
    ASSERT_TRUE(read) << read.detail().toStdString();
    ASSERT_EQ(read->displays.size(), 1);
    EXPECT_EQ(read->displays.first().frame, QRect(0, 0, 1728, 1117));

    ASSERT_TRUE(windows.awaitManager());
    const qint64 other = 4242;
    windows.open({ 400, 300 }, "Exactly the limit", "Tiny", other);
    const xcb_window_t notes = windows.open({ 401, 301 }, "Anteckningar", "Editor", other);
    // A title that is not valid UTF-8: each broken byte shows as a replacement character.
    const xcb_window_t broken = windows.open({ 640, 480 }, "Caf\xC3 \xFFmeny", "Browser", other);
    windows.open({ 800, 600 }, "Studio", "Velmora", QCoreApplication::applicationPid());

    X11ShareableContent desktop(x11.display().toLocal8Bit());
    auto studio = makeStudio(makeScript(6), &desktop);
    ASSERT_TRUE(refreshUntil(*studio, [&] { return studio->screenSources().size() >= 3; }));
    EXPECT_EQ(labels(*studio),
        (QStringList { QStringLiteral("Hela skärmen"), QStringLiteral("Editor: Anteckningar"),
            QStringLiteral("Browser: Caf\uFFFD \uFFFDmeny") }));
    const QList<StudioScreenSource> sources = studio->screenSources();
    EXPECT_TRUE(sources[0].id.startsWith(QStringLiteral("display-"))) << sources[0].id.toStdString();
    EXPECT_EQ(sources[1].id, QStringLiteral("window-%1").arg(notes));
    EXPECT_EQ(sources[1].windowID, notes);
    EXPECT_EQ(sources[2].windowID, broken);
    EXPECT_EQ(studio->selectedScreenSourceID(), sources[0].id);

    // A chosen window that stays listed stays chosen; one that closes gives way to the display.
    studio->setSelectedScreenSourceID(sources[2].id);
    windows.close(notes);
    ASSERT_TRUE(refreshUntil(*studio, [&] { return studio->screenSources().size() == 2; }));
    EXPECT_EQ(studio->selectedScreenSourceID(), sources[2].id);
    windows.close(broken);
    ASSERT_TRUE(refreshUntil(*studio, [&] { return studio->screenSources().size() == 1; }));
    EXPECT_EQ(studio->selectedScreenSourceID(), sources[0].id);
    EXPECT_EQ(studio->statusMessage(), std::nullopt);
}

TEST_F(StudioScreenSourcesX11Test, WithoutAnXServerScreenRecordingIsNotAvailable)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const ScreenContentResult read = X11ShareableContent::read({});
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.failure().kind, ScreenContentError::Unavailable);
    EXPECT_EQ(read.failure().userText, QStringLiteral("Skärminspelning är inte tillgänglig på det här skrivbordet."));
}

} // namespace
} // namespace velmora::test
