#pragma once

#include "app/prompter/AudioLevelMonitor.h"
#include "app/prompter/MicrophonePreflight.h"
#include "app/shell/ScriptStudio.h"
#include "app/studio/CameraPreview.h"
#include "app/studio/RecordingFormat.h"
#include "app/studio/SceneLayout.h"
#include "app/studio/StudioScreenSource.h"
#include "app/studio/Take.h"
#include "app/theme/MicrophoneCheckState.h"

#include "PrompterCore/composition/SceneComposer.h"
#include "PrompterCore/documents/Script.h"
#include "PrompterCore/exports/AlignmentSample.h"
#include "PrompterCore/follow/FollowState.h"
#include "platform/capture/CaptureBackEnd.h"
#include "platform/concurrency/TaskSlot.h"
#include "platform/media/MediaError.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmora {

class Clock;
class MediaEngine;
class PrompterModel;
class ShareableContentSource;

// The recording studio of one script or talk: its capture session with camera and microphone,
// the prompter that follows the script while the speaker reads, the settings of the next take and
// the takes already on disk. The application model keeps one per script; the talk stage makes
// its own.
//
// The studio never throws to its views: every outcome the user should see becomes its one
// Swedish status line (statusMessage). The capture runs on the back end's thread; everything here
// runs on the main thread, and every observed property notifies only on a real change.
class StudioModel final : public ScriptStudio {
    Q_OBJECT
    Q_PROPERTY(QList<velmora::CaptureDevice> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(std::optional<QString> selectedDeviceID READ selectedDeviceID WRITE setSelectedDeviceID NOTIFY
            selectedDeviceIDChanged)
    Q_PROPERTY(QList<velmora::CaptureDevice> microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(std::optional<QString> selectedMicrophoneID READ selectedMicrophoneID WRITE setSelectedMicrophoneID
            NOTIFY selectedMicrophoneIDChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QList<velmora::Take> takes READ takes NOTIFY takesChanged)
    Q_PROPERTY(std::optional<QString> statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool cameraReady READ cameraReady NOTIFY cameraReadyChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(MicrophoneCheckState microphoneCheckState READ microphoneCheckState NOTIFY microphoneCheckStateChanged)
    Q_PROPERTY(RecordingFormat format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(bool mirrorPreview READ mirrorPreview WRITE setMirrorPreview NOTIFY mirrorPreviewChanged)
    Q_PROPERTY(double autoStopDelay READ autoStopDelay WRITE setAutoStopDelay NOTIFY autoStopDelayChanged)
    Q_PROPERTY(SceneLayout sceneLayout READ sceneLayout WRITE setSceneLayout NOTIFY sceneLayoutChanged)
    Q_PROPERTY(SceneComposer::PipCorner pipCorner READ pipCorner WRITE setPipCorner NOTIFY pipCornerChanged)
    Q_PROPERTY(QList<velmora::StudioScreenSource> screenSources READ screenSources NOTIFY screenSourcesChanged)
    Q_PROPERTY(std::optional<QString> selectedScreenSourceID READ selectedScreenSourceID WRITE setSelectedScreenSourceID
            NOTIFY selectedScreenSourceIDChanged)

public:
    // What a studio works with besides its script. The references must outlive the studio.
    struct Environment {
        // A stopped prompter for a script, with the stored appearance, mode and pace.
        std::function<std::unique_ptr<PrompterModel>(const Script&)> makePrompter;
        // The studio's own capture session.
        std::unique_ptr<CaptureBackEnd> capture;
        // Reads the length of the takes on disk (off the main thread).
        MediaEngine& media;
        Clock& clock;
        // The take library: every title has its folder of takes in it.
        QString takeLibrary;
        // The displays and windows a scene take can record.
        ShareableContentSource& screenContent;
    };

    // A studio that has not touched the camera yet (start() sets it up). It lists the takes
    // already in the script's folder in the background.
    StudioModel(const Script& script, Environment environment, QObject* parent = nullptr);
    ~StudioModel() override;

    // The number of studios that record now, over all studios of the process.
    static int recordingCount();

    const Script& script() const { return m_script; }
    // The folder of this studio's takes, from the script's title.
    QString takesDirectory() const;
    CaptureBackEnd& capture() const { return *m_capture; }
    // The clock the studio times its waits with; its views time theirs with it too.
    Clock& clock() const { return m_clock; }

    // --- Observed state --------------------------------------------------------------------
    const QList<CaptureDevice>& devices() const { return m_devices; }
    const std::optional<QString>& selectedDeviceID() const { return m_selectedDeviceID; }
    // A change attaches that camera once the session is configured.
    void setSelectedDeviceID(const std::optional<QString>& id);
    const QList<CaptureDevice>& microphones() const { return m_microphones; }
    const std::optional<QString>& selectedMicrophoneID() const { return m_selectedMicrophoneID; }
    // A change attaches that microphone once the session is configured, never during a take.
    void setSelectedMicrophoneID(const std::optional<QString>& id);
    bool isRecording() const override { return m_isRecording; }
    // Set by the take's own flow as a take starts and ends; moves recordingCount().
    void setRecording(bool recording);
    double elapsed() const { return m_elapsed; }
    // The takes of this script, newest first.
    const QList<Take>& takes() const { return m_takes; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    // The camera can record.
    bool cameraReady() const { return m_cameraReady; }
    float audioLevel() const { return m_audioLevel; }
    MicrophoneCheckState microphoneCheckState() const { return m_microphoneCheckState; }
    RecordingFormat format() const { return m_format; }
    // A change applies the format's capture size.
    void setFormat(RecordingFormat format);
    bool mirrorPreview() const { return m_mirrorPreview; }
    void setMirrorPreview(bool mirrored);
    // Seconds of silence after the script's end before a take stops itself; 0 or less: never.
    double autoStopDelay() const { return m_autoStopDelay; }
    void setAutoStopDelay(double seconds);
    SceneLayout sceneLayout() const { return m_sceneLayout; }
    void setSceneLayout(SceneLayout layout);
    SceneComposer::PipCorner pipCorner() const { return m_pipCorner; }
    void setPipCorner(SceneComposer::PipCorner corner);
    const QList<StudioScreenSource>& screenSources() const { return m_screenSources; }
    const std::optional<QString>& selectedScreenSourceID() const { return m_selectedScreenSourceID; }
    void setSelectedScreenSourceID(const std::optional<QString>& id);
    // Areas of the desktop that a screen recording paints black wherever they lie in it (the
    // prompter's panel, so the script never shows in a scene take), in desktop pixels. Whoever
    // shows the panel keeps this up to date; it applies at once, also to a recording that runs.
    void setPrivateScreenAreas(const QList<QRect>& areas);

    // The name of the microphone in use: the selected one, else the one attached, else
    // "Ingen mikrofon".
    QString activeMicrophoneName() const;
    // How large the portrait crop of the camera's picture is; empty without a camera.
    QString portraitQualityNote() const;

    // The live camera picture, made on first use and kept; mirrored as mirrorPreview says.
    CameraPreview& previewView();

    // The composer's style of the scene layout.
    SceneComposer::SceneStyle sceneStyle() const { return velmora::sceneStyle(m_sceneLayout, m_pipCorner); }
    // While recording, the seconds written into the take; otherwise 0.
    double recordedSeconds() const;

    // --- Following the speaker during a take -----------------------------------------------
    // Where the speaker was in the script during the running (or last) take: a sample for every
    // followed word, on the take's own time.
    const QList<AlignmentSample>& samples() const { return m_samples; }
    // When the speaker asked for a retake, in seconds of the running (or last) take.
    const QList<double>& markers() const { return m_markers; }
    // The take stops itself after the silence that follows the script's end.
    bool autoStopArmed() const { return m_autoStop.current().current(); }

    // --- Screen sources and the level meter ------------------------------------------------
    // Lists the displays and windows again and keeps the selection while it is listed (else the
    // first source). A desktop without screen recording empties the list and says so; any
    // other failure changes nothing.
    QCoro::Task<> refreshScreenSources();
    // The meter follows the microphone from now on (about 15 times a second); a second call
    // changes nothing.
    void startLevelPublishing();
    // The meter rests at 0 and the microphone check starts over.
    void stopLevelPublishing();
    // The longest subtitle line of a take, in characters.
    static constexpr int subtitleLineLength = 42;
    // Seconds between two readings of the meter.
    static constexpr double levelInterval = 0.066;

    // --- Lifecycle -------------------------------------------------------------------------
    // Wants the session running. The first call sets the studio up (access, devices, the
    // session); later calls only resume it. A call during set-up only records the wish.
    QCoro::Task<> start();
    // The view went away: stops the prompter and the session, unless a take runs.
    void teardown();
    // Before the studio is dropped: stops the prompter and then the session and waits for both;
    // nothing during a take.
    QCoro::Task<> shutdown() override;
    // Starts a take when the camera is ready and none runs (the prompter starts with it, unless
    // it already plays); nothing otherwise.
    void startRecording();
    // Ends the running take; the take is done when its movie is complete.
    void stopRecording();
    QCoro::Task<> stopAndAwaitFinalize(Clock::Duration timeout) override;

    // --- The script ------------------------------------------------------------------------
    bool needsRebase(const Script& script) const override;
    // Takes the edited script over. A new body or language gets a new prompter with the old
    // one's settings (the old one is stopped); a new title alone keeps the prompter.
    void rebase(const Script& script) override;
    PrompterModel& prompter() const override { return *m_prompter; }

    // --- Takes on disk ---------------------------------------------------------------------
    // Lists the movies of the take folder (done once at creation) and adds those not yet in
    // takes, newest first overall; their lengths are read off the main thread. A folder that
    // cannot be listed changes nothing. takesRestored() follows either way.
    QCoro::Task<> restoreTakesFromDisk();
    // The listing made at creation has ended.
    bool hasRestoredTakes() const { return m_hasRestoredTakes; }

signals:
    void devicesChanged();
    void selectedDeviceIDChanged();
    void microphonesChanged();
    void selectedMicrophoneIDChanged();
    void isRecordingChanged();
    void elapsedChanged();
    void takesChanged();
    void statusMessageChanged();
    void cameraReadyChanged();
    void audioLevelChanged();
    void microphoneCheckStateChanged();
    void formatChanged();
    void mirrorPreviewChanged();
    void autoStopDelayChanged();
    void sceneLayoutChanged();
    void pipCornerChanged();
    void screenSourcesChanged();
    void selectedScreenSourceIDChanged();
    // A rebase replaced the prompter.
    void prompterChanged();
    // The work after a take is over.
    void takeFinalized();
    // The takes found on disk at creation are listed (or the folder could not be read).
    void takesRestored();
    // Every follow state of the prompter while it listens.
    void followStateReceived(const velmora::FollowState& state);
    // A take has started.
    void recordingStarted();
    // A good take is listed, its subtitles written when the speaker was followed.
    void takeSaved(const velmora::Take& take);
    // The silence after the script's end stopped the take.
    void autoStopped();

private:
    void setDevices(const QList<CaptureDevice>& devices);
    void setMicrophones(const QList<CaptureDevice>& microphones);
    void setStatusMessage(const std::optional<QString>& message);
    void setCameraReady(bool ready);
    void setMicrophoneCheckState(MicrophoneCheckState state);
    void setTakes(const QList<Take>& takes);
    void setElapsed(double seconds);
    void setScreenSources(const QList<StudioScreenSource>& sources);

    void wirePrompter(PrompterModel& prompter);
    void recordSample(const FollowState& state);
    void addRetakeMarker();
    void armAutoStop();
    void voiceRecord();
    QCoro::Task<> autoStopCountdown(TaskSlot::Ticket ticket);
    QCoro::Task<> publishLevels(TaskSlot::Ticket ticket);
    QCoro::Task<> countElapsed(TaskSlot::Ticket ticket);
    QCoro::Task<> setUp();
    std::optional<QString> defaultMicrophoneChoice() const;
    void reconfigureCamera();
    void reconfigureMicrophone();
    void updatePreset();
    void syncRunState();
    // The engine has completed the take's movie at `path` (or failed for `failure`): lists the
    // take and writes its subtitles and retake markers beside it, then starts its versions.
    void finishTake(const QString& path, const std::optional<CaptureFailure>& failure);

    // --- Screen recording and the versions made after a take -----------------------------
    // Finds the chosen display or window and records it for the take at `takePath`.
    QCoro::Task<> startScreenRecording(QString takePath);
    // The screen part of the take failed: it goes on as a camera-only take.
    void screenRecordingFailed(const QString& takePath, const QString& message);
    void screenRecordingEnded(const QString& screenPath, const CaptureFailure& failure);
    // Completes the screen movie of the take at `takePath`, if one is being recorded.
    QCoro::Task<> stopScreenRecording(QString takePath);
    QCoro::Task<> exportPortrait(QString master, std::optional<QUrl> srt, double duration);
    QCoro::Task<> finalizeScene(QString camera, QString screen, std::optional<QUrl> srt, double duration);
    // A version is made: listed (newest first) with its copy of the take's subtitles and
    // `doneText`; or not, and `failureText` with the reason.
    void versionMade(const MediaResult<void>& made, const QString& movie, const std::optional<QUrl>& srt,
        double duration, const QString& doneText, const QString& failureText);
    // Devices came or went (`disconnectedID`: the one that went).
    void deviceConnectionsChanged(const std::optional<QString>& disconnectedID);
    void resetMicrophoneCheck();

    Script m_script;
    const std::function<std::unique_ptr<PrompterModel>(const Script&)> m_makePrompter;
    const std::unique_ptr<CaptureBackEnd> m_capture;
    MediaEngine& m_media;
    Clock& m_clock;
    const QString m_takeLibrary;
    ShareableContentSource& m_screenContent;
    std::unique_ptr<PrompterModel> m_prompter;
    // Prompters replaced by a rebase, kept until they have stopped.
    std::vector<std::unique_ptr<PrompterModel>> m_retiredPrompters;

    QList<CaptureDevice> m_devices;
    std::optional<QString> m_selectedDeviceID;
    QList<CaptureDevice> m_microphones;
    std::optional<QString> m_selectedMicrophoneID;
    bool m_isRecording = false;
    double m_elapsed = 0;
    QList<Take> m_takes;
    std::optional<QString> m_statusMessage;
    bool m_cameraReady = false;
    float m_audioLevel = 0;
    MicrophoneCheckState m_microphoneCheckState = MicrophoneCheckState::Waiting;
    RecordingFormat m_format = RecordingFormat::landscape;
    bool m_mirrorPreview = true;
    double m_autoStopDelay = 5.0;
    SceneLayout m_sceneLayout = SceneLayout::cameraOnly;
    SceneComposer::PipCorner m_pipCorner = SceneComposer::PipCorner::bottomRight;
    QList<StudioScreenSource> m_screenSources;
    std::optional<QString> m_selectedScreenSourceID;

    // The screen part of each scene take, by the take's movie, from its start until its scene
    // version takes the screen movie over: each take has its own, so a quick second take neither
    // loses its scene version nor leaves a recording running unseen.
    struct ScreenTake {
        // ".skärm.mov" beside the take; none once the screen part failed (a camera-only take).
        std::optional<QString> screenPath;
        // The engine was asked to record; a stop must then go to it.
        bool engineAsked = false;
    };
    QHash<QString, ScreenTake> m_screenTakes;
    // Read by the screen recordings' threads.
    struct PrivateAreas {
        std::mutex mutex;
        QList<QRect> areas;
    };
    const std::shared_ptr<PrivateAreas> m_privateAreas = std::make_shared<PrivateAreas>();

    QList<AlignmentSample> m_samples;
    QList<double> m_markers;
    // When the prompter last followed the speaker (the clock's elapsed time); the auto-stop
    // counts the silence from here.
    Clock::Duration m_lastSpeechAt;
    // Written by the capture thread's sound tap, read here.
    const std::shared_ptr<AudioLevelMonitor> m_levelMonitor = std::make_shared<AudioLevelMonitor>();
    MicrophonePreflight m_microphonePreflight;

    // The session has a camera input; the name of the microphone attached to it.
    bool m_hasCameraInput = false;
    // Owned here until a view takes it in; gone with that view's window.
    QPointer<CameraPreview> m_preview;
    std::optional<QString> m_attachedMicrophoneName;

    bool m_hasRestoredTakes = false;
    bool m_setupDone = false;
    bool m_settingUp = false;
    bool m_sessionConfigured = false;
    bool m_wantsRunning = false;
    // The set-up and the restoring of takes end early when the studio goes.
    TaskSlot m_setup;
    TaskSlot m_restore;
    TaskSlot m_screenRefresh;
    // Running while their work goes on: the auto-stop's countdown, the meter's readings and the
    // take's clock.
    TaskSlot m_autoStop;
    TaskSlot m_levelPublishing;
    TaskSlot m_elapsedTimer;
};

} // namespace velmora
