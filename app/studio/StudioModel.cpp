/*
 * Runs one script's studio: it sets up the capture session, records takes, follows the prompter
 * during them and makes the extra versions afterwards. startRecording opens a take, the back end's
 * recordingFinished leads to finishTake, and that writes the side files, lists the take and starts
 * the portrait or scene export. Most state goes through setters that signal only real changes, and
 * some of them also reconfigure the session. Work that waits runs in coroutines which check a
 * ticket or a QPointer after the wait, because the studio may have moved on or been deleted.
 */
#include "app/studio/StudioModel.h"

#include "app/prompter/ChangeAndNotify.h"
#include "app/prompter/PrompterModel.h"
#include "app/studio/PortraitFormat.h"
#include "app/studio/ScreenSourceList.h"

#include "PrompterCore/exports/ChapterExporter.h"
#include "PrompterCore/exports/SubtitleExporter.h"
#include "PrompterCore/takes/TakeFolders.h"
#include "PrompterCore/text/TextUnits.h"
#include "platform/clock/Clock.h"
#include "platform/concurrency/Detach.h"
#include "platform/concurrency/Handoff.h"
#include "platform/files/SafeFile.h"
#include "platform/logging/Logging.h"
#include "platform/media/MediaEngine.h"
#include "platform/screens/ShareableContentSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The status text of a device that could not be attached.
QString attachFailureText(const CaptureFailure& failure, const QString& name)
{
    // Refused access is the one failure the user can mend in the system settings, so it gets its
    // own text; the others name the device.
    if (failure.kind == CaptureError::AccessRefused)
        return StudioModel::tr("Ge Velmora tillgång till kamera och mikrofon i Systeminställningar → Integritet.");
    return StudioModel::tr("Kunde inte använda %1.").arg(name);
}

// The device `id` names in `devices`; none for no id or one that is not listed.
const CaptureDevice* findDevice(const QList<CaptureDevice>& devices, const std::optional<QString>& id)
{
    // The result points into the list passed in and is valid only until that list changes. Callers
    // that wait for the back end therefore copy the id or name out first.
    if (!id)
        return nullptr;
    const auto found = std::find_if(
        devices.cbegin(), devices.cend(), [&](const CaptureDevice& device) { return device.uniqueID == *id; });
    return found != devices.cend() ? &*found : nullptr;
}

// The devices with their names cut as long as a picker shows them.
QList<CaptureDevice> withShortNames(QList<CaptureDevice> devices)
{
    // Works on its own copy and cuts by graphemes, so a letter with its combining marks is not
    // split.
    for (CaptureDevice& device : devices)
        device.localizedName
            = TextUnits::leftGraphemes(device.localizedName, ScreenSourceList::maximumLabelLength).toString();
    return devices;
}

// Changed on the main thread only.
int g_recordingCount = 0;

// The movies of a take folder, read off the main thread: every visible ".mov" file (any case)
// except the screen recordings of scene takes, with its subtitle file, length and date. None when
// the folder cannot be listed.
std::optional<QList<Take>> listTakes(const QString& folder, MediaEngine& media)
{
    // Runs on a worker thread, so it uses only its parameters and touches no member of the studio.
    const QDir dir(folder);
    const QFileInfo folderInfo(folder);
    // A folder that is missing or unreadable gives none, which the caller can tell from a readable
    // folder without movies, an empty list.
    if (!folderInfo.isDir() || !folderInfo.isReadable())
        return std::nullopt;
    QList<Take> found;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().toLower() != QLatin1String("mov"))
            continue;
        // Names may arrive decomposed (copied from another system); compare them composed.
        const QString stem = entry.completeBaseName().normalized(QString::NormalizationForm_C);
        // Only the last suffix is gone from the stem, so "x.skärm.mov" is seen here as "x.skärm"
        // and skipped.
        if (stem.endsWith(QStringLiteral(".skärm")))
            continue;
        Take take;
        // The id is new at each listing, so takes from two listings can be matched only by their
        // URL.
        take.id = QUuid::createUuid();
        take.url = QUrl::fromLocalFile(entry.absoluteFilePath());
        const QString srt = entry.absolutePath() + QLatin1Char('/') + entry.completeBaseName() + QStringLiteral(".srt");
        if (QFileInfo::exists(srt))
            take.srtURL = QUrl::fromLocalFile(srt);
        const std::optional<double> duration
            = media.probe(entry.absoluteFilePath(), MediaContainer::QuickTime).durationSeconds;
        // A length that is missing, not finite or not positive becomes 0; the movie is still
        // listed.
        take.duration = duration && std::isfinite(*duration) && *duration > 0 ? *duration : 0;
        // When the take was made: the file's creation time, or its modification time when that
        // is earlier (a copied take keeps the original's) or the file system records no creation.
        QDateTime date = entry.birthTime();
        const QDateTime modified = entry.lastModified();
        if (!date.isValid() || (modified.isValid() && modified < date))
            date = modified;
        take.date = date.isValid() ? date.toUTC() : Take::distantPast();
        found.append(std::move(take));
    }
    return found;
}

// The movie beside `movie` named from its stem and `suffix` ("-scen.mov").
QString besideStem(const QString& movie, const QString& suffix)
{
    // completeBaseName drops only the last suffix: "a.b.mov" with "-scen.mov" gives "a.b-scen.mov"
    // in the same folder.
    const QFileInfo info(movie);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + suffix;
}

// The portrait version of `master` at `output`: the centre of its picture at full height, with its
// sound. Blocking.
MediaResult<void> renderPortrait(MediaEngine& media, const QString& master, const QString& output)
{
    // The probe comes first so that an unreadable file, one without a picture and one without a
    // usable size or length each get their own error before a render is begun.
    const MediaProbe::Info info = media.probe(master, MediaContainer::QuickTime);
    if (!info.readable)
        return mediaFailure(MediaError::Unreadable, master);
    if (!info.displayWidth || !info.displayHeight)
        return mediaFailure(MediaError::NoVideoTrack, master);
    // A display size can come out negative, so only its magnitude counts.
    const QSize size(int(std::abs(*info.displayWidth)), int(std::abs(*info.displayHeight)));
    const double duration = info.durationSeconds.value_or(0);
    if (size.isEmpty() || !std::isfinite(duration) || duration <= 0)
        return mediaFailure(MediaError::Corrupt, master);
    const PortraitFormat format = PortraitFormat::of(size, info.framesPerSecond);
    RenderJob job;
    job.videos.push_back(RenderJob::VideoInput { master, MediaContainer::QuickTime, {} });
    // Without this check a silent master would be named as a source of sound it does not have.
    if (info.hasAudio)
        job.audioFrom = master;
    job.renderSize = format.renderSize;
    job.framesPerSecond = format.framesPerSecond;
    job.durationSeconds = duration;
    job.outputPath = output;
    // The shift is captured by value because the job runs the function later. For a 1920×1080
    // master the frame is drawn at x = -657, so columns 657 to 1262 fill the 606-wide canvas. When
    // there is no frame the canvas is left as it is.
    job.compose = [shift = format.shift](QImage& canvas, const std::vector<QImage>& frames, double) {
        if (frames.empty() || frames.front().isNull())
            return;
        QPainter painter(&canvas);
        painter.drawImage(QPointF(-shift, 0), frames.front());
    };
    return media.render(job, {});
}

