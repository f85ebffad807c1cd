#pragma once

#include "platform/capture/CaptureBackEnd.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <mutex>

namespace velmora {

// The live camera picture of a studio: the newest frame of the capture session, shown whole in
// its aspect ratio on black (letterboxed, never cropped) and mirrored when asked. Frames arrive
// on the capture thread through frameSink(); only the newest waits to be shown, so a slow screen
// never holds up the camera. One per studio, made by the studio on first use.
class CameraPreview final : public QWidget {
    Q_OBJECT

public:
    explicit CameraPreview(QWidget* parent = nullptr);
    ~CameraPreview() override;

    // Hands frames to this view from any thread, for as long as the view lives.
    CaptureBackEnd::FrameSink frameSink();

    bool mirrored() const { return m_mirrored; }
    void setMirrored(bool mirrored);
    // Round corners of this radius (0 for square ones): the picture is clipped to them with an
    // anti-aliased edge and nothing is painted outside, so the view can sit in a circle.
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // Fill the view with the frame, keeping its aspect and cropping what lies outside, instead of
    // showing it whole.
    bool fills() const { return m_fills; }
    void setFills(bool fills);
    // The frame shown now; null before the first.
    const QImage& frame() const { return m_frame; }

signals:
    // A new frame is shown.
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The frame waiting for the main thread, shared with the capture thread.
    struct Mailbox {
        std::mutex mutex;
        QImage frame;
        bool posted = false;
        CameraPreview* view = nullptr;
    };

    void takeFrame();

    std::shared_ptr<Mailbox> m_mailbox;
    QImage m_frame;
    bool m_mirrored = false;
    double m_cornerRadius = 0;
    bool m_fills = false;
};

} // namespace velmora
