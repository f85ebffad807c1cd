/*
 * Builds the studio's settings column once and then keeps it in step with the studio model. A
 * user's choice goes straight to a setter of the model or its prompter, and the column changes
 * when their signals come back and the values are read again. Signals of the studio lead to a full
 * refresh, those of the prompter only to the prompter's part. Because a rebase replaces the
 * prompter, its connections are kept apart and made anew each time. The widgets must all exist
 * before the first refresh, which therefore ends the constructor.
 */
#include "app/studio/StudioSidebar.h"

#include "app/prompter/PromptMode.h"
#include "app/prompter/PrompterModel.h"
#include "app/studio/LayoutTiles.h"
#include "app/studio/StudioModel.h"
#include "app/theme/AudioMeter.h"
#include "app/theme/Color.h"
#include "app/theme/DurationText.h"
#include "app/theme/MenuPicker.h"
#include "app/theme/MetaLabel.h"
#include "app/theme/MicrophoneCheckRow.h"
#include "app/theme/PaceReadout.h"
#include "app/theme/RecButtonStyle.h"
#include "app/theme/SegmentedPicker.h"
#include "app/theme/SoftButtonStyle.h"
#include "app/theme/StatusDot.h"
#include "app/theme/StyledButton.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeSlider.h"
#include "app/theme/ThemeSwitch.h"
#include "app/theme/ThemeText.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

namespace {

using Design = ThemeFont::Design;

// The order must match the captions of the corner picker, since the row number is the only link
// between them: row 2 is "Uppe höger" and topRight here. It is used both ways, from row to corner
// on a choice and from corner to row in refresh().
const QList<SceneComposer::PipCorner> corners {
    SceneComposer::PipCorner::bottomRight,
    SceneComposer::PipCorner::bottomLeft,
    SceneComposer::PipCorner::topRight,
    SceneComposer::PipCorner::topLeft,
};

// In the order of the auto-stop segments "Av", "3 s", "5 s", "10 s". The 0 behind "Av" is what the
// model takes as never stopping by itself.
const QList<double> autoStopDelays { 0, 3, 5, 10 };

// The one-point rule between the settings and the reading switches.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Color::sHairline().resolved(*this)); }
};

// The whole column on the rail colour.
class Rail final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Color::sRail().resolved(*this)); }
};

// The rows follow the order of cases().all(), which indexOf() and caseAt() use too, so a picker
// filled from here can turn a row into its case and back without a table of its own.
template<typename E> QStringList labels()
{
    QStringList out;
    for (E value : CaseNames<E>::cases().all())
        out << label(value);
    return out;
}

template<typename E> int indexOf(E value)
{
    const auto& all = CaseNames<E>::cases().all();
    for (int i = 0; i < int(all.size()); ++i) {
        if (all[i] == value)
            return i;
    }
    // A value that is not among the cases falls back to the first row instead of an invalid index.
    return 0;
}

// The index is not checked: it must be a row of a picker whose options came from labels() for the
// same type.
template<typename E> E caseAt(int index)
{
    return CaseNames<E>::cases().all()[index];
}

// A device picker's rows and the index of `selected` among them (-1: none).
int fill(MenuPicker* picker, const QList<CaptureDevice>& devices, const std::optional<QString>& selected)
{
    // Devices are matched by their unique ID and not by name, so two cameras with the same name
    // still give the right row.
    QStringList names;
    int current = -1;
    for (const CaptureDevice& device : devices) {
        // The size is read before the name is appended, so it is this device's own row: with two
        // names already in the list, the third device gets 2.
        if (selected && device.uniqueID == *selected)
            current = int(names.size());
        names << device.localizedName;
    }
    // This runs on every refresh, also for each new audio level, so the options are replaced only
    // when the names have really changed.
    if (picker->options() != names)
        picker->setOptions(names);
    // Without a match the picker keeps the row it shows; only the return value tells that nothing
    // was found.
    if (current >= 0)
        picker->setCurrentIndex(current);
    return current;
}

} // namespace