// Copies the take's subtitles beside a version's movie; the copy, or none when there is no
// subtitle file or the copy failed (a version never names a subtitle file that is not there).
std::optional<QUrl> copySubtitles(const std::optional<QUrl>& srt, const QString& movie)
{
    if (!srt)
        return std::nullopt;
    const QString copy = besideStem(movie, QStringLiteral(".srt"));
    // QFile::copy does not overwrite, so a copy left from an earlier version has to go first.
    QFile::remove(copy);
    if (!QFile::copy(srt->toLocalFile(), copy)) {
        qCWarning(lcStudio) << "subtitles not copied beside" << movie;
        return std::nullopt;
    }
    return QUrl::fromLocalFile(copy);
}

// Gives `over` its answer "not in time" once `timeout` has passed on `clock`.
QCoro::Task<> giveWhenDue(Clock& clock, Clock::Duration timeout, Handoff<bool> over)
{
    // The handoff is a parameter taken by value and so lives in this coroutine, even when the
    // waiting side has already ended.
    co_await clock.sleep(timeout);
    over.give(false);
}

} // namespace

StudioModel::StudioModel(const Script& script, Environment environment, QObject* parent)
    : ScriptStudio(parent)
    , m_script(script)
    , m_makePrompter(std::move(environment.makePrompter))
    , m_capture(std::move(environment.capture))
    , m_media(environment.media)
    , m_clock(environment.clock)
    , m_takeLibrary(std::move(environment.takeLibrary))
    , m_screenContent(environment.screenContent)
    , m_lastSpeechAt(m_clock.elapsed())
{
    Q_ASSERT(m_makePrompter);
    Q_ASSERT(m_capture);
    // The prompter is made from the stored script and wired before anything else is connected, so
    // the studio has a prompter from here on.
    m_prompter = m_makePrompter(m_script);
    wirePrompter(*m_prompter);
    // The capture thread measures every block of sound; the meter reads the result.
    m_capture->setAudioTap([monitor = m_levelMonitor](std::span<const float> samples, int) {
        monitor->setLevel(AudioLevelMonitor::rmsLevel(samples));
    });
    connect(m_capture.get(), &CaptureBackEnd::recordingFinished, this, &StudioModel::finishTake);
    connect(m_capture.get(), &CaptureBackEnd::screenRecordingEnded, this, &StudioModel::screenRecordingEnded);
    connect(m_capture.get(), &CaptureBackEnd::devicesChanged, this,
        [this](const std::optional<QString>& disconnectedID) { deviceConnectionsChanged(disconnectedID); });
    connect(m_capture.get(), &CaptureBackEnd::runtimeError, this, [this](const std::optional<QString>& description) {
        setStatusMessage(tr("Kamerasessionen fick ett fel: %1.").arg(description.value_or(tr("okänt fel"))));
    });
    // The listing goes on in the background. Takes recorded before it is done are merged with what
    // it finds, not replaced.
    detach(restoreTakesFromDisk(), this);
}

StudioModel::~StudioModel()
{
    // The sink belongs to the preview, so the back end must let go of it before the preview is
    // deleted two lines further down.
    m_capture->setFrameSink(nullptr);
    m_capture->setAudioTap(nullptr);
    // The pointer is null when no preview was made or its parent widget has already deleted it;
    // deleting null does nothing.
    delete m_preview.data();
    // A studio dropped during a take still leaves the count right.
    setRecording(false);
}

int StudioModel::recordingCount()
{
    // Counts the takes running in the studios together, not in one script's studio.
    return g_recordingCount;
}

QString StudioModel::takesDirectory() const
{
    // The folder follows the script's title, so after a rename later takes go to the folder of the
    // new title.
    return TakeFolders::takesDirectory(m_takeLibrary, m_script.title);
}

// --- Observed state ------------------------------------------------------------------------

void StudioModel::setSelectedDeviceID(const std::optional<QString>& id)
{
    // Choosing the same camera again changes nothing and so does not attach it anew.
    if (changeAndNotify(this, m_selectedDeviceID, id, &StudioModel::selectedDeviceIDChanged))
        reconfigureCamera();
}

void StudioModel::setSelectedMicrophoneID(const std::optional<QString>& id)
{
    if (changeAndNotify(this, m_selectedMicrophoneID, id, &StudioModel::selectedMicrophoneIDChanged))
        reconfigureMicrophone();
}

void StudioModel::setRecording(bool recording)
{
    // The early return keeps the shared count balanced: a second false, for example from the
    // destructor after a finished take, does not subtract again.
    if (!changeAndNotify(this, m_isRecording, recording, &StudioModel::isRecordingChanged))
        return;
    // By now m_isRecording has its new value. The change of microphone below depends on that,
    // since reconfigureMicrophone refuses to work while a take runs.
    g_recordingCount += recording ? 1 : -1;
    // A microphone unplugged during the take stayed selected so the take could end cleanly; now
    // another one takes its place.
    if (!recording && m_setupDone && m_selectedMicrophoneID && !findDevice(m_microphones, m_selectedMicrophoneID))
        setSelectedMicrophoneID(defaultMicrophoneChoice());
}

void StudioModel::setFormat(RecordingFormat format)
{
    if (changeAndNotify(this, m_format, format, &StudioModel::formatChanged))
        updatePreset();
}

void StudioModel::setMirrorPreview(bool mirrored)
{
    // Without a preview the value is only stored; previewView applies it when it makes one.
    if (changeAndNotify(this, m_mirrorPreview, mirrored, &StudioModel::mirrorPreviewChanged) && m_preview)
        m_preview->setMirrored(mirrored);
}

CameraPreview& StudioModel::previewView()
{
    // Made on first request, and again if the widget that owned the earlier one deleted it. The
    // new sink then replaces the old one in the back end. Once a caller puts the preview in a
    // widget tree, that tree may delete it.
    if (!m_preview) {
        m_preview = new CameraPreview;
        m_preview->setMirrored(m_mirrorPreview);
        m_capture->setFrameSink(m_preview->frameSink());
    }
    return *m_preview;
}

