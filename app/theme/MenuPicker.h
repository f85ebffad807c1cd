#pragma once

#include "app/theme/ChoicePicker.h"

class QMenu;

namespace velmora {

// A pop-up picker: a button showing the current choice with up-and-down chevrons, which opens a
// menu of all choices with the current one checked. Space or Return opens the menu; the arrow
// keys step through the choices.
class MenuPicker : public ChoicePicker {
    Q_OBJECT
public:
    explicit MenuPicker(const QStringList& options, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openMenu();
};

} // namespace velmora
