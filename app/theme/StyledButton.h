#pragma once

#include "app/theme/ButtonStyle.h"

#include <QAbstractButton>

namespace velmora {

// A push button drawn in one of the theme's button styles. The widget keeps room around the
// shape for the style's shadow.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return m_style; }
    void setButtonStyle(const ButtonStyle& style);
    // Where the rounded shape lies inside the widget.
    QRectF shapeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    ButtonStyle m_style;
};

} // namespace velmora
