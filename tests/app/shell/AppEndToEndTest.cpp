// ctest-labels: app-e2e
#include "VelmoraProcess.h"

#include "PrompterCore/documents/Script.h"
#include "support/MissingService.h"
#include "tests/PrompterCore/speech/FollowedReading.h"
#include "tests/platform/audio/PipeSpeaker.h"
#include "tests/platform/audio/VirtualMicrophone.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// Whole use: the program on an X server with a PulseAudio of its own whose default microphone
// is a pipe. A reader speaks the one English script into it at the pace of real time; the
// floating prompter, opened and started by the launch flags in voice mode, follows to the end,
// and the pace it measured is in "pace.json" once the program has ended.
TEST(AppEndToEndTest, AScriptSpokenIntoTheMicrophoneIsFollowedAndItsPaceLearned)
{
    VirtualMicrophone microphone;
    if (const std::optional<QString> problem = microphone.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no virtual microphone: " + problem->toStdString());
    X11Session x11;
    if (!x11.start())
        VELMORA_SKIP_WITHOUT_SERVICE(x11.failure().toStdString());
    ASSERT_TRUE(QFileInfo::exists(VelmoraProcess::program())) << "build the velmora program first";

    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenReading(&error);
    ASSERT_TRUE(audio) << error.toStdString();
    const QString text = speech::readingText();
    const double spokenSeconds = double(audio->frameCount()) / audio->format().sampleRate();
    const double spokenWPM = double(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size())
        / spokenSeconds * 60.0;

    // One English script, and the prompter's record in voice mode.
    VelmoraProcess velmora(x11);
    const QDateTime created(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
    const Script script { QUuid::createUuid(), QStringLiteral("Harbour walk"), text, QStringLiteral("en-US"), created,
        created };
    writeAll(velmora.dataFile(QStringLiteral("scripts.json")), QJsonDocument(QJsonArray { script.toJson() }).toJson());
    {
        QSettings settings(velmora.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("prompterPlayback.v1"), QStringLiteral(R"({"mode":"voice","wpm":140})"));
    }

    velmora.start({ QStringLiteral("--overlay"), QStringLiteral("--autoplay") });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !velmora.running() || velmora.windowNames().count(QStringLiteral("Velmora")) >= 2; }, 20000))
        << velmora.output().toStdString();
    ASSERT_TRUE(velmora.running()) << velmora.output().toStdString();
    // Listening begins a second after the start.
    QTest::qWait(3000);

    const QString out = QStringLiteral(VELMORA_TEST_OUTPUT_DIR);
    QDir().mkpath(out);
    QEventLoop loop;
    PipeSpeaker speaker(microphone.pipe(), QByteArray(audio->constData<char>(), audio->byteCount()), 3);
    speaker.play([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    QTimer::singleShot(
        int(spokenSeconds * 500), [&] { velmora.screenshot(out + QStringLiteral("/app-e2e-middle.png")); });
    loop.exec();
    ASSERT_FALSE(speaker.failed()) << "the pipe could not be written";
    QTest::qWait(1500);
    const QString end = out + QStringLiteral("/app-e2e-end.png");
    EXPECT_TRUE(velmora.screenshot(end));
    const QImage middle(out + QStringLiteral("/app-e2e-middle.png"));
    const QImage last(end);
    EXPECT_FALSE(middle.isNull());
    EXPECT_NE(middle, last) << "the text moved on";

    ASSERT_TRUE(velmora.terminate(20000)) << velmora.output().toStdString();
    const QJsonObject paces = QJsonDocument::fromJson(readAll(velmora.dataFile(QStringLiteral("pace.json")))).object();
    ASSERT_TRUE(paces.contains(QStringLiteral("en")))
        << readAll(velmora.dataFile(QStringLiteral("pace.json"))).toStdString() << velmora.output().toStdString();
    const double pace = paces.value(QStringLiteral("en")).toDouble();
    std::printf("spoken at %.0f words a minute; learned %.0f\n", spokenWPM, pace);
    EXPECT_NEAR(pace, spokenWPM, 0.3 * spokenWPM);
}

} // namespace