// The listening state goes first: preparing, recovering and failed show even while the prompter is
// paused. Only the other two states look at the flags. Failed with running false gives Failed,
// while Listening with running and offScript both true gives OffScript.
FollowSignal StudioSidebar::followSignal(PrompterListeningState state, bool running, bool offScript)
{
    switch (state) {
    case PrompterListeningState::Preparing:
        return FollowSignal::Preparing;
    case PrompterListeningState::Recovering:
        return FollowSignal::Recovering;
    case PrompterListeningState::Failed:
        return FollowSignal::Failed;
    case PrompterListeningState::Inactive:
    case PrompterListeningState::Listening:
        break;
    }
    // A paused prompter shows as paused even when it was off the script as it stopped.
    if (!running)
        return FollowSignal::Paused;
    return offScript ? FollowSignal::OffScript : FollowSignal::Following;
}

// The sidebar works on the studio by reference and calls it from its handlers, so the studio must
// outlive it.
StudioSidebar::StudioSidebar(StudioModel& studio, bool readAtCamera, QWidget* parent)
    : QScrollArea(parent)
    , m_studio(studio)
{
    setFixedWidth(columnWidth);
    setFrameShape(QFrame::NoFrame);
    // The rail takes the width of the viewport, so texts wrap inside the fixed column. With the
    // horizontal scroll bar off, anything wider could not be scrolled into view.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const QFont metaFont = ThemeFont::system(11, QFont::Medium, Design::Monospaced);
    const QFont noteFont = ThemeFont::system(10, QFont::Medium, Design::Monospaced);
    // Created without a parent: setWidget() below makes the scroll area its owner, and the rail in
    // turn becomes the parent of what is added to its layout.
    auto* rail = new Rail;
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(16);
    setWidget(rail);
    auto text = [&](const QString& value, const QFont& font, const Color& color) {
        auto* t = new ThemeText(value, font, color);
        t->setWordWrap(true);
        return t;
    };

    m_noCamera = text(tr("Ingen kamera tillgänglig"), metaFont, Color::sSecondary());
    m_cameraPicker = new MenuPicker({});
    // Both the note and the picker sit in the section; refreshDevices() shows one of them,
    // depending on whether there is a camera.
    column->addWidget(addSection(QStringLiteral("Kamera"), { m_noCamera, m_cameraPicker }));

    m_noMicrophone = text(tr("Ingen mikrofon tillgänglig"), metaFont, Color::sSecondary());
    m_microphonePicker = new MenuPicker({});
    m_microphoneCheck
        = new MicrophoneCheckRow(studio.activeMicrophoneName(), studio.audioLevel(), studio.microphoneCheckState());
    column->addWidget(
        addSection(QStringLiteral("Mikrofon"), { m_noMicrophone, m_microphonePicker, m_microphoneCheck }));

    m_formatPicker = new MenuPicker(labels<RecordingFormat>());
    column->addWidget(addSection(QStringLiteral("Format"), { m_formatPicker }));

    m_tiles = new LayoutTiles(studio.sceneLayout());
    column->addWidget(addSection(QStringLiteral("Layout"), { m_tiles }));

    m_cornerPicker = new MenuPicker({ tr("Nere höger"), tr("Nere vänster"), tr("Uppe höger"), tr("Uppe vänster") });
    // The title is also the key by which refresh() finds the section to show or hide it. It is
    // deliberately the same untranslated text in both places and must change in both; the same
    // holds for "Källa".
    column->addWidget(addSection(QStringLiteral("Hörn"), { m_cornerPicker }));

    m_sourcePicker = new MenuPicker({});
    column->addWidget(addSection(QStringLiteral("Källa"), { m_sourcePicker }));
    m_sourceNote = text(tr("Skärmen sätts ihop efter tagningen. Manuset i overlayen syns aldrig i inspelningen. "
                           "Säg \"ta om\" för en markör."),
        noteFont, Color::sMeta());
    column->addWidget(m_sourceNote);

    m_portraitNote = text(QString(), noteFont, Color::sMeta());
    column->addWidget(m_portraitNote);

    column->addWidget(new Hairline);

    m_readAtCamera = new ThemeSwitch(tr("Läs vid notchen"));
    // Set before toggled is connected further down, so the initial value is not announced as a
    // choice of the user.
    m_readAtCamera->setChecked(readAtCamera);
    column->addWidget(m_readAtCamera);
    m_mirror = new ThemeSwitch(tr("Spegla förhandsvisning"));
    column->addWidget(m_mirror);

    m_modePicker = new MenuPicker(labels<PromptMode>());
    column->addWidget(addSection(QStringLiteral("Följning"), { m_modePicker }));

    m_paceSlider = new ThemeSlider;
    // Setting the range can move the slider's value. It happens before valueChanged is connected,
    // so the prompter's pace is not touched by it.
    m_paceSlider->setRange(60, 260);
    m_paceSlider->setSingleStep(5);
    m_paceSlider->setPageStep(5);
    m_paceSection = addSection(QStringLiteral("Takt"), { m_paceSlider });
    // The caption is found as a child of the section, which it became when addSection() put it in
    // the layout. It is kept because refreshPrompter() writes the current pace into it.
    m_paceTitle = m_paceSection->findChild<MetaLabel*>();
    column->addWidget(m_paceSection);

    m_settingsButton = new StyledButton(tr("Text och läslinje …"), SoftButtonStyle());
    m_settingsButton->setSymbol(QStringLiteral("textformat.size"));
    column->addWidget(m_settingsButton);

    // One segment for each entry of autoStopDelays, in the same order.
    m_autoStopPicker
        = new SegmentedPicker({ tr("Av"), QStringLiteral("3 s"), QStringLiteral("5 s"), QStringLiteral("10 s") });
    column->addWidget(addSection(QStringLiteral("Auto-stopp"), { m_autoStopPicker }));

    // The record control.
    auto* record = new QWidget;
    auto* recordRow = new QHBoxLayout(record);
    recordRow->setContentsMargins(0, 0, 0, 0);
    recordRow->setSpacing(10);
    m_recordButton = new StyledButton(tr("Spela in"), RecButtonStyle());
    m_recordButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_recordButton->setDisabledOpacity(0.45);
    m_elapsed = new ThemeText(QString(), ThemeFont::system(15, QFont::DemiBold, Design::Monospaced), Color::sFaint());
    // Wide enough for an hour's time, so the row never cuts it short.
    m_elapsed->setMinimumWidth(QFontMetrics(m_elapsed->font()).horizontalAdvance(QStringLiteral("00:00")) + 4);
    m_elapsed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_meter = new AudioMeter;
    m_meter->setFixedSize(6, 28);
    recordRow->addWidget(m_recordButton, 1);
    recordRow->addWidget(m_elapsed);
    recordRow->addWidget(m_meter);
    column->addWidget(record);

    // The follow status.
    auto* status = new QWidget;
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    m_dot = new StatusDot(FollowSignal::Paused, 8);
    m_followText = new ThemeText(QString(), metaFont, Color::sSecondary());
    m_pace = new PaceReadout;
    m_playButton = new QPushButton;
    m_playButton->setFlat(true);
    m_playButton->setCursor(Qt::PointingHandCursor);
    m_playButton->setFont(ThemeFont::system(11, QFont::DemiBold, Design::Monospaced));
    m_playButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                    .arg(Color::sAmber().resolved(Appearance::Light).name()));
    statusRow->addWidget(m_dot);
    statusRow->addWidget(m_followText, 1);
    statusRow->addWidget(m_pace);
    statusRow->addWidget(m_playButton);
    column->addWidget(status);

    m_statusLine = text(QString(), metaFont, Color::sAmberBright());
    column->addWidget(m_statusLine);
    // The hint is made from the key sequence in the platform's own notation. The shortcut below
    // repeats the sequence, so the two must be changed together.
    const QString keys = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
    column->addWidget(text(tr("%1 spelar in · mellanslag = play/paus").arg(keys), noteFont, Color::sFaint()));
    // Takes up the spare height, so the sections stay together at the top of a tall window.
    column->addStretch(1);

    // Intents.
    connect(m_cameraPicker, &ChoicePicker::activated, this, [this](int index) {
        // The rows show the devices as of the last refresh, so the index is checked against the
        // list as it is now.
        if (index >= 0 && index < m_studio.devices().size())
            m_studio.setSelectedDeviceID(m_studio.devices()[index].uniqueID);
    });
    connect(m_microphonePicker, &ChoicePicker::activated, this, [this](int index) {
        if (index >= 0 && index < m_studio.microphones().size())
            m_studio.setSelectedMicrophoneID(m_studio.microphones()[index].uniqueID);
    });
    // No range check is needed here, as these rows are set once from the same cases and never
    // replaced.
    connect(m_formatPicker, &ChoicePicker::activated, this,
        [this](int index) { m_studio.setFormat(caseAt<RecordingFormat>(index)); });
    connect(m_tiles, &LayoutTiles::chosen, this, [this](SceneLayout layout) { m_studio.setSceneLayout(layout); });
    connect(
        m_cornerPicker, &ChoicePicker::activated, this, [this](int index) { m_studio.setPipCorner(corners[index]); });
    connect(m_sourcePicker, &ChoicePicker::activated, this, [this](int index) {
        if (index >= 0 && index < m_studio.screenSources().size())
            m_studio.setSelectedScreenSourceID(m_studio.screenSources()[index].id);
    });
    connect(m_readAtCamera, &QAbstractButton::toggled, this, &StudioSidebar::readAtCameraToggled);
    // refresh() also sets this switch, which can fire toggled again. That ends by itself: the
    // model then gets the value it already has and notifies only on a real change.
    connect(m_mirror, &QAbstractButton::toggled, this, [this](bool on) { m_studio.setMirrorPreview(on); });
    // The prompter is asked for at the moment of the choice and not captured, so a choice after a
    // rebase reaches the new one.
    connect(m_modePicker, &ChoicePicker::activated, this,
        [this](int index) { m_studio.prompter().setMode(caseAt<PromptMode>(index)); });
    connect(m_paceSlider, &QAbstractSlider::valueChanged, this, [this](int value) {
        // The single step covers the keys only, while a drag can stop at any number, so the value
        // is rounded to the nearest 5: 142 becomes 28 times 5, 140, and 143 becomes 29 times 5,
        // 145.
        const int stepped = int(std::lround(value / 5.0)) * 5;
        m_studio.prompter().setWpm(stepped);
    });
    connect(m_settingsButton, &QAbstractButton::clicked, this, &StudioSidebar::promptSettingsRequested);
    connect(m_autoStopPicker, &ChoicePicker::activated, this,
        [this](int index) { m_studio.setAutoStopDelay(autoStopDelays[index]); });
    connect(m_recordButton, &QAbstractButton::clicked, this, [this] {
        // The model's state decides, not the button's text, so the click does the right thing even
        // if a take has just ended by itself.
        if (m_studio.isRecording())
            m_studio.stopRecording();
        else
            m_studio.startRecording();
    });
    // Ctrl+R starts and stops a take while the studio is shown; the button's own shortcut would
    // not do, as a new title replaces it. A disabled button is not clicked.
    auto* recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(recordKey, &QShortcut::activated, m_recordButton, &QAbstractButton::click);
    connect(m_playButton, &QPushButton::clicked, this, [this] { m_studio.prompter().togglePlay(); });

    // What the studio announces.
    for (auto signal :
        { &StudioModel::devicesChanged, &StudioModel::selectedDeviceIDChanged, &StudioModel::microphonesChanged,
            &StudioModel::selectedMicrophoneIDChanged, &StudioModel::isRecordingChanged, &StudioModel::elapsedChanged,
            &StudioModel::statusMessageChanged, &StudioModel::cameraReadyChanged, &StudioModel::audioLevelChanged,
            &StudioModel::microphoneCheckStateChanged, &StudioModel::formatChanged, &StudioModel::mirrorPreviewChanged,
            &StudioModel::autoStopDelayChanged, &StudioModel::sceneLayoutChanged, &StudioModel::pipCornerChanged,
            &StudioModel::screenSourcesChanged, &StudioModel::selectedScreenSourceIDChanged })
        connect(&studio, signal, this, &StudioSidebar::refresh);
    connect(&studio, &StudioModel::prompterChanged, this, [this] {
        // The new prompter is connected before its values are read, so no change can fall between
        // the two.
        wirePrompter();
        refresh();
    });
    wirePrompter();
    refresh();
}

