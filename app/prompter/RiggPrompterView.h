#pragma once

#include "app/prompter/FrameClock.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace velmora {

class Clock;
class PrompterModel;
class PrompterSurface;

// The content of the rig display: the rig's own prompter, mirrored, on black, kept in step with
// the prompter it copies once per display frame: the same appearance (the rig shares the
// source's, so nothing needs copying unless it was made with one of its own), mirrored whatever
// the source does, and the source's current word on the rig's reading line, laid out for the
// rig's own width.
//
// The rig's prompter is never started: it neither scrolls by itself nor listens. The source is
// held weakly; without it the rig keeps showing where it was. Main thread only.
class RiggPrompterView final : public QWidget {
    Q_OBJECT

public:
    static constexpr double topFade = 0.07;
    static constexpr double bottomFadeStart = 0.88;

    // Shows `riggModel` (owned) in step with `source`; `clock` times the frames.
    RiggPrompterView(
        PrompterModel* source, std::unique_ptr<PrompterModel> riggModel, Clock& clock, QWidget* parent = nullptr);
    ~RiggPrompterView() override;

    PrompterModel* source() const { return m_source; }
    PrompterModel* riggModel() const { return m_riggModel.get(); }
    PrompterSurface* surface() const { return m_surface; }

    // One frame's copy: the appearance where it differs, mirroring on, the reading position.
    void synchronize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void frame(double timestamp, double frameDuration);

    QPointer<PrompterModel> m_source;
    std::unique_ptr<PrompterModel> m_riggModel;
    PrompterSurface* m_surface;
    FrameClock m_frames;
};

} // namespace velmora
