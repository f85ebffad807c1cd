#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

namespace velmora {

// A button without chrome that shows one of the application's symbols (ThemeIcon) in a colour,
// optionally on a filled circle: the controls of the floating prompter panel. Dimmed while
// pressed and while disabled.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    // `symbol` drawn `symbolSize` pixels square in `color`, in a square of `side` pixels.
    SymbolButton(const QString& symbol, double symbolSize, QColor color, int side, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // A circle of the button's whole side behind the symbol.
    void setCircle(std::optional<QColor> fill);

    QSize sizeHint() const override { return QSize(m_side, m_side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    double m_symbolSize;
    QColor m_color;
    int m_side;
    std::optional<QColor> m_circle;
};

} // namespace velmora
