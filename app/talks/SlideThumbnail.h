#pragma once

#include "app/talks/SlideCanvas.h"

#include "PrompterCore/documents/CameraLayout.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace velmora {

class SlideCameraBinding;
class TalkComposedView;

// One cell of the editor's slide grid: the slide composed as the talk film shows it, with the
// grey placeholder where the presenter goes, its number and prompt kind below, and a menu that
// gives this one slide a camera layout of its own (through `camera`) or lets it follow the talk's
// again. The circle cannot be dragged here.
class SlideThumbnail : public QWidget {
    Q_OBJECT

public:
    // `camera` must outlive the thumbnail; `talkCamera` is the talk's layout.
    SlideThumbnail(
        int index, SlideCanvas canvas, SlideCameraBinding& camera, CameraLayout talkCamera, QWidget* parent = nullptr);

    void setIndex(int index);
    void setCanvas(SlideCanvas canvas);
    void setTalkCamera(const CameraLayout& layout);

    // The slide's own layout when it has one, else the talk's.
    CameraLayout effectiveLayout() const;

    TalkComposedView& picture() const { return *m_picture; }
    QMenu& cameraMenu() const { return *m_menu; }
    QToolButton& cameraButton() const { return *m_button; }
    // The symbol on the menu's button: "person.crop.circle", or its check-badge form while the
    // slide has a layout of its own.
    QString cameraSymbol() const;
    QString numberText() const;
    QString promptText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void restyle();

    int m_index;
    SlideCanvas m_canvas;
    SlideCameraBinding& m_camera;
    CameraLayout m_talkCamera;
    TalkComposedView* m_picture = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_prompt = nullptr;
    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    QString m_symbol;
};

} // namespace velmora
