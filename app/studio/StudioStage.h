#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

class CameraPreview;
class Clock;
class PortraitCropMask;
class PrompterSurface;
class StudioModel;

// The camera stage of the studio screen, layers from back to front: the live camera on black
// (with the portrait crop mask over it while the format is portrait), the cover that says the
// camera is starting (or why it cannot) until it is ready, the prompter strip hanging from the top
// edge when the speaker reads on the stage, the REC chip with the take's time in the top right
// corner while recording, and the mirror badge in the top left corner while the picture is
// mirrored.
class StudioStage final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize minimumStage { 420, 320 };
    static constexpr int stripHeight = 190;
    static constexpr int stripMaxWidth = 520;

    StudioStage(StudioModel& studio, Clock& clock, QWidget* parent = nullptr);
    ~StudioStage() override;

    // Shows the prompter strip (the speaker reads on the stage) or not.
    void setStripShown(bool shown);

    CameraPreview* preview() const { return m_preview; }
    PortraitCropMask* cropMask() const { return m_mask; }
    QWidget* cover() const;
    QWidget* strip() const;
    PrompterSurface* surface() const { return m_surface; }
    QWidget* recChip() const;
    QWidget* mirrorBadge() const;

    QSize minimumSizeHint() const override { return minimumStage; }
    QSize sizeHint() const override { return QSize(760, 540); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Cover;
    class Strip;
    class RecChip;
    class MirrorBadge;

    void refresh();
    void place();

    StudioModel& m_studio;
    QPointer<CameraPreview> m_preview;
    PortraitCropMask* m_mask;
    Cover* m_cover;
    Strip* m_strip;
    PrompterSurface* m_surface;
    RecChip* m_recChip;
    MirrorBadge* m_mirrorBadge;
    bool m_stripShown = false;
};

} // namespace velmora
