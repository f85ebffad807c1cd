#pragma once

#include <QWidget>

#include <functional>

namespace velmora {

class ThemeSlider;
class ThemeText;

// One labelled slider row of a form: the title, and at the far end the value as text in the
// secondary colour, over a slider that moves the value across a closed range in whole steps.
// A value set from outside is shown as it is; the knob goes to the nearest step.
class ValueSlider : public QWidget {
    Q_OBJECT
public:
    using ValueText = std::function<QString(double value)>;

    ValueSlider(const QString& title, double minimum, double maximum, double step, ValueText valueText,
        QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Shows a value; emits nothing.
    void setValue(double value);
    QString valueText() const;
    ThemeSlider* slider() const { return m_slider; }

signals:
    // The user moved the slider to a new step.
    void valueChanged(double value);

private:
    void showValue();

    double m_minimum;
    double m_step;
    ValueText m_valueText;
    double m_value;
    bool m_showing = false;
    ThemeText* m_valueLabel;
    ThemeSlider* m_slider;
};

} // namespace velmora
