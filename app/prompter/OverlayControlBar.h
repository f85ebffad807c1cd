#pragma once

#include "app/prompter/PrompterWindowLayout.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QMenu;

namespace velmora {

class MenuPicker;
class PrompterModel;
class SymbolButton;
class ThemeText;

// The control bar of the floating prompter panel: a row of white controls on a black capsule.
// Play or pause, back to the start, the pace (in the modes with a set pace, 60 to 260 in steps
// of 10) and the mode (not while playing) act on the prompter directly; the layout menu, the
// four size buttons, the settings button and the close button only say what the user asked.
// At the right end, the prompter's status text when it has one.
//
// The model is held weakly. Main thread only.
class OverlayControlBar final : public QWidget {
    Q_OBJECT

public:
    // Step and range of the pace stepper, in words per minute.
    static constexpr double paceStep = 10;
    static constexpr double slowestPace = 60;
    static constexpr double fastestPace = 260;
    // What a size button changes, in points.
    static constexpr double widthStep = 120;
    static constexpr double heightStep = 70;

    OverlayControlBar(PrompterModel* model, PrompterWindowLayout layout, QWidget* parent = nullptr);

    // The layout whose symbol the layout menu shows; in full screen the menu has no reset entry.
    PrompterWindowLayout windowLayout() const { return m_layout; }
    void setWindowLayout(PrompterWindowLayout layout);
    // The layout menu, for a look at its entries.
    QMenu* layoutMenu() const { return m_layoutMenu; }

    QSize sizeHint() const override;

signals:
    void layoutPicked(velmora::PrompterWindowLayout layout);
    void resizeRequested(double widthChange, double heightChange, bool animate);
    void resetSizeRequested();
    void settingsRequested();
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SymbolButton* addSymbol(const QString& name, const QString& symbol, const QString& help);
    void showRunning();
    void showMode();
    void showPace();
    void showStatus();
    void stepPace(double step);
    // Narrows the gaps between the controls, down to 4 points, where the bar is short of room.
    void fitSpacing();
    void buildLayoutMenu();

    QPointer<PrompterModel> m_model;
    PrompterWindowLayout m_layout;
    QHBoxLayout* m_row = nullptr;
    SymbolButton* m_play = nullptr;
    QWidget* m_stepper = nullptr;
    ThemeText* m_paceLabel = nullptr;
    MenuPicker* m_modePicker = nullptr;
    SymbolButton* m_layoutButton = nullptr;
    QMenu* m_layoutMenu = nullptr;
    QAction* m_resetSeparator = nullptr;
    QAction* m_resetSize = nullptr;
    ThemeText* m_status = nullptr;
};

} // namespace velmora
