#pragma once

#include <QAbstractButton>

namespace velmora {

// A form row with a title and an on/off switch at its far end; the whole row toggles it. The
// switch is amber when on.
class ThemeSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeSwitch(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the switch itself lies.
    QRectF switchRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

} // namespace velmora
