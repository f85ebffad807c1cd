// ctest-labels: shell-x11
#include "VelmoraProcess.h"

#include "support/MissingService.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>

using namespace velmora::test;

namespace {

// The program as a user starts it, on an X server with a window manager: the main window and the
// floating prompter come up, and SIGTERM ends it through the orderly quit, which writes the
// scripts before the process ends.
TEST(AppX11Test, StartsWithItsWindowsAndEndsCleanlyOnSigterm)
{
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());
    ASSERT_TRUE(QFileInfo::exists(VelmoraProcess::program())) << "build the velmora program first";
    VelmoraProcess velmora(x11);
    velmora.start({ QStringLiteral("--overlay"), QStringLiteral("--autoplay") });

    QStringList names;
    const bool shown = QTest::qWaitFor(
        [&] {
            names = velmora.windowNames();
            return !velmora.running() || names.count(QStringLiteral("Velmora")) >= 2;
        },
        20000);
    ASSERT_TRUE(shown && velmora.running()) << velmora.output().toStdString();
    // The main window and the floating prompter panel, both titled by the application.
    EXPECT_GE(names.count(QStringLiteral("Velmora")), 2) << names.join(u',').toStdString();

    // The prompter scrolls a moment after the start; the screen shows both windows.
    QTest::qWait(2500);
    const QString out = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    QDir().mkpath(out);
    EXPECT_TRUE(velmora.screenshot(out + QStringLiteral("/app-x11.png")));

    EXPECT_TRUE(velmora.terminate(20000)) << velmora.output().toStdString();
    const QJsonDocument scripts = QJsonDocument::fromJson(readAll(velmora.dataFile(QStringLiteral("scripts.json"))));
    ASSERT_TRUE(scripts.isArray());
    EXPECT_FALSE(scripts.array().isEmpty()) << "the welcome script";
}

// Without a display the program says so in one line instead of aborting.
TEST(AppX11Test, WithoutADisplayTheProgramSaysWhatItNeeds)
{
    ASSERT_TRUE(QFileInfo::exists(VelmoraProcess::program()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(VelmoraProcess::program(), {});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(said.count(u'\n'), 1) << said.toStdString();
    EXPECT_THAT(said.toStdString(), testing::HasSubstr("needs a graphical session"));
}

} // namespace
