#pragma once

#include <QAbstractButton>

namespace velmora {

// A toolbar button that shows only a symbol, in the secondary text colour, on a faint rounded
// plate while the pointer is over it or it is pressed. Its text names it for tooltips and
// assistive technology.
class ToolbarSymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    ToolbarSymbolButton(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override { return QSize(28, 28); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

} // namespace velmora