// Stacks the content under a caption and records the section under its title. The section has no
// parent yet when it is returned; the caller must add it to the column, which then owns it with
// all its parts.
QWidget* StudioSidebar::addSection(const QString& title, QList<QWidget*> content)
{
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* caption = new MetaLabel(title, Color::sMeta());
    // The column's width, so a caption that grows (the pace) is never cut short.
    caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(caption);
    for (QWidget* part : content)
        stack->addWidget(part);
    m_sections.append({ title, section });
    return section;
}

// Compares the exact title and gives null for one that was never added. refresh() uses the result
// without a check, so the titles it asks for must exist.
QWidget* StudioSidebar::section(const QString& title) const
{
    for (const auto& [name, widget] : m_sections) {
        if (name == title)
            return widget;
    }
    return nullptr;
}

void StudioSidebar::setReadAtCamera(bool on)
{
    // A real change fires toggled and so also readAtCameraToggled, just as a click would; setting
    // the present value does nothing.
    m_readAtCamera->setChecked(on);
}

void StudioSidebar::wirePrompter()
{
    // A replaced prompter lives on until it has stopped, and its signals would keep causing
    // refreshes if they stayed connected. On the first call the list is empty.
    for (const QMetaObject::Connection& connection : m_prompterConnections)
        disconnect(connection);
    m_prompterConnections.clear();
    PrompterModel* prompter = &m_studio.prompter();
    for (auto signal : { &PrompterModel::modeChanged, &PrompterModel::wpmChanged, &PrompterModel::runningChanged,
             &PrompterModel::isOffScriptChanged, &PrompterModel::listeningStateChanged, &PrompterModel::liveWPMChanged,
             &PrompterModel::followStatusLabelChanged, &PrompterModel::engineKindChanged })
        m_prompterConnections << connect(prompter, signal, this, &StudioSidebar::refreshPrompter);
}

