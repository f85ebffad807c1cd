#pragma once

#include <QPointer>
#include <QWidget>

namespace velmora {

class Clock;
class PrompterCanvas;
class PrompterModel;

// The view that shows a running prompter, wherever prompter text is shown: the text canvas
// filling the whole surface, faded out towards the top and bottom edges, an optional thin
// reading-line guide in amber on top of it, and the whole picture mirrored left to right while
// the prompter is set to mirror (for a beam-splitter glass). It paints no background and has no
// controls: callers put it on a dark backdrop.
//
// The fade: the text is transparent at the top edge and fully visible from `topFade` (a share
// of the height) down to `bottomFadeStart`, and transparent again at the bottom edge. The guide
// is 1 point high, its top edge on the reading line (the model's focusInsetPixels()), inset
// max(16, (1 - textWidth) x width x 0.5) on each side, and not faded.
//
// The model is not owned. Main thread only.
class PrompterSurface final : public QWidget {
    Q_OBJECT

public:
    // `topFade` <= `bottomFadeStart`, both 0...1; `clock` times the canvas's frames.
    PrompterSurface(PrompterModel* model, double topFade, double bottomFadeStart, bool tapToSeek, Clock& clock,
        QWidget* parent = nullptr);
    ~PrompterSurface() override;

    PrompterModel* model() const { return m_model; }
    // Hands another prompter to the same canvas.
    void setModel(PrompterModel* model);
    double topFade() const { return m_topFade; }
    double bottomFadeStart() const { return m_bottomFadeStart; }
    void setFade(double topFade, double bottomFadeStart);
    PrompterCanvas* canvas() const { return m_canvas; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Presentation;

    QPointer<PrompterModel> m_model;
    double m_topFade = 0;
    double m_bottomFadeStart = 1;
    PrompterCanvas* m_canvas = nullptr;
};

} // namespace velmora
