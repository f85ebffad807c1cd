#pragma once

#include <QAbstractButton>

namespace velmora {

// A tinted button with a symbol over a one-line caption, filling the width it is given and at
// least 48 pixels high. A caption too long for it shrinks to 0.78 of its size before it is elided.
class PresetButton : public QAbstractButton {
    Q_OBJECT
public:
    PresetButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    // The caption's font at the button's present width.
    QFont captionFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

} // namespace velmora