void StudioSidebar::refreshDevices()
{
    const bool recording = m_studio.isRecording();
    const bool hasCamera = !m_studio.devices().isEmpty();
    m_noCamera->setVisible(!hasCamera);
    m_cameraPicker->setVisible(hasCamera);
    fill(m_cameraPicker, m_studio.devices(), m_studio.selectedDeviceID());

    const bool hasMicrophone = !m_studio.microphones().isEmpty();
    m_noMicrophone->setVisible(!hasMicrophone);
    m_microphonePicker->setVisible(hasMicrophone);
    // The studio never attaches another microphone during a take, so the picker is locked then.
    // The camera picker stays enabled.
    m_microphonePicker->setEnabled(!recording);
    fill(m_microphonePicker, m_studio.microphones(), m_studio.selectedMicrophoneID());
    m_microphoneCheck->setName(m_studio.activeMicrophoneName());
    m_microphoneCheck->setLevel(m_studio.audioLevel());
    m_microphoneCheck->setState(m_studio.microphoneCheckState());
}

// Reads everything again whichever signal came, so it may run about 15 times a second while the
// meter is live. It must stay cheap and give the same result when repeated.
void StudioSidebar::refresh()
{
    const bool recording = m_studio.isRecording();
    refreshDevices();

    m_formatPicker->setCurrentIndex(indexOf(m_studio.format()));
    m_formatPicker->setEnabled(!recording);
    m_tiles->setSelection(m_studio.sceneLayout());
    m_tiles->setLocked(recording);

    const SceneLayout layout = m_studio.sceneLayout();
    // The corner only matters when the camera lies as a small picture over the screen.
    section(QStringLiteral("Hörn"))->setVisible(layout == SceneLayout::pip);
    m_cornerPicker->setCurrentIndex(int(corners.indexOf(m_studio.pipCorner())));
    m_cornerPicker->setEnabled(!recording);

    const bool withScreen = layout != SceneLayout::cameraOnly;
    section(QStringLiteral("Källa"))->setVisible(withScreen);
    m_sourceNote->setVisible(withScreen);
    QStringList sources;
    int source = -1;
    for (const StudioScreenSource& s : m_studio.screenSources()) {
        // An empty selection equals no ID, so the source then stays -1 and the picker keeps its
        // row.
        if (m_studio.selectedScreenSourceID() == s.id)
            source = int(sources.size());
        sources << s.label;
    }
    if (m_sourcePicker->options() != sources)
        m_sourcePicker->setOptions(sources);
    if (source >= 0)
        m_sourcePicker->setCurrentIndex(source);
    m_sourcePicker->setEnabled(!recording);

    const bool portrait = m_studio.format() == RecordingFormat::portrait;
    m_portraitNote->setText(m_studio.portraitQualityNote());
    m_portraitNote->setVisible(portrait);

    m_mirror->setChecked(m_studio.mirrorPreview());
    // A delay that is none of the four choices gives -1 and leaves the segment as it is; 5.0 gives
    // 2, the segment "5 s".
    const int delay = int(autoStopDelays.indexOf(m_studio.autoStopDelay()));
    if (delay >= 0)
        m_autoStopPicker->setCurrentIndex(delay);

    m_recordButton->setText(recording ? tr("Stoppa") : tr("Spela in"));
    m_recordButton->setSymbol(recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle.fill"));
    if (recording)
        m_recordButton->setButtonStyle(SoftButtonStyle());
    else
        m_recordButton->setButtonStyle(RecButtonStyle());
    // While a take runs the button stays enabled even if the camera is no longer ready, as
    // otherwise the take could not be stopped from here.
    m_recordButton->setEnabled(recording || m_studio.cameraReady());
    m_elapsed->setText(durationText(m_studio.elapsed()));
    m_elapsed->setColor(recording ? Color::sRec() : Color::sFaint());
    m_meter->setVisible(m_studio.cameraReady());
    m_meter->setLevel(m_studio.audioLevel());

    const std::optional<QString> message = m_studio.statusMessage();
    m_statusLine->setVisible(message.has_value());
    m_statusLine->setText(message.value_or(QString()));
    // The tick in the text is the only sign of success: a message without it is shown in amber, so
    // a new success message needs one to turn green.
    m_statusLine->setColor(message && message->contains(QStringLiteral("✓")) ? Color::sGreen() : Color::sAmberBright());

    refreshPrompter();
}

void StudioSidebar::refreshPrompter()
{
    const PrompterModel& prompter = m_studio.prompter();
    m_modePicker->setCurrentIndex(indexOf(prompter.mode()));
    // From here the mode can be changed only while the prompter stands still.
    m_modePicker->setEnabled(!prompter.running());
    // Only these two modes show the pace slider.
    const bool paced = prompter.mode() == PromptMode::Wpm || prompter.mode() == PromptMode::Hybrid;
    m_paceSection->setVisible(paced);
    // Decimals are cut off and not rounded: 142.6 reads as 142.
    m_paceTitle->setCaption(QStringLiteral("Takt: %1 opm").arg(qint64(std::trunc(prompter.wpm()))));
    {
        // Without the blocker, setValue() would fire valueChanged and write the rounded value
        // back: a pace of 142 would turn into 140 just by being shown. It also keeps a pace
        // outside the slider's 60 to 260 from being clamped in the prompter.
        const QSignalBlocker quiet(m_paceSlider);
        m_paceSlider->setValue(int(std::lround(prompter.wpm())));
    }
    m_dot->setSignal(followSignal(prompter.listeningState(), prompter.running(), prompter.isOffScript()));
    m_followText->setText(prompter.followStatusLabel());
    // The tool tip names the engine when there is one and otherwise repeats the whole status text.
    m_followText->setToolTip(prompter.engineLabel().value_or(prompter.followStatusLabel()));
    m_pace->setVisible(prompter.liveWPM().has_value());
    // The 0 is never seen, since the readout is hidden while there is no live pace.
    m_pace->setWpm(prompter.liveWPM().value_or(0));
    m_playButton->setText(prompter.running() ? tr("Pausa") : tr("Starta"));
}

} // namespace velmora
