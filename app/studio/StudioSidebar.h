#pragma once

#include "app/prompter/PrompterListeningState.h"
#include "app/theme/FollowSignal.h"

#include <QList>
#include <QMetaObject>
#include <QScrollArea>

class QAbstractButton;
class QPushButton;

namespace velmora {

class AudioMeter;
class LayoutTiles;
class MenuPicker;
class MetaLabel;
class MicrophoneCheckRow;
class PaceReadout;
class SegmentedPicker;
class StatusDot;
class StudioModel;
class StyledButton;
class ThemeSlider;
class ThemeSwitch;
class ThemeText;

// The settings column of the studio screen, 300 points wide: camera and microphone with the
// microphone check, format, scene layout with its corner and screen source, the two reading
// switches, the prompter's mode and pace, the prompter settings button, the auto-stop delay, the
// record control, the follow status, the studio's status line and the key hint. Every control
// acts directly on the studio, on its prompter (read anew after a rebase) or, for "Läs vid
// notchen" and the settings button, on the screen through signals; the column keeps nothing of
// its own.
//
// During a take the microphone, format, layout, corner and source are locked; the mode picker is
// locked whenever the prompter runs.
class StudioSidebar final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columnWidth = 300;

    StudioSidebar(StudioModel& studio, bool readAtCamera, QWidget* parent = nullptr);

    void setReadAtCamera(bool on);

    // What a status dot shows of a prompter.
    static FollowSignal followSignal(PrompterListeningState state, bool running, bool offScript);

    // The parts, for the screen and its tests.
    QWidget* section(const QString& title) const;
    MenuPicker* cameraPicker() const { return m_cameraPicker; }
    ThemeText* noCameraText() const { return m_noCamera; }
    MenuPicker* microphonePicker() const { return m_microphonePicker; }
    ThemeText* noMicrophoneText() const { return m_noMicrophone; }
    MenuPicker* formatPicker() const { return m_formatPicker; }
    LayoutTiles* layoutTiles() const { return m_tiles; }
    MenuPicker* cornerPicker() const { return m_cornerPicker; }
    MenuPicker* sourcePicker() const { return m_sourcePicker; }
    ThemeText* sourceNote() const { return m_sourceNote; }
    ThemeText* portraitNote() const { return m_portraitNote; }
    ThemeSwitch* readAtCameraSwitch() const { return m_readAtCamera; }
    ThemeSwitch* mirrorSwitch() const { return m_mirror; }
    MenuPicker* modePicker() const { return m_modePicker; }
    MetaLabel* paceTitle() const { return m_paceTitle; }
    ThemeSlider* paceSlider() const { return m_paceSlider; }
    StyledButton* settingsButton() const { return m_settingsButton; }
    SegmentedPicker* autoStopPicker() const { return m_autoStopPicker; }
    StyledButton* recordButton() const { return m_recordButton; }
    ThemeText* elapsedText() const { return m_elapsed; }
    AudioMeter* meter() const { return m_meter; }
    StatusDot* statusDot() const { return m_dot; }
    ThemeText* followText() const { return m_followText; }
    QPushButton* playButton() const { return m_playButton; }
    ThemeText* statusLine() const { return m_statusLine; }

signals:
    // The user turned "Läs vid notchen" on or off.
    void readAtCameraToggled(bool on);
    // The user asked for the prompter's text and reading-line settings.
    void promptSettingsRequested();

private:
    QWidget* addSection(const QString& title, QList<QWidget*> content);
    void wirePrompter();
    void refresh();
    void refreshDevices();
    void refreshPrompter();

    StudioModel& m_studio;
    QList<QMetaObject::Connection> m_prompterConnections;
    QList<QPair<QString, QWidget*>> m_sections;

    ThemeText* m_noCamera;
    MenuPicker* m_cameraPicker;
    ThemeText* m_noMicrophone;
    MenuPicker* m_microphonePicker;
    MicrophoneCheckRow* m_microphoneCheck;
    MenuPicker* m_formatPicker;
    LayoutTiles* m_tiles;
    MenuPicker* m_cornerPicker;
    MenuPicker* m_sourcePicker;
    ThemeText* m_sourceNote;
    ThemeText* m_portraitNote;
    ThemeSwitch* m_readAtCamera;
    ThemeSwitch* m_mirror;
    MenuPicker* m_modePicker;
    QWidget* m_paceSection;
    MetaLabel* m_paceTitle;
    ThemeSlider* m_paceSlider;
    StyledButton* m_settingsButton;
    SegmentedPicker* m_autoStopPicker;
    StyledButton* m_recordButton;
    ThemeText* m_elapsed;
    AudioMeter* m_meter;
    StatusDot* m_dot;
    ThemeText* m_followText;
    PaceReadout* m_pace;
    QPushButton* m_playButton;
    ThemeText* m_statusLine;
};

} // namespace velmora