void StudioModel::setAutoStopDelay(double seconds)
{
    changeAndNotify(this, m_autoStopDelay, seconds, &StudioModel::autoStopDelayChanged);
}

void StudioModel::setSceneLayout(SceneLayout layout)
{
    changeAndNotify(this, m_sceneLayout, layout, &StudioModel::sceneLayoutChanged);
}

void StudioModel::setPipCorner(SceneComposer::PipCorner corner)
{
    changeAndNotify(this, m_pipCorner, corner, &StudioModel::pipCornerChanged);
}

void StudioModel::setSelectedScreenSourceID(const std::optional<QString>& id)
{
    changeAndNotify(this, m_selectedScreenSourceID, id, &StudioModel::selectedScreenSourceIDChanged);
}

void StudioModel::setDevices(const QList<CaptureDevice>& devices)
{
    // The names are cut before the comparison. Otherwise a list with a long name would differ from
    // the stored one at each call and signal a change that is none.
    changeAndNotify(this, m_devices, withShortNames(devices), &StudioModel::devicesChanged);
}

void StudioModel::setMicrophones(const QList<CaptureDevice>& microphones)
{
    changeAndNotify(this, m_microphones, withShortNames(microphones), &StudioModel::microphonesChanged);
}

void StudioModel::setStatusMessage(const std::optional<QString>& message)
{
    changeAndNotify(this, m_statusMessage, message, &StudioModel::statusMessageChanged);
}

void StudioModel::setCameraReady(bool ready)
{
    changeAndNotify(this, m_cameraReady, ready, &StudioModel::cameraReadyChanged);
}

void StudioModel::setMicrophoneCheckState(MicrophoneCheckState state)
{
    changeAndNotify(this, m_microphoneCheckState, state, &StudioModel::microphoneCheckStateChanged);
}

void StudioModel::setTakes(const QList<Take>& takes)
{
    changeAndNotify(this, m_takes, takes, &StudioModel::takesChanged);
}

void StudioModel::setElapsed(double seconds)
{
    changeAndNotify(this, m_elapsed, seconds, &StudioModel::elapsedChanged);
}

void StudioModel::setScreenSources(const QList<StudioScreenSource>& sources)
{
    changeAndNotify(this, m_screenSources, sources, &StudioModel::screenSourcesChanged);
}

QString StudioModel::activeMicrophoneName() const
{
    // The selected microphone may be missing from the list, for instance when it was unplugged
    // during a take. Then the name of the one last attached is used, and failing that the text for
    // none.
    if (const CaptureDevice* device = findDevice(m_microphones, m_selectedMicrophoneID))
        return device->localizedName;
    return m_attachedMicrophoneName.value_or(tr("Ingen mikrofon"));
}

QString StudioModel::portraitQualityNote() const
{
    // The size is known only while a camera is attached; until then the note is empty.
    const std::optional<QSize> size = m_hasCameraInput ? m_capture->cameraFrameSize() : std::nullopt;
    if (!size)
        return QString();
    const int height = size->height();
    // At 1080 lines the note says 607×1080, whereas the export rounds down to 606; the text gives
    // the size as approximate.
    return tr("Beskärs ur liggande bild → ca %1×%2. Full stående kvalitet: filma på iPhone med Mac som prompter.")
        .arg(height * 9 / 16)
        .arg(height);
}

double StudioModel::recordedSeconds() const
{
    if (!m_isRecording)
        return 0;
    // The back end's time may be negative or not a number, and callers get 0 for both.
    const double seconds = m_capture->recordedSeconds();
    return std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
}

// --- Lifecycle -----------------------------------------------------------------------------

QCoro::Task<> StudioModel::start()
{
    // Stored before anything can wait, so a setup already in progress finds the wish when it
    // reaches syncRunState.
    m_wantsRunning = true;
    // Once set up, a further appearance only has to run the session and the meter again.
    if (m_setupDone) {
        syncRunState();
        startLevelPublishing();
        co_return;
    }
    // A second caller does not wait for the setup in progress; its call ends at once and the first
    // one carries the work through.
    if (m_settingUp)
        co_return;
    co_await setUp();
}

QCoro::Task<> StudioModel::setUp()
{
    // The ticket is tested after each wait and before a member is used, so a setup that has lost
    // its slot ends without changing the studio.
    const TaskSlot::Ticket ticket = m_setup.begin();
    // Blocks a second setup. The exits for refused access and for no camera clear it again, so the
    // next start tries from the beginning.
    m_settingUp = true;
    const QString refused = tr("Ge Velmora tillgång till kamera och mikrofon i Systeminställningar → Integritet.");

    const bool cameraAllowed = co_await m_capture->requestAccess(CaptureBackEnd::Media::Video);
    if (!ticket)
        co_return;
    if (!cameraAllowed) {
        setStatusMessage(refused);
        m_settingUp = false;
        co_return;
    }
    const bool microphoneAllowed = co_await m_capture->requestAccess(CaptureBackEnd::Media::Audio);
    if (!ticket)
        co_return;
    if (!microphoneAllowed) {
        setStatusMessage(refused);
        m_settingUp = false;
        co_return;
    }

    setDevices(m_capture->cameras());
    // Setup needs a camera but gets by without a microphone, for which the selection simply stays
    // empty.
    if (m_devices.isEmpty()) {
        setStatusMessage(tr("Ingen kamera hittades."));
        m_settingUp = false;
        co_return;
    }

    // The microphone is chosen before the session counts as configured, so publishing it does
    // not go through the change of microphone; an input that cannot be made leaves none.
    setMicrophones(m_capture->microphones());
    const std::optional<QString> microphone = defaultMicrophoneChoice();
    changeAndNotify(this, m_selectedMicrophoneID, microphone, &StudioModel::selectedMicrophoneIDChanged);
    if (microphone) {
        const CaptureDevice* device = findDevice(m_microphones, microphone);
        const std::optional<QString> name = device ? std::optional(device->localizedName) : std::nullopt;
        detach(m_capture->setMicrophone(microphone), this, [this, name](const CaptureResult<void>& attached) {
            if (attached)
                m_attachedMicrophoneName = name;
        });
    }
    // From here on the selection setters and updatePreset reach the back end; before this their
    // work returns early.
    m_sessionConfigured = true;

    // Publishing the camera now attaches it, after the microphone in the back end's order.
    const auto preferred = std::find_if(
        m_devices.cbegin(), m_devices.cend(), [](const CaptureDevice& device) { return device.preferred; });
    // The preferred camera wins, otherwise the first in the list. Taking the first is allowed
    // because an empty list has ended the setup above.
    setSelectedDeviceID(preferred != m_devices.cend() ? preferred->uniqueID : m_devices.first().uniqueID);
    updatePreset();

    // Ready before the session is asked to run: a start that fails clears it again.
    m_setupDone = true;
    setCameraReady(true);
    m_settingUp = false;
    // m_setupDone must already be true, as syncRunState combines it with the wish. If teardown
    // withdrew the wish during the setup, this asks the session to stay stopped.
    syncRunState();
    startLevelPublishing();
}

