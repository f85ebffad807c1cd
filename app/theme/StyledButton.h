#pragma once

#include "app/theme/ButtonStyle.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>

#include <optional>

namespace velmora {

// A push button drawn in one of the theme's button styles, with an optional symbol before its
// text. The widget keeps room around the shape for the style's shadow. Given a menu it is a
// pop-up button: a chevron follows the text and a press opens the menu below the button.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return m_style; }
    void setButtonStyle(const ButtonStyle& style);
    // Where the rounded shape lies inside the widget.
    QRectF shapeRect() const;

    // A ThemeIcon drawn before the text in the label's colour; none when empty.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // The label's colour instead of the style's text colour; none for the style's.
    void setLabelColor(std::optional<Color> color);
    std::optional<Color> labelColor() const { return m_labelColor; }
    // The menu a press opens; the button does not own it. None makes it a plain button again.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return m_menu; }
    // The opacity of the whole button while it is disabled; 1, the default, draws a disabled
    // button like an enabled one.
    void setDisabledOpacity(double opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void openMenu();

    ButtonStyle m_style;
    QString m_symbol;
    std::optional<Color> m_labelColor;
    QPointer<QMenu> m_menu;
    double m_disabledOpacity = 1;
};

} // namespace velmora
