/*
 * Maps a range of doubles onto an integer slider whose positions count steps from the minimum. A
 * drag goes from the slider's signal through rounding to m_value, then to the label and out as
 * valueChanged; setValue starts at m_value and moves label and knob to match. Both paths end in
 * showValue, where m_showing keeps the knob's own signal from passing for a user's move.
 */
#include "app/theme/ValueSlider.h"

#include "app/theme/Color.h"
#include "app/theme/ThemeFont.h"
#include "app/theme/ThemeSlider.h"
#include "app/theme/ThemeText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace velmora {

ValueSlider::ValueSlider(
    const QString& title, double minimum, double maximum, double step, ValueText valueText, QWidget* parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_step(step)
    , m_valueText(std::move(valueText))
    , m_value(minimum)
    , m_valueLabel(new ThemeText(QString(), ThemeFont::system(13), Color::sSecondary(), this))
    , m_slider(new ThemeSlider(this))
{
    auto* titleLabel = new ThemeText(title, ThemeFont::system(13), Color::sText(), this);
    m_valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With 1.0 to 2.0 by 0.05 the positions run from 0 to 20. The quotient can land just under a
    // whole number, where a plain cast would lose the last step. The step must not be zero.
    m_slider->setRange(0, int(std::lround((maximum - minimum) / step)));
    m_slider->setAccessibleName(title);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(titleLabel, 1);
    header->addWidget(m_valueLabel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addLayout(header);
    column->addWidget(m_slider);
    setAccessibleName(title);

    connect(m_slider, &QAbstractSlider::valueChanged, this, [this](int position) {
        if (m_showing)
            return;
        // Whole steps from the minimum, without the binary fraction's dust (1.0 + 4 x 0.05).
        m_value = std::round((m_minimum + position * m_step) * 1e9) / 1e9;
        showValue();
        emit valueChanged(m_value);
    });
    showValue();
}

void ValueSlider::setValue(double value)
{
    m_value = value;
    showValue();
}

QString ValueSlider::valueText() const
{
    return m_valueText(m_value);
}

void ValueSlider::showValue()
{
    const QString text = valueText();
    m_valueLabel->setText(text);
    m_slider->setAccessibleDescription(text);
    m_showing = true;
    // Without m_showing, 1.07 on a scale from 1.0 by 0.05 would be lost: the knob goes to position
    // 1, and the slot would write 1.05 back to m_value and emit it.
    m_slider->setValue(int(std::lround((m_value - m_minimum) / m_step)));
    m_showing = false;
}

} // namespace velmora
