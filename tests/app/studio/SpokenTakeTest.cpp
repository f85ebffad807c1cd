// ctest-labels: take-e2e
#include "app/prompter/PrompterModel.h"
#include "app/shell/SpeechWiring.h"
#include "app/studio/StudioModel.h"

#include "FakeScreenContent.h"
#include "PrompterCore/exports/SubtitleExporter.h"
#include "PrompterCore/pace/PaceProfile.h"
#include "platform/capture/FfmpegCaptureEngine.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/capture/SystemCaptureDevices.h"
#include "platform/clock/SystemClock.h"
#include "platform/media/FfmpegMediaEngine.h"
#include "platform/settings/Settings.h"
#include "support/Await.h"
#include "support/Ffmpeg.h"
#include "support/MissingService.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "tests/PrompterCore/speech/FollowedReading.h"
#include "tests/platform/audio/PipeSpeaker.h"
#include "tests/platform/audio/VirtualMicrophone.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace velmora::test {
namespace {

struct SrtCue {
    double start = 0;
    double end = 0;
    QString text;
};

double srtSeconds(const QRegularExpressionMatch& match, int first)
{
    return match.captured(first).toInt() * 3600.0 + match.captured(first + 1).toInt() * 60.0
        + match.captured(first + 2).toInt() + match.captured(first + 3).toInt() / 1000.0;
}

// The cues of SRT text, read independently of the exporter; a block that is not a cue is left
// out (and then missing from the comparison).
QList<SrtCue> readSrt(const QString& text)
{
    static const QRegularExpression timing(
        QStringLiteral(R"(^(\d\d):(\d\d):(\d\d),(\d\d\d) --> (\d\d):(\d\d):(\d\d),(\d\d\d)$)"));
    QList<SrtCue> cues;
    for (const QString& block : text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        QStringList lines = block.split(u'\n', Qt::SkipEmptyParts);
        if (lines.size() < 3)
            continue;
        const QRegularExpressionMatch match = timing.match(lines.at(1));
        if (!match.hasMatch())
            continue;
        cues.append(SrtCue { srtSeconds(match, 1), srtSeconds(match, 5), lines.mid(2).join(u'\n') });
    }
    return cues;
}

// A take recorded on the synthetic camera while a reader speaks the script into the studio's
// microphone (a PulseAudio pipe source of the test's own), followed by the real recogniser: the
// subtitles written beside the movie are the script's chunks in order, timed within the take and
// after the reading began, and the movie's sound is the reading.
TEST(SpokenTakeTest, ATakeOfASpokenScriptCarriesTheSpeechAndSubtitlesInTheScriptsOrder)
{
    VirtualMicrophone microphone;
    if (const std::optional<QString> problem = microphone.start())
        VELMORA_SKIP_WITHOUT_SERVICE("no virtual microphone: " + problem->toStdString());
    QString error;
    const std::optional<QAudioBuffer> audio = speech::spokenReading(&error);
    ASSERT_TRUE(audio) << error.toStdString();
    const double spokenSeconds = double(audio->frameCount()) / audio->format().sampleRate();
    const Script script { QUuid::createUuid(), QStringLiteral("Hamnpromenad"), speech::readingText(),
        QStringLiteral("en-US"), {}, {} };

    // The pipe source gives sound only while it is written: the microphone hears silence from
    // the start, and the reading once the take and the listening have begun.
    constexpr double leadIn = 12;
    QByteArray sound(qsizetype(leadIn * 16000) * 2, '\0');
    sound.append(audio->constData<char>(), audio->byteCount());
    PipeSpeaker speaker(microphone.pipe(), sound, 600);
    const auto speakingSince = std::chrono::steady_clock::now();
    speaker.play([] {});

    TempDir dir;
    Settings settings(dir.file(QStringLiteral("settings.ini")));
    PaceProfile paces(QUrl::fromLocalFile(dir.file(QLatin1String(PaceProfile::fileName))));
    // Real time: the reader talks at its own pace.
    SystemClock clock;
    FfmpegMediaEngine media;
    FakeScreenContent screens;
    FfmpegCaptureEngine::Options options;
    options.highSize = QSize(320, 240);
    options.x264Preset = QStringLiteral("ultrafast");
    StudioModel studio(script,
        StudioModel::Environment {
            [&](const Script& s) {
                return std::make_unique<PrompterModel>(
                    s, PrompterModel::Environment { SpeechWiring::services(clock), settings, clock, paces });
            },
            std::make_unique<FfmpegCaptureEngine>(std::make_unique<SystemCaptureDevices>(true), options), media, clock,
            dir.file(QStringLiteral("Velmora")), screens });
    studio.prompter().setMode(PromptMode::Voice);
    studio.setAutoStopDelay(0);
    await(studio.start());
    studio.setSelectedDeviceID(QString::fromLatin1(SyntheticCaptureDevices::cameraID));
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio.cameraReady(); }, 20000))
        << studio.statusMessage().value_or(QString()).toStdString();
    ASSERT_EQ(studio.selectedMicrophoneID(), QStringLiteral("vmic"));
    QSignalSpy saved(&studio, &StudioModel::takeSaved);

    studio.startRecording();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return studio.prompter().listeningState() == PrompterListeningState::Listening; }, 30000))
        << studio.prompter().statusMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(studio.isRecording());

    // Where the reading begins on the take's clock.
    const double sinceSpeaking
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - speakingSince).count();
    ASSERT_LT(sinceSpeaking, leadIn - 1) << "the take and the listening began too late";
    const double readingStart = studio.recordedSeconds() + leadIn - sinceSpeaking;
    const double readingEnd = readingStart + spokenSeconds;
    ASSERT_TRUE(QTest::qWaitFor([&] { return studio.recordedSeconds() >= readingEnd + 3; }, 240000));
    ASSERT_FALSE(speaker.failed()) << "the pipe could not be written";
    studio.stopRecording();
    ASSERT_TRUE(saved.count() == 1 || saved.wait(60000));

    const Take take = studio.takes().first();
    const QString movie = take.url.toLocalFile();
    ASSERT_TRUE(take.srtURL) << "the reader was not followed";
    QFile srtFile(take.srtURL->toLocalFile());
    ASSERT_TRUE(srtFile.open(QIODevice::ReadOnly));
    const QList<SrtCue> cues = readSrt(QString::fromUtf8(srtFile.readAll()));
    const double movieSeconds = ffprobe(movie).value("format").toObject().value("duration").toString().toDouble();
    ASSERT_GT(movieSeconds, readingEnd);

    // Every cue is a chunk of the script, later in it than the one before.
    const TokenizedScript& tokens = studio.prompter().tokenized();
    QStringList chunks;
    for (const SubtitleExporter::TokenRun& run :
        SubtitleExporter::chunkTokens(tokens, 2 * qsizetype(StudioModel::subtitleLineLength)))
        chunks << SubtitleExporter::cueText(tokens, run, StudioModel::subtitleLineLength);
    qsizetype chunk = -1;
    double previousStart = -1;
    for (const SrtCue& cue : cues) {
        const qsizetype found = chunks.indexOf(cue.text, chunk + 1);
        EXPECT_GT(found, chunk) << "not the next chunk of the script: " << cue.text.toStdString();
        if (found > chunk)
            chunk = found;
        // Timed on the take's clock, while the reader read (the recogniser lags a little).
        EXPECT_GT(cue.start, previousStart) << cue.text.toStdString();
        EXPECT_GE(cue.start, readingStart - 0.5) << cue.text.toStdString();
        EXPECT_LE(cue.start, cue.end) << cue.text.toStdString();
        EXPECT_LE(cue.end, movieSeconds) << cue.text.toStdString();
        previousStart = cue.start;
    }
    std::printf("%lld cues of %lld chunks; the take is %.1f s, the reading %.1f s from %.1f s\n",
        static_cast<long long>(cues.size()), static_cast<long long>(chunks.size()), movieSeconds, spokenSeconds,
        readingStart);
    EXPECT_GE(double(cues.size()), 0.8 * double(chunks.size()));

    // The sound is the reading: loud while it is read, silent after it.
    const std::optional<double> reading = soundLevel(movie, readingStart, spokenSeconds);
    const std::optional<double> after = soundLevel(movie, readingEnd + 1);
    ASSERT_TRUE(reading && after);
    std::printf("sound: %.1f dB while read, %.1f dB after\n", *reading, *after);
    EXPECT_GT(*reading, -35.0);
    EXPECT_LT(*after, -60.0);
}

} // namespace
} // namespace velmora::test
