/*
 * Mirrors the studio's device lists and selections in two combo boxes. Data runs in a loop: a
 * user's pick sets the id in the studio, and the studio's change signals refill the box from its
 * current state. The boxes hold no selection of their own that outlives a refill.
 */
#include "app/talks/DevicePickers.h"

#include "app/studio/StudioModel.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Each row carries the device's id as its data, which is how a selection is found again after the
// rows have changed. findData() gives -1 for an id not listed, the same as for no selection, and
// the box then shows no choice. Signals are blocked because clearing and refilling would otherwise
// announce passing selections to listeners.
void fill(QComboBox& picker, const QList<CaptureDevice>& devices, const std::optional<QString>& selected)
{
    const QSignalBlocker blocker(&picker);
    picker.clear();
    for (const CaptureDevice& device : devices)
        picker.addItem(device.localizedName, device.uniqueID);
    picker.setCurrentIndex(selected ? picker.findData(*selected) : -1);
}

} // namespace

DevicePickers::DevicePickers(StudioModel& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_cameras = new QComboBox(this);
    m_microphones = new QComboBox(this);
    column->addWidget(m_cameras);
    column->addWidget(m_microphones);

    // Only the person's choices write the studio; the lists follow the studio.
    connect(m_cameras, &QComboBox::activated, this, [this](int row) {
        const QVariant id = m_cameras->itemData(row);
        // A row without data gives an invalid value, which must not reach the studio as an empty
        // id.
        if (id.isValid())
            m_studio.setSelectedDeviceID(id.toString());
    });
    connect(m_microphones, &QComboBox::activated, this, [this](int row) {
        const QVariant id = m_microphones->itemData(row);
        if (id.isValid())
            m_studio.setSelectedMicrophoneID(id.toString());
    });
    // The list and the selected id can change separately, and the row shown depends on both, so
    // either signal refills the box.
    connect(&studio, &StudioModel::devicesChanged, this, &DevicePickers::refreshCameras);
    connect(&studio, &StudioModel::selectedDeviceIDChanged, this, &DevicePickers::refreshCameras);
    connect(&studio, &StudioModel::microphonesChanged, this, &DevicePickers::refreshMicrophones);
    connect(&studio, &StudioModel::selectedMicrophoneIDChanged, this, &DevicePickers::refreshMicrophones);
    // The signals report later changes only, so the first fill is done here.
    refreshCameras();
    refreshMicrophones();
}

void DevicePickers::refreshCameras()
{
    fill(*m_cameras, m_studio.devices(), m_studio.selectedDeviceID());
}

void DevicePickers::refreshMicrophones()
{
    fill(*m_microphones, m_studio.microphones(), m_studio.selectedMicrophoneID());
}

} // namespace velmora
