#pragma once

#include <QWidget>

class QComboBox;

namespace velmora {

class StudioModel;

// The stage's choice of camera and microphone: two unlabelled pickers over the studio's device
// lists, one after the other. Choosing sets the studio's selected id; the studio reconfigures its
// inputs itself. A selected id that no listed device has shows no choice.
class DevicePickers : public QWidget {
    Q_OBJECT

public:
    explicit DevicePickers(StudioModel& studio, QWidget* parent = nullptr);

    QComboBox& cameraPicker() const { return *m_cameras; }
    QComboBox& microphonePicker() const { return *m_microphones; }

private:
    void refreshCameras();
    void refreshMicrophones();

    StudioModel& m_studio;
    QComboBox* m_cameras = nullptr;
    QComboBox* m_microphones = nullptr;
};

} // namespace velmora