std::optional<QString> StudioModel::defaultMicrophoneChoice() const
{
    // The system's choice goes first, then the first microphone listed, then none.
    const std::optional<QString> system = m_capture->defaultMicrophoneID();
    if (system)
        return system;
    if (!m_microphones.isEmpty())
        return m_microphones.first().uniqueID;
    return std::nullopt;
}

void StudioModel::teardown()
{
    // A running take keeps its session, so leaving the screen does not cut it off.
    if (m_isRecording)
        return;
    m_autoStop.cancel();
    stopLevelPublishing();
    detach(m_prompter->stop(), m_prompter.get());
    m_wantsRunning = false;
    // With the wish withdrawn above, this sends the stop. The order matters: called earlier, it
    // would ask the session to run.
    syncRunState();
}

QCoro::Task<> StudioModel::shutdown()
{
    // Does what teardown does, but waits for the prompter and then the session, so the caller
    // knows that both have been asked and have answered.
    if (m_isRecording)
        co_return;
    m_autoStop.cancel();
    stopLevelPublishing();
    m_wantsRunning = false;
    const QPointer<StudioModel> self(this);
    const QPointer<PrompterModel> prompter(m_prompter.get());
    co_await prompter->stop();
    // The studio may be deleted while the prompter stops; m_capture must not be touched then.
    if (!self)
        co_return;
    co_await m_capture->setRunning(false);
}

void StudioModel::startRecording()
{
    // Without a ready camera, or with a take already running, the call does nothing, so a repeated
    // command cannot open a second take.
    if (!m_cameraReady || m_isRecording)
        return;
    m_autoStop.cancel();
    // Samples and markers belong to one take and are read in finishTake. Left over from the last
    // take they would end up in this one's subtitles and chapters.
    m_samples.clear();
    m_markers.clear();
    // A folder that cannot be made fails the recording itself, which says so.
    const QString folder = takesDirectory();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + TakeFolders::newTakeFileName(folder, m_clock.now().toLocalTime());
    if (m_sceneLayout != SceneLayout::cameraOnly) {
        // The entry has to exist before the screen recording is started: its coroutine takes a
        // missing entry to mean that the take has ended, and gives up.
        m_screenTakes.insert(path, ScreenTake { besideStem(path, QStringLiteral(".skärm.mov")), false });
        detach(startScreenRecording(path), this);
    }
    // A start that fails takes the same way out as a take that fails later, so the recording
    // state, the timer and the screen movie are cleaned up in one place.
    detach(m_capture->startRecording(path), this, [this, path](const CaptureResult<void>& started) {
        if (!started)
            finishTake(path, started.failure());
    });
    setRecording(true);
    emit recordingStarted();
    setElapsed(0);
    setStatusMessage(std::nullopt);
    detach(countElapsed(m_elapsedTimer.begin()), this);
    m_levelMonitor->reset();
    // A prompter that already runs keeps its position and is not started afresh.
    if (!m_prompter->running())
        detach(m_prompter->start(), m_prompter.get());
}

QCoro::Task<> StudioModel::countElapsed(TaskSlot::Ticket ticket)
{
    // Twice a second this asks the back end for the time recorded so far instead of counting
    // itself. The value stays in m_elapsed after the timer is cancelled and becomes the take's
    // length, so it can be up to about half a second short.
    while (ticket) {
        co_await m_clock.sleep(seconds(0.5));
        if (!ticket)
            co_return;
        const double recorded = m_capture->recordedSeconds();
        setElapsed(std::isfinite(recorded) ? recorded : 0);
    }
}

void StudioModel::stopRecording()
{
    // This only asks the back end to stop. m_isRecording stays true until recordingFinished
    // arrives and finishTake runs, and a screen recording goes on until then as well.
    m_autoStop.cancel();
    m_capture->stopRecording();
    m_elapsedTimer.cancel();
}

