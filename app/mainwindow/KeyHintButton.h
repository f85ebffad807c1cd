#pragma once

#include "app/theme/Color.h"

#include <QAbstractButton>
#include <QPointer>

class QAction;

namespace velmora {

// A keyboard hint of the editor's status bar, which also works as a button: a tinted symbol, the
// action's name and its key combination, in small monospaced type. It shows the state of an
// action (its text and whether it is enabled) and triggers it when pressed; the action carries
// the shortcut.
class KeyHintButton : public QAbstractButton {
    Q_OBJECT
public:
    KeyHintButton(QAction* action, const QString& symbol, const Color& tint, QWidget* parent = nullptr);

    QAction* action() const { return m_action; }
    // The key combination as shown ("Ctrl+R").
    QString keyText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QAction> m_action;
    QString m_symbol;
    Color m_tint;
};

} // namespace velmora
