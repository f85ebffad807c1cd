// ctest-labels: capture
#include "StudioFixture.h"

#include <QSignalSpy>

namespace velmora::test {
namespace {

using Calls = QStringList;

// Drives a studio on a fake capture back end through devices that appear, vanish, refuse or fail,
// and compares what the studio then shows with the calls it made. A test edits the fake's lists or
// failure switches first and then sets off the reaction, by emitting a back-end signal, selecting
// a device or starting the studio. Calls are compared as ordered lists; takeCalls() also empties
// the list, so the calls of earlier steps must be taken before the step being measured.
const CaptureDevice cam1 { "cam-1", "Kamera 1", false };
const CaptureDevice cam2 { "cam-2", "Kamera 2", false };
const CaptureDevice mic1 { "mic-1", "Mikrofon 1", false };
const CaptureDevice mic2 { "mic-2", "Mikrofon 2", false };

class StudioDevicesTest : public StudioFixture {
protected:
    // A set-up, running studio with these devices; the calls of the set-up are forgotten.
    std::unique_ptr<StudioModel> running(QList<CaptureDevice> cameras, QList<CaptureDevice> microphones)
    {
        // The studio comes first because makeStudio() points `capture` at the new back end. The
        // lists must then be filled before start(), which makes its choice from them.
        auto studio = makeStudio(makeScript(5));
        capture->cameraList = std::move(cameras);
        capture->microphoneList = std::move(microphones);
        await(studio->start());
        capture->takeCalls();
        return studio;
    }
};

// What a studio does when devices come and go, with and without a running take.
TEST_F(StudioDevicesTest, FollowsDevicesThatComeAndGo)
{
    // One row is a state, a change and its outcome. `disconnected` is the id reported as lost, and
    // is empty when a device was only added.
    struct Case {
        const char* name;
        QList<CaptureDevice> camerasBefore, microphonesBefore;
        bool recording;
        QList<CaptureDevice> camerasAfter, microphonesAfter;
        std::optional<QString> disconnected;
        // Expected:
        std::optional<QString> camera, microphone, message;
        bool cameraReady;
        Calls calls;
    };
    const Case cases[] = {
        { "selected camera unplugged", { cam1, cam2 }, { mic1 }, false, { cam2 }, { mic1 }, "cam-1", "cam-2", "mic-1",
            std::nullopt, true, { "camera -", "camera cam-2" } },
        { "only camera unplugged", { cam1 }, { mic1 }, false, {}, { mic1 }, "cam-1", std::nullopt, "mic-1",
            "Kameran kopplades från.", false, { "camera -" } },
        { "camera unplugged during a take", { cam1 }, { mic1 }, true, {}, { mic1 }, "cam-1", std::nullopt, "mic-1",
            "Kameran kopplades från — tagningen stoppades.", false, { "stop recording", "camera -" } },
        { "selected microphone unplugged", { cam1 }, { mic1, mic2 }, false, { cam1 }, { mic2 }, "mic-1", "cam-1",
            "mic-2", std::nullopt, true, { "microphone mic-2" } },
        { "microphone unplugged during a take", { cam1 }, { mic1, mic2 }, true, { cam1 }, { mic2 }, "mic-1", "cam-1",
            "mic-1", "Mikrofonen kopplades från — tagningen stoppades.", true, { "stop recording" } },
        { "another camera plugged in", { cam1 }, { mic1 }, false, { cam1, cam2 }, { mic1 }, std::nullopt, "cam-1",
            "mic-1", std::nullopt, true, {} },
        { "other microphone unplugged", { cam1 }, { mic1, mic2 }, false, { cam1 }, { mic1 }, "mic-2", "cam-1", "mic-1",
            std::nullopt, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto studio = running(c.camerasBefore, c.microphonesBefore);
        // Marks a take as running without a call to the back end, so the expected calls hold only
        // the reaction to the change.
        studio->setRecording(c.recording);
        // The lists must change before the signal, since the studio reads them while handling it.
        // In the first row cam-1 is already gone, so it is released with "camera -" and cam-2 is
        // taken.
        capture->cameraList = c.camerasAfter;
        capture->microphoneList = c.microphonesAfter;
        emit capture->devicesChanged(c.disconnected);
        EXPECT_EQ(studio->devices(), c.camerasAfter);
        EXPECT_EQ(studio->microphones(), c.microphonesAfter);
        EXPECT_EQ(studio->selectedDeviceID(), c.camera);
        // A microphone lost during a take stays selected although the list no longer holds it;
        // without a take, the remaining one is selected at once.
        EXPECT_EQ(studio->selectedMicrophoneID(), c.microphone);
        EXPECT_EQ(studio->statusMessage(), c.message);
        EXPECT_EQ(studio->cameraReady(), c.cameraReady);
        // An empty list is a strict expectation too: plugging in cam-2 while cam-1 works must not
        // touch the session.
        EXPECT_EQ(capture->takeCalls(), c.calls);
        studio->setRecording(false);
    }
}

TEST_F(StudioDevicesTest, AMicrophoneUnpluggedDuringATakeIsReplacedWhenTheTakeEnds)
{
    auto studio = running({ cam1 }, { mic1, mic2 });
    studio->setRecording(true);
    capture->microphoneList = { mic2 };
    emit capture->devicesChanged(QStringLiteral("mic-1"));
    EXPECT_EQ(studio->selectedMicrophoneID(), QStringLiteral("mic-1"));
    // Drops the calls made for the unplugging, so the next comparison sees only what the end of
    // the take causes.
    capture->takeCalls();

    studio->setRecording(false);
    EXPECT_EQ(studio->selectedMicrophoneID(), QStringLiteral("mic-2"));
    EXPECT_EQ(capture->takeCalls(), (Calls { "microphone mic-2" }));
    EXPECT_EQ(studio->activeMicrophoneName(), QStringLiteral("Mikrofon 2"));
}

TEST_F(StudioDevicesTest, AChangeOfDeviceThatFailsSaysWhyAndKeepsWhatCanStillRecord)
{
    // `refused` decides which of the fake's sets receives cam-2; `restoreFails` makes the return
    // to the previous camera fail as well.
    struct Case {
        const char* name;
        bool refused;
        bool restoreFails;
        QString message;
        bool cameraReady;
    };
    const Case cases[] = {
        { "the old camera is put back", false, false, "Kunde inte använda Kamera 2.", true },
        { "nothing could be put back", false, true, "Kunde inte använda Kamera 2.", false },
        { "the device refuses this user", true, false,
            "Ge Velmora tillgång till kamera och mikrofon i Systeminställningar → Integritet.", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto studio = running({ cam1, cam2 }, { mic1 });
        (c.refused ? capture->refused : capture->broken).insert(QStringLiteral("cam-2"));
        capture->restoreFails = c.restoreFails;
        studio->setSelectedDeviceID(QStringLiteral("cam-2"));
        EXPECT_EQ(studio->statusMessage(), c.message);
        EXPECT_EQ(studio->cameraReady(), c.cameraReady);
        // The note about picture quality must be empty exactly when no camera is ready.
        EXPECT_EQ(studio->portraitQualityNote().isEmpty(), !c.cameraReady);
    }
}

TEST_F(StudioDevicesTest, CameraReadyFollowsTheSessionAfterAFailedStart)
{
    auto studio = makeStudio(makeScript(5));
    capture->canRun = false;
    await(studio->start());
    EXPECT_FALSE(studio->cameraReady());
    studio->teardown();

    // The devices are the same in both starts and only `canRun` differs, so readiness has to come
    // from the session's latest start, not from finished set-up.
    capture->canRun = true;
    await(studio->start());
    EXPECT_TRUE(studio->cameraReady());
}

TEST_F(StudioDevicesTest, ShowsTheMicrophoneTheCropAndSessionErrors)
{
    auto studio = makeStudio(makeScript(5));
    EXPECT_EQ(studio->activeMicrophoneName(), QStringLiteral("Ingen mikrofon"));
    EXPECT_EQ(studio->portraitQualityNote(), QString());
    await(studio->start());
    EXPECT_EQ(studio->activeMicrophoneName(), QStringLiteral("Mikrofon 1"));
    // A 9:16 strip of a picture 1080 high is 1080 × 9 / 16 = 607.5 wide, given here as 607.
    EXPECT_EQ(studio->portraitQualityNote(),
        QStringLiteral("Beskärs ur liggande bild → ca 607×1080. Full stående kvalitet: filma på iPhone med Mac som "
                       "prompter."));

    struct Case {
        std::optional<QString> description;
        QString message;
    };
    const Case cases[] = {
        { QStringLiteral("enheten svarar inte"), "Kamerasessionen fick ett fel: enheten svarar inte." },
        { std::nullopt, "Kamerasessionen fick ett fel: okänt fel." },
    };
    for (const Case& c : cases) {
        // An error without a description still has to give a whole sentence, with "okänt fel" in
        // its place.
        emit capture->runtimeError(c.description);
        EXPECT_EQ(studio->statusMessage(), c.message);
    }
}

} // namespace
} // namespace velmora::test