QCoro::Task<> StudioModel::stopAndAwaitFinalize(Clock::Duration timeout)
{
    if (!m_isRecording)
        co_return;
    // Over with the take's work, with the studio, or at the time limit, whichever comes first.
    Handoff<bool> over;
    // Both connections are made before the stop is asked for, so a take that ends at once is not
    // missed and does not leave the caller waiting for the time limit.
    const QMetaObject::Connection finalized
        = connect(this, &StudioModel::takeFinalized, this, [over]() mutable { over.give(true); });
    const QMetaObject::Connection gone = connect(this, &QObject::destroyed, [over]() mutable { over.give(false); });
    detach(giveWhenDue(m_clock, timeout, over), this);
    stopRecording();
    const QPointer<StudioModel> self(this);
    co_await over;
    // The studio may be gone by now; a connection outlives its sender harmlessly.
    QObject::disconnect(finalized);
    QObject::disconnect(gone);
    if (!self)
        co_return;
    // No screen recording outlives the quit.
    const QStringList screenTakes = m_screenTakes.keys();
    for (const QString& take : screenTakes) {
        QCoro::Task<> stopping = stopScreenRecording(take);
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
}

void StudioModel::finishTake(const QString& path, const std::optional<CaptureFailure>& failure)
{
    // Comes first, since it lets the studio replace a microphone that was unplugged during the
    // take and shows listeners a studio that no longer records.
    setRecording(false);
    m_elapsedTimer.cancel();
    if (failure) {
        // Whatever the engine wrote stays on disk; the next listing of the folder shows it.
        setStatusMessage(tr("Inspelningen misslyckades: %1").arg(failure->text()));
        // No scene version for a failed take; its screen movie is completed and left on disk.
        if (m_screenTakes.contains(path))
            detach(stopScreenRecording(path), this);
        // Sent for failed takes too, since stopAndAwaitFinalize would otherwise wait until its
        // time limit.
        emit takeFinalized();
        return;
    }

    // Side files are named from the movie's stem; a write that fails leaves the take listed.
    const QFileInfo movie(path);
    const QString stem = movie.absolutePath() + QLatin1Char('/') + movie.completeBaseName();
    std::optional<QUrl> subtitles;
    // The samples pair a time in the movie with a position in the script, and the exporter turns
    // them into timed lines. An empty result writes no file, and the take then names no subtitles.
    const QString srt = SubtitleExporter::srt(m_prompter->tokenized(),
        std::vector<AlignmentSample>(m_samples.cbegin(), m_samples.cend()), subtitleLineLength);
    if (!srt.isEmpty()) {
        const QString srtPath = stem + QStringLiteral(".srt");
        if (const FileResult<void> written = SafeFile::write(srtPath, srt.toUtf8()))
            subtitles = QUrl::fromLocalFile(srtPath);
        else
            qCWarning(lcStudio) << "subtitles not written:" << written.detail();
    }

    Take take { QUuid::createUuid(), QUrl::fromLocalFile(movie.absoluteFilePath()), subtitles, m_elapsed,
        m_clock.now() };
    QList<Take> takes = m_takes;
    // The newest take goes first, the order that restoreTakesFromDisk also sorts by.
    takes.prepend(take);
    setTakes(takes);
    // Sent after the list is updated, so a listener that looks at the studio's takes finds this
    // one there.
    emit takeSaved(take);
    setStatusMessage(subtitles ? tr("Tagning sparad med undertexter ✓") : tr("Tagning sparad ✓"));

    if (!m_markers.isEmpty()) {
        const std::vector<double> markers(m_markers.cbegin(), m_markers.cend());
        // The clip reaches past its last marker: a retake asked for after the last reading of
        // the elapsed time would otherwise lie beyond the clip's end.
        const double lastMarker = *std::max_element(markers.cbegin(), markers.cend());
        // With a last reading of 12.0 and a marker at 12.4 the clip is 12.4 + 1/30, about 12.43
        // seconds long, one thirtieth past the marker.
        const double duration = std::max(m_elapsed, lastMarker + 1.0 / 30);
        const FileResult<void> clips
            = SafeFile::write(stem + QStringLiteral(".markörer.txt"), ChapterExporter::clipList(markers).toUtf8());
        const FileResult<void> fcpxml = SafeFile::write(
            stem + QStringLiteral(".fcpxml"), ChapterExporter::fcpxml(markers, duration, m_script.title).toUtf8());
        if (!clips || !fcpxml)
            qCWarning(lcStudio) << "markers not written:" << clips.detail() << fcpxml.detail();
    }

    // Read once for both versions. They are still being made when a new take may set m_elapsed
    // back to 0, so they get the value as a copy.
    const double duration = m_elapsed;
    // The take is already listed, so a failed export costs only the portrait version.
    if (m_format == RecordingFormat::portrait) {
        setStatusMessage(tr("Skapar stående version …"));
        detach(exportPortrait(movie.absoluteFilePath(), subtitles, duration), this);
    }
    // The scene version takes this take's screen movie over; a later take has its own.
    const std::optional<ScreenTake> screen
        = m_screenTakes.contains(path) ? std::optional<ScreenTake>(m_screenTakes.take(path)) : std::nullopt;
    // Three cases: with a path left, the scene is put together; with the path withdrawn but the
    // engine asked, the screen movie is only completed; if the engine was not asked, there is
    // nothing to stop.
    if (screen && screen->screenPath) {
        setStatusMessage(tr("Sätter ihop scenen …"));
        detach(finalizeScene(movie.absoluteFilePath(), *screen->screenPath, subtitles, duration), this);
    } else if (screen && screen->engineAsked) {
        // The screen part failed while the engine recorded it: the movie is completed all the same.
        detach(m_capture->stopScreenRecording(besideStem(path, QStringLiteral(".skärm.mov"))), this);
    }
    // Sent while the exports may still be running, so those who wait for it wait for the take
    // itself and not for its versions.
    emit takeFinalized();
}

// --- Screen recording and the versions made after a take -----------------------------------

void StudioModel::setPrivateScreenAreas(const QList<QRect>& areas)
{
    // The lock is shared with the mask function handed to the screen recorder, which reads the
    // areas while a recording runs.
    std::lock_guard lock(m_privateAreas->mutex);
    m_privateAreas->areas = areas;
}

QCoro::Task<> StudioModel::startScreenRecording(QString takePath)
{
    // The path is a parameter by value because this coroutine outlives the call, and with it the
    // caller's string.
    const QPointer<StudioModel> self(this);
    QCoro::Task<ScreenContentResult> asking = m_screenContent.shareableContent();
    const ScreenContentResult content = co_await std::move(asking);
    // A take that has ended meanwhile records no screen: nothing may run unseen.
    if (!self || !m_screenTakes.contains(takePath))
        co_return;
    if (!content) {
        screenRecordingFailed(takePath,
            content.failure().kind == ScreenContentError::Unavailable
                ? tr("Skärminspelning misslyckades: %1 — ge Velmora åtkomst under Integritet → Skärminspelning.")
                      .arg(content.failure().text())
                : tr("Skärminspelning misslyckades: %1").arg(content.failure().text()));
        co_return;
    }

    // The choice is looked up by id in the current list. Without a selection, or with one no
    // longer listed, source is the end and the first display is recorded.
    const auto source = std::find_if(m_screenSources.cbegin(), m_screenSources.cend(),
        [this](const StudioScreenSource& s) { return m_selectedScreenSourceID && s.id == *m_selectedScreenSourceID; });
    ScreenRecorder::Target target;
    if (source != m_screenSources.cend() && source->windowID) {
        // The chosen window only: never the whole desktop in its place.
        const auto window = std::find_if(content->windows.cbegin(), content->windows.cend(),
            [&](const ShareableContent::Window& w) { return w.windowID == *source->windowID; });
        if (window == content->windows.cend()) {
            screenRecordingFailed(
                takePath, tr("Skärminspelning misslyckades: fönstret %1 finns inte längre.").arg(source->label));
            co_return;
        }
        target.windowID = window->windowID;
        // The frame comes from the content just asked for, not from the list, which may be older
        // than the window's last move.
        target.area = window->frame;
    } else {
        const ShareableContent::Display* display = nullptr;
        if (source != m_screenSources.cend() && source->displayID) {
            for (const ShareableContent::Display& d : content->displays)
                if (d.displayID == *source->displayID)
                    display = &d;
        }
        // A chosen display that is gone is replaced by the first one, unlike a chosen window,
        // whose loss ends the attempt above.
        if (!display && !content->displays.isEmpty())
            display = &content->displays.first();
        if (!display) {
            // The scene version is still attempted and reports the missing screen movie.
            setStatusMessage(tr("Hittade ingen skärm att spela in."));
            co_return;
        }
        target.area = display->frame;
    }

    // The entry is known to exist: it was checked after the last wait, and nothing since then has
    // removed it. The reference must not be used after the next wait, when the map may have
    // changed.
    ScreenTake& screenTake = m_screenTakes[takePath];
    if (!screenTake.screenPath)
        co_return;
    const QString screenPath = *screenTake.screenPath;
    // Set before the wait, so that a take ending while the recorder is still starting knows there
    // is something to stop.
    screenTake.engineAsked = true;
    // The function holds the areas and not the studio, and it returns a copy made under the lock,
    // so the recorder never reads a list that is being replaced.
    ScreenRecorder::Masks masks = [areas = m_privateAreas] {
        std::lock_guard lock(areas->mutex);
        return areas->areas;
    };
    QCoro::Task<CaptureResult<void>> starting = m_capture->startScreenRecording(screenPath, target, std::move(masks));
    const CaptureResult<void> started = co_await std::move(starting);
    if (!self || started)
        co_return;
    screenRecordingFailed(takePath,
        tr("Skärminspelning misslyckades: %1 — ge Velmora åtkomst under Integritet → Skärminspelning.")
            .arg(started.failure().text()));
}

void StudioModel::screenRecordingFailed(const QString& takePath, const QString& message)
{
    setStatusMessage(message);
    // Only the path is withdrawn. The entry stays, because its engineAsked still tells finishTake
    // whether a screen recording has to be stopped.
    const auto found = m_screenTakes.find(takePath);
    if (found != m_screenTakes.end())
        found->screenPath.reset();
}

void StudioModel::screenRecordingEnded(const QString& screenPath, const CaptureFailure& failure)
{
    for (auto it = m_screenTakes.begin(); it != m_screenTakes.end(); ++it) {
        // Matching by path finds the take concerned. If its entry has been taken out or its path
        // withdrawn, no entry matches and the message is not shown.
        if (it->screenPath != screenPath)
            continue;
        setStatusMessage(tr("Skärminspelningen avbröts: %1").arg(failure.text()));
        // What was recorded is completed; the take has no scene version.
        it->screenPath.reset();
        detach(m_capture->stopScreenRecording(screenPath), this);
        return;
    }
}

QCoro::Task<> StudioModel::stopScreenRecording(QString takePath)
{
    const auto found = m_screenTakes.find(takePath);
    if (found == m_screenTakes.end())
        co_return;
    const bool asked = found->engineAsked;
    // Erased before the wait, so a second call for the same take finds nothing and does not stop
    // it twice.
    m_screenTakes.erase(found);
    if (!asked)
        co_return;
    QCoro::Task<CaptureResult<void>> stopping
        = m_capture->stopScreenRecording(besideStem(takePath, QStringLiteral(".skärm.mov")));
    // The movie's name is built again from the take's path, because the path in the entry may have
    // been withdrawn by a failure.
    co_await std::move(stopping);
}

QCoro::Task<> StudioModel::exportPortrait(QString master, std::optional<QUrl> srt, double duration)
{
    const QPointer<StudioModel> self(this);
    const QString output = besideStem(master, QStringLiteral("-stående.mov"));
    // The render blocks, so it runs on a worker thread. The function carries copies of the paths
    // and a pointer to the media engine, which must therefore outlive the render; the studio need
    // not.
    auto work = [media = &m_media, master, output] { return renderPortrait(*media, master, output); };
    const MediaResult<void> rendered = co_await QtConcurrent::run(std::move(work));
    if (self)
        versionMade(
            rendered, output, srt, duration, tr("Stående version klar ✓"), tr("Kunde inte skapa stående version: %1"));
}

QCoro::Task<> StudioModel::finalizeScene(QString camera, QString screen, std::optional<QUrl> srt, double duration)
{
    const QPointer<StudioModel> self(this);
    // The screen has recorded on since the take; its movie is completed now.
    QCoro::Task<CaptureResult<void>> stopping = m_capture->stopScreenRecording(screen);
    // The outcome of the stop is not looked at: if the screen movie is missing or unusable,
    // composing fails and versionMade reports it.
    co_await std::move(stopping);
    if (!self)
        co_return;
    const QString output = besideStem(camera, QStringLiteral("-scen.mov"));
    // The scene is composed at 1920×1080 whatever size the camera recorded.
    QCoro::Task<MediaResult<void>> composing
        = SceneComposer::composite(m_media, camera, screen, output, sceneStyle(), QSize(1920, 1080));
    const MediaResult<void> composed = co_await std::move(composing);
    if (self)
        versionMade(composed, output, srt, duration, tr("Scenen klar ✓"), tr("Kunde inte sätta ihop scenen: %1"));
}

void StudioModel::versionMade(const MediaResult<void>& made, const QString& movie, const std::optional<QUrl>& srt,
    double duration, const QString& doneText, const QString& failureText)
{
    // A failed version leaves the list as it was; the master was listed by finishTake before the
    // export began.
    if (!made) {
        setStatusMessage(failureText.arg(made.failure().text()));
        return;
    }
    const Take version { QUuid::createUuid(), QUrl::fromLocalFile(movie), copySubtitles(srt, movie), duration,
        m_clock.now() };
    // The list is read now and not when the export began, since takes may have been added while it
    // ran.
    QList<Take> takes = m_takes;
    takes.prepend(version);
    setTakes(takes);
    setStatusMessage(doneText);
}

// --- The capture session -------------------------------------------------------------------

void StudioModel::reconfigureCamera()
{
    const CaptureDevice* device = findDevice(m_devices, m_selectedDeviceID);
    // Before the session is configured the selection is only stored, and an id that is not listed
    // attaches nothing.
    if (!m_sessionConfigured || !device)
        return;
    const QString name = device->localizedName;
    detach(m_capture->setCamera(device->uniqueID), this, [this, name](const CaptureResult<void>& attached) {
        if (attached) {
            // This flag tells a session that merely runs from one that can record; syncRunState
            // and portraitQualityNote rely on it.
            m_hasCameraInput = true;
            setStatusMessage(std::nullopt);
            setCameraReady(true);
            return;
        }
        setStatusMessage(attachFailureText(attached.failure(), name));
        // The back end put the previous camera back when it could; without one no take may start.
        m_hasCameraInput = m_capture->cameraFrameSize().has_value();
        if (!m_hasCameraInput)
            setCameraReady(false);
    });
}

void StudioModel::reconfigureMicrophone()
{
    const CaptureDevice* device = findDevice(m_microphones, m_selectedMicrophoneID);
    // The input is not exchanged during a take. When a take ends with its microphone gone,
    // setRecording chooses another and comes back here.
    if (!m_sessionConfigured || m_isRecording || !device)
        return;
    const QString name = device->localizedName;
    detach(m_capture->setMicrophone(device->uniqueID), this, [this, name](const CaptureResult<void>& attached) {
        if (attached) {
            m_attachedMicrophoneName = name;
            // Levels measured so far came from the previous microphone, so the check starts over.
            resetMicrophoneCheck();
            setStatusMessage(std::nullopt);
        } else {
            setStatusMessage(attachFailureText(attached.failure(), name));
        }
    });
}

void StudioModel::updatePreset()
{
    if (!m_sessionConfigured)
        return;
    // The portrait cut keeps 9/16 of the height as its width, so it gains from more lines: 2160
    // lines give 1214 across, 1080 lines only 606.
    const auto preset
        = m_format == RecordingFormat::portrait ? CaptureBackEnd::Preset::UltraHD : CaptureBackEnd::Preset::High;
    detach(m_capture->setPreset(preset), this);
}

void StudioModel::syncRunState()
{
    // The session runs only when it is both wanted and set up; calling this after either has
    // changed brings the back end into line.
    const bool wish = m_wantsRunning && m_setupDone;
    // The answer is judged by the wish it was sent with. The reply to a stop is ignored, so an
    // intended stop does not show up as a camera that failed to start.
    detach(m_capture->setRunning(wish), this, [this, wish](bool running) {
        if (!wish)
            return;
        if (!running) {
            setCameraReady(false);
            setStatusMessage(tr("Kameran kunde inte startas — används den av en annan app?"));
        } else if (m_hasCameraInput) {
            // A session that runs with a camera can record, also after an earlier failed start.
            setCameraReady(true);
        }
    });
}

void StudioModel::resetMicrophoneCheck()
{
    // A fresh preflight forgets the levels it has seen, and the state returns to Waiting until
    // publishLevels feeds it again.
    m_microphonePreflight = MicrophonePreflight();
    m_levelMonitor->reset();
    changeAndNotify(this, m_audioLevel, 0.0f, &StudioModel::audioLevelChanged);
    setMicrophoneCheckState(MicrophoneCheckState::Waiting);
}

// --- Screen sources and the level meter ----------------------------------------------------

QCoro::Task<> StudioModel::refreshScreenSources()
{
    // The ticket is looked at after the wait, so a refresh that has lost the slot does not
    // overwrite the list with an older answer.
    const TaskSlot::Ticket ticket = m_screenRefresh.begin();
    QCoro::Task<ScreenContentResult> asking = m_screenContent.shareableContent();
    const ScreenContentResult content = co_await std::move(asking);
    if (!ticket)
        co_return;
    if (!content) {
        // Without screen recording there is nothing to choose; any other failure keeps the list.
        if (content.failure().kind == ScreenContentError::Unavailable) {
            setScreenSources({});
            setSelectedScreenSourceID(std::nullopt);
            setStatusMessage(content.failure().text());
        }
        co_return;
    }
    // The program's own process id is passed so that its windows are not offered for recording.
    setScreenSources(ScreenSourceList::build(*content, QCoreApplication::applicationPid()));
    // Has to follow setScreenSources, as the selection is mended against the new list. It keeps a
    // source still on offer and otherwise moves to the first.
    setSelectedScreenSourceID(ScreenSourceList::repairedSelection(m_screenSources, m_selectedScreenSourceID));
}

void StudioModel::startLevelPublishing()
{
    // start may be called at each appearance; a loop that already runs is kept, so there are never
    // two feeding the meter.
    if (m_levelPublishing.current())
        return;
    m_levelMonitor->reset();
    m_microphonePreflight = MicrophonePreflight();
    detach(publishLevels(m_levelPublishing.begin()), this);
}

void StudioModel::stopLevelPublishing()
{
    // The loop is cancelled before the reset, which leaves the meter at 0 and the check at Waiting
    // instead of the last level heard.
    m_levelPublishing.cancel();
    resetMicrophoneCheck();
}

QCoro::Task<> StudioModel::publishLevels(TaskSlot::Ticket ticket)
{
    while (ticket) {
        co_await m_clock.sleep(seconds(levelInterval));
        if (!ticket)
            co_return;
        const float level = m_levelMonitor->level();
        changeAndNotify(this, m_audioLevel, level, &StudioModel::audioLevelChanged);
        // The preflight gets the level with the time, so its verdict can depend on how long a
        // level has lasted, not just on this reading.
        setMicrophoneCheckState(m_microphonePreflight.update(level, m_clock.elapsedSeconds()));
    }
}

void StudioModel::deviceConnectionsChanged(const std::optional<QString>& disconnectedID)
{
    // Until setup is done there is no selection to repair; setUp reads the device lists itself.
    if (!m_setupDone)
        return;
    // Both lists are renewed first, so the replacements chosen below come from devices that are
    // still there.
    setDevices(m_capture->cameras());
    setMicrophones(m_capture->microphones());
    const auto firstCamera = [this]() -> std::optional<QString> {
        return m_devices.isEmpty() ? std::nullopt : std::optional(m_devices.first().uniqueID);
    };

    if (disconnectedID && disconnectedID == m_selectedMicrophoneID) {
        if (m_isRecording) {
            // The selection stays until the take has ended (see setRecording).
            stopRecording();
            // Set after the stop is asked for and shown until finishTake puts its own text there.
            setStatusMessage(tr("Mikrofonen kopplades från — tagningen stoppades."));
        } else {
            setStatusMessage(tr("Mikrofonen kopplades från."));
            m_attachedMicrophoneName.reset();
            setSelectedMicrophoneID(defaultMicrophoneChoice());
        }
        resetMicrophoneCheck();
    } else if (!m_selectedMicrophoneID || (!findDevice(m_microphones, m_selectedMicrophoneID) && !m_isRecording)) {
        // Reached when nothing is selected or, outside a take, when the selection is no longer
        // listed. A first microphone plugged in later is picked up this way.
        setSelectedMicrophoneID(defaultMicrophoneChoice());
    }

    if (disconnectedID && disconnectedID == m_selectedDeviceID) {
        if (m_isRecording) {
            stopRecording();
            setStatusMessage(tr("Kameran kopplades från — tagningen stoppades."));
        } else {
            setStatusMessage(tr("Kameran kopplades från."));
        }
        m_hasCameraInput = false;
        // The lost camera is detached and the studio marked not ready before another is chosen.
        // reconfigureCamera makes it ready again once the new one is attached; with no camera left
        // it stays not ready.
        detach(m_capture->setCamera(std::nullopt), this);
        setCameraReady(false);
        setSelectedDeviceID(firstCamera());
    } else if (!findDevice(m_devices, m_selectedDeviceID)) {
        setSelectedDeviceID(firstCamera());
    }
}

// --- The script ----------------------------------------------------------------------------

bool StudioModel::needsRebase(const Script& script) const
{
    // A take keeps the script it began with, because its samples point into that script's tokens.
    // Changes have to be offered again after the take.
    if (m_isRecording)
        return false;
    return script.body != m_script.body || script.title != m_script.title
        || script.languageOverride != m_script.languageOverride;
}

void StudioModel::rebase(const Script& script)
{
    if (!needsRebase(script))
        return;
    PrompterModel& old = *m_prompter;
    m_script = script;
    // A new title alone needs no new prompter, so the reader keeps the place in the text; only the
    // studio's copy of the script changes.
    if (script.body == old.script().body && script.languageOverride == old.script().languageOverride)
        return;

    std::unique_ptr<PrompterModel> fresh = m_makePrompter(script);
    // The new prompter takes over mode, pace, appearance and inset, so the edited text does not
    // throw away the reader's settings. The position is not among them.
    fresh->setMode(old.mode());
    fresh->setWpm(old.wpm());
    fresh->copyAppearance(old);
    if (fresh->mirrored() != old.mirrored())
        fresh->setMirrored(old.mirrored());
    fresh->setFocusInsetOverride(old.focusInsetOverride());
    wirePrompter(*fresh);

    // The old prompter goes once it has stopped; until then it belongs to the studio, so it goes
    // with the studio at the latest.
    PrompterModel* retired = m_prompter.release();
    m_prompter = std::move(fresh);
    // Cut off from the studio, so that its last signals while stopping cannot add samples or
    // markers, or arm the auto-stop.
    retired->disconnect(this);
    retired->setParent(this);
    // Sent when m_prompter already holds the new one and before the old one can be deleted, which
    // gives views the chance to let go of it.
    emit prompterChanged();
    // A running prompter stops asynchronously, so it is deleted only when that has ended; an idle
    // one goes at the next turn of the event loop.
    if (retired->running())
        QCoro::connect(retired->stop(), retired, [retired] { retired->deleteLater(); });
    else
        retired->deleteLater();
}

void StudioModel::wirePrompter(PrompterModel& prompter)
{
    // Used for the first prompter and for each replacement, so both are connected alike. The
    // sample is recorded before the state is passed on.
    connect(&prompter, &PrompterModel::followed, this, [this](const FollowState& state) {
        recordSample(state);
        emit followStateReceived(state);
    });
    connect(&prompter, &PrompterModel::retakeHeard, this, &StudioModel::addRetakeMarker);
    connect(&prompter, &PrompterModel::scriptEndReached, this, &StudioModel::armAutoStop);
    connect(&prompter, &PrompterModel::voiceRecordRequested, this, &StudioModel::voiceRecord);
}

// --- Following the speaker during a take ---------------------------------------------------

void StudioModel::recordSample(const FollowState& state)
{
    // Any speech, on the script or not, puts the auto-stop off.
    m_lastSpeechAt = m_clock.elapsed();
    // Only a known position on the script gives a sample; a negative index or speech beside the
    // script would put wrong lines in the subtitles.
    if (!m_isRecording || state.tokenIndex < 0 || state.isOffScript)
        return;
    // The time is the back end's recorded time, so samples fit the movie and not the moment the
    // button was pressed.
    const double time = m_capture->recordedSeconds();
    if (std::isfinite(time) && time >= 0)
        m_samples.append(AlignmentSample { time, state.tokenIndex });
}

void StudioModel::addRetakeMarker()
{
    // A retake means the speaker goes on, so the countdown is called off; reaching the end of the
    // script again arms it anew.
    m_autoStop.cancel();
    if (!m_isRecording)
        return;
    const double time = m_capture->recordedSeconds();
    if (!std::isfinite(time) || time < 0)
        return;
    m_markers.append(time);
    // The time is cut to whole seconds in the message, 12.9 showing as 12, while the marker keeps
    // its fraction.
    setStatusMessage(tr("Markör: ta om vid %1 s").arg(qint64(time)));
}

void StudioModel::armAutoStop()
{
    // A delay of 0 or less turns the auto-stop off, and a countdown already running is not started
    // again.
    if (!m_isRecording || m_autoStopDelay <= 0 || autoStopArmed())
        return;
    // Silence is counted from the end of the script, not from the last words before it.
    m_lastSpeechAt = m_clock.elapsed();
    detach(autoStopCountdown(m_autoStop.begin()), this);
}

QCoro::Task<> StudioModel::autoStopCountdown(TaskSlot::Ticket ticket)
{
    while (ticket) {
        co_await m_clock.sleep(seconds(0.5));
        if (!ticket)
            co_return;
        // The take may have ended another way; the slot is then freed so that the next take can
        // arm its own countdown.
        if (!m_isRecording) {
            m_autoStop.cancel();
            co_return;
        }
        const double silent = std::chrono::duration<double>(m_clock.elapsed() - m_lastSpeechAt).count();
        // recordSample moves m_lastSpeechAt forward, which makes the remaining time grow again.
        // With a delay of 4 and 1.3 seconds of silence, 2.7 remain and the message says 3.
        const double remaining = m_autoStopDelay - silent;
        if (remaining > 0) {
            setStatusMessage(tr("Manus slut — stoppar om %1 s vid tystnad").arg(qint64(std::ceil(remaining))));
            continue;
        }
        // The ticket is void from here, but the loop does not test it again: the steps below still
        // run, and autoStopped comes last, when the stop has been asked for.
        m_autoStop.cancel();
        stopRecording();
        detach(m_prompter->stop(), m_prompter.get());
        emit autoStopped();
        co_return;
    }
}

void StudioModel::voiceRecord()
{
    // The spoken command only ever starts a take.
    if (!m_isRecording && m_cameraReady)
        startRecording();
}

// --- Takes on disk -------------------------------------------------------------------------

QCoro::Task<> StudioModel::restoreTakesFromDisk()
{
    const TaskSlot::Ticket ticket = m_restore.begin();
    // A named function object: the compiler mishandles captures made inside a co_await.
    auto list = [folder = takesDirectory(), media = &m_media] { return listTakes(folder, *media); };
    const std::optional<QList<Take>> found = co_await QtConcurrent::run(std::move(list));
    if (!ticket)
        co_return;
    // A folder that cannot be listed, such as one not yet made, still counts as restored, so those
    // waiting for takesRestored are not left hanging.
    if (!found) {
        m_hasRestoredTakes = true;
        emit takesRestored();
        co_return;
    }
    // Starts from the takes listed now, so one recorded during the listing keeps its id and
    // details. The same movie found on disk is recognised by its URL and left out.
    QList<Take> merged = m_takes;
    for (const Take& take : *found) {
        const bool listed = std::any_of(
            merged.cbegin(), merged.cend(), [&](const Take& existing) { return existing.url == take.url; });
        if (!listed)
            merged.append(take);
    }
    // Newest first; takes with equal dates keep their order, those already listed before those
    // found on disk.
    std::stable_sort(merged.begin(), merged.end(), [](const Take& a, const Take& b) { return a.date > b.date; });
    setTakes(merged);
    m_hasRestoredTakes = true;
    emit takesRestored();
}

} // namespace velmora
