#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <functional>

class QAbstractButton;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class DevicePickers;
class MetaLabel;
class TalkPublishing;
class TalkStageModel;
class ThemeSlider;
class ThemeText;

// The right-hand column of the talk stage: the camera and microphone (not in screenshot mode),
// where the presenter is shown and how large the circle is, the takes of the talk with their
// films and publishing, and the stage's latest message. It keeps nothing of its own: every
// control calls the stage model or its studio, and the publish button asks the stage to open
// the publish sheet. The publish buttons and the job's status appear only with a publishing
// service.
class TalkStageSidebar final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int columnWidth = 280;
    // The size slider's range, in steps of a thousandth of the picture's height.
    static constexpr double smallestCircle = 0.12;
    static constexpr double largestCircle = 0.8;
    static constexpr int sliderScale = 1000;

    // Shows a file in the file manager, selected.
    using Reveal = std::function<void(const QString& file)>;

    TalkStageSidebar(TalkStageModel& model, bool screenshotMode, TalkPublishing* publishing, Reveal reveal,
        QWidget* parent = nullptr);

    // The parts, for the stage and its tests.
    QWidget* cameraSection() const { return m_cameraSection; }
    DevicePickers* devicePickers() const { return m_pickers; }
    QPushButton* placementButton() const { return m_placement; }
    QMenu* placementMenu() const { return m_menu; }
    ThemeSlider* sizeSlider() const { return m_slider; }
    ThemeText* dragNote() const { return m_dragNote; }
    ThemeText* noTakesText() const { return m_noTakes; }
    ThemeText* messageLine() const { return m_message; }
    // One row per take of the model, in its order.
    QList<QWidget*> takeRows() const;
    // The diameter the slider shows.
    double sliderDiameter() const;

signals:
    // The publish button of the take whose camera movie is `take` was pressed.
    void publishRequested(const QString& take);

private:
    void refreshPlacement();
    void refreshTakes();
    void refreshMessage();
    QWidget* makeRow(int index);

    TalkStageModel& m_model;
    bool m_screenshotMode;
    QPointer<TalkPublishing> m_publishing;
    Reveal m_reveal;
    QWidget* m_cameraSection = nullptr;
    DevicePickers* m_pickers = nullptr;
    QPushButton* m_placement = nullptr;
    QMenu* m_menu = nullptr;
    ThemeSlider* m_slider = nullptr;
    ThemeText* m_sizeLabel = nullptr;
    ThemeText* m_dragNote = nullptr;
    ThemeText* m_noTakes = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<QPointer<QWidget>> m_rowWidgets;
    ThemeText* m_message = nullptr;
    // The circle's centre when the column was last drawn; the slider keeps it.
    double m_centerX = 0;
    double m_centerY = 0;
};

} // namespace velmora
